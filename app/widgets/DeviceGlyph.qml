import QtQuick

// The picture of a device's form factor, drawn from plain shapes so it never
// depends on a symbol font (the usual "desktop computer" symbol has no glyph
// in the fonts a desktop may have): "tv", "phone", "tablet", "desktop", and a
// phone before a screen for any other text. Named "device-glyph-" and the
// kind it drew.
Item {
    id: glyph
    property string formFactor: ""
    property color color: "#9EA2D0"
    readonly property string kind: formFactor === "tv" || formFactor === "phone" || formFactor === "tablet"
                                   || formFactor === "desktop" ? formFactor : "other"
    readonly property real stroke: Math.max(1.5, Math.round(size / 11))
    property real size: 22
    objectName: "device-glyph-" + kind
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    // A screen on a stand: desktop (a neck and a foot) and TV (a wide screen
    // on a low foot).
    Rectangle {
        id: screen
        visible: glyph.kind === "desktop" || glyph.kind === "tv"
        x: 0
        y: glyph.kind === "tv" ? glyph.size * 0.14 : glyph.size * 0.06
        width: glyph.size
        height: glyph.kind === "tv" ? glyph.size * 0.6 : glyph.size * 0.62
        radius: glyph.stroke
        color: "transparent"
        border.width: glyph.stroke
        border.color: glyph.color
    }
    Rectangle {
        visible: glyph.kind === "desktop"
        width: glyph.stroke
        height: glyph.size * 0.16
        x: (glyph.size - width) / 2
        y: screen.y + screen.height
        color: glyph.color
    }
    Rectangle {
        visible: screen.visible
        width: glyph.kind === "tv" ? glyph.size * 0.6 : glyph.size * 0.5
        height: glyph.stroke
        radius: height / 2
        x: (glyph.size - width) / 2
        y: glyph.kind === "tv" ? screen.y + screen.height + glyph.stroke : screen.y + screen.height + glyph.size * 0.16
        color: glyph.color
    }

    // A handheld: phone (narrow) and tablet (wide), with the home dot; the
    // phone also stands for any other device, beside a small screen.
    Rectangle {
        visible: glyph.kind === "other"
        x: glyph.size * 0.46
        y: glyph.size * 0.12
        width: glyph.size * 0.54
        height: glyph.size * 0.5
        radius: glyph.stroke
        color: "transparent"
        border.width: glyph.stroke
        border.color: glyph.color
    }
    Rectangle {
        id: handheld
        visible: glyph.kind === "phone" || glyph.kind === "tablet" || glyph.kind === "other"
        width: glyph.kind === "tablet" ? glyph.size * 0.74 : glyph.kind === "other" ? glyph.size * 0.38
               : glyph.size * 0.48
        height: glyph.kind === "other" ? glyph.size * 0.78 : glyph.size
        x: glyph.kind === "other" ? 0 : (glyph.size - width) / 2
        y: glyph.size - height
        radius: glyph.stroke * 1.6
        color: "transparent"
        border.width: glyph.stroke
        border.color: glyph.color
        Rectangle {
            width: glyph.stroke * 1.6
            height: glyph.stroke
            radius: height / 2
            x: (parent.width - width) / 2
            y: parent.height - glyph.stroke * 2.6
            color: glyph.color
        }
    }
}

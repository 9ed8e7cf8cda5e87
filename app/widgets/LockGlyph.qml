import QtQuick

// A padlock drawn with shapes (no icon font needed): closed, or open with
// the shackle lifted to one side.
Item {
    id: glyph
    property color color: "white"
    property bool open: false
    implicitWidth: 16
    implicitHeight: 16
    Rectangle {
        id: shackle
        width: glyph.width * 0.56
        height: glyph.height * 0.62
        x: (glyph.width - width) / 2 + (glyph.open ? glyph.width * 0.22 : 0)
        y: glyph.open ? -glyph.height * 0.12 : 0
        radius: width / 2
        color: "transparent"
        border.color: glyph.color
        border.width: Math.max(1.5, glyph.width * 0.11)
    }
    Rectangle {
        width: glyph.width * 0.84
        height: glyph.height * 0.52
        x: (glyph.width - width) / 2
        y: glyph.height - height
        radius: Math.max(1, glyph.width * 0.1)
        color: glyph.color
    }
}

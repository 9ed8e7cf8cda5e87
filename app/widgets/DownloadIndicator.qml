import QtQuick
import Tavero

// The square that shows a download's state: a progress ring while queued or
// downloading (moving without a value), a purple ring while converting, an
// amber pause circle (interrupted), a red error mark (failed), an amber
// warning (done, conversion not as asked) or a green tick (done). `kind` and
// `value` come from the record's view (downloadRecordView).
Item {
    id: indicator
    property string kind: "ring"
    property real value: -1          // 0..1, or -1 while moving
    property int size: 22
    readonly property bool ring: kind === "ring" || kind === "conversionRing"
    readonly property bool moving: ring && value < 0
    readonly property color ringColor: kind === "conversionRing" ? "#7C6CFF" : AppTheme.pink
    implicitWidth: size
    implicitHeight: size

    Canvas {
        id: canvas
        objectName: indicator.kind === "conversionRing" ? "conversion-progress" : "download-progress"
        anchors.fill: parent
        visible: indicator.ring
        property real turn: 0
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var r = (width - 3) / 2
            ctx.lineWidth = 3
            ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.12)
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
            ctx.stroke()
            ctx.strokeStyle = indicator.ringColor
            ctx.beginPath()
            var start = indicator.moving ? turn : -Math.PI / 2
            var sweep = indicator.moving ? Math.PI / 2 : 2 * Math.PI * Math.max(0, Math.min(1, indicator.value))
            ctx.arc(width / 2, height / 2, r, start, start + sweep)
            ctx.stroke()
        }
        NumberAnimation on turn {
            running: indicator.moving && indicator.visible
            from: 0
            to: 2 * Math.PI
            duration: 1000
            loops: Animation.Infinite
        }
        onTurnChanged: requestPaint()
        Connections {
            target: indicator
            function onValueChanged() { canvas.requestPaint() }
            function onKindChanged() { canvas.requestPaint() }
        }
    }
    // The icons: a circle with a glyph.
    Rectangle {
        anchors.fill: parent
        visible: !indicator.ring
        radius: width / 2
        color: "transparent"
        border.width: indicator.kind === "done" ? 0 : 2
        border.color: glyph.color
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            visible: indicator.kind === "done"
            color: "#4ADE9B"
        }
        Text {
            id: glyph
            objectName: "download-indicator-" + indicator.kind
            anchors.centerIn: parent
            font.pixelSize: Math.round(indicator.size * 0.58)
            font.weight: Font.Black
            text: indicator.kind === "paused" ? "\u2016" : indicator.kind === "error" ? "!"
                : indicator.kind === "warning" ? "!" : "\u2193"
            color: indicator.kind === "paused" ? "#F6C85F" : indicator.kind === "error" ? "#FF6B7A"
                 : indicator.kind === "warning" ? "#F6C85F" : (indicator.kind === "done" ? "#0B0D17" : "#4ADE9B")
        }
    }
}

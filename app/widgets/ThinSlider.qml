import QtQuick
import QtQuick.Controls

// The slim slider of the seek bar and the volume: the played part in the
// accent colour, the rest translucent white; a larger white thumb while
// focused, a smaller accent one otherwise. Its track is inset by 12 px at
// each end (the thumb's radius), which the seek bar's pointer maths assume.
Slider {
    id: slider
    property bool focusedLook: false
    readonly property color accent: "#FF5FC8"
    from: 0
    to: 1
    padding: 12
    focusPolicy: Qt.NoFocus
    implicitHeight: 24
    background: Item {
        x: slider.leftPadding
        y: slider.topPadding + slider.availableHeight / 2 - height / 2
        width: slider.availableWidth
        height: 4
        Rectangle { anchors.fill: parent; radius: 2; color: "#4DFFFFFF" }
        Rectangle {
            // The played part grows from the start edge: the right one in a
            // right-to-left layout, where the thumb's visualPosition runs
            // from the right too.
            objectName: "slider-played"
            width: slider.position * parent.width
            x: slider.mirrored ? parent.width - width : 0
            height: parent.height
            radius: 2
            color: slider.accent
        }
    }
    handle: Rectangle {
        readonly property real size: slider.focusedLook ? 16 : (slider.pressed || slider.hovered ? 12 : 10)
        x: slider.leftPadding + slider.visualPosition * slider.availableWidth - width / 2
        y: slider.topPadding + slider.availableHeight / 2 - height / 2
        width: size
        height: size
        radius: size / 2
        color: slider.focusedLook ? "white" : slider.accent
    }
}

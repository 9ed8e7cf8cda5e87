import QtQuick
import Tavero

// The strip along the bottom of a row whose item is in progress: 3 px high,
// 16 px in from both sides, 2 px above the bottom, pink on a faint track.
Rectangle {
    property real fraction: -1
    objectName: "progress-bar"
    visible: fraction >= 0
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    anchors.leftMargin: 16
    anchors.rightMargin: 16
    anchors.bottomMargin: 2
    height: 3
    radius: 1.5
    color: "#24FFFFFF"
    Rectangle {
        // Grows from the start edge (the right one in right-to-left).
        x: L10n.rightToLeft ? parent.width - width : 0
        width: parent.width * Math.max(0, Math.min(1, parent.fraction))
        height: parent.height
        radius: 1.5
        color: "#FF5FC8"
    }
}

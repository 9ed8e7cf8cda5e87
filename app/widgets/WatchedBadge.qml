import QtQuick
import QtQuick.Controls
import Tavero

// The end of a film or episode row: a green check once watched, the played
// time while in progress (from 15 s on), else nothing.
Item {
    id: badge
    property string kind: ""       // "", "watched" or "in-progress"
    property string text: ""       // the played time
    property string tooltip: ""
    objectName: kind
    visible: kind !== ""
    implicitWidth: kind === "watched" ? 20 : label.implicitWidth
    implicitHeight: 20
    Rectangle {
        visible: badge.kind === "watched"
        anchors.centerIn: parent
        width: 18; height: 18; radius: 9
        color: "#4ADE9B"
        Text { anchors.centerIn: parent; text: "\u2713"; color: "#0B0D24"; font.pixelSize: 12; font.bold: true }
    }
    PlainText {
        id: label
        visible: badge.kind === "in-progress"
        anchors.verticalCenter: parent.verticalCenter
        text: badge.text
        color: AppTheme.mutedText
        font.pixelSize: 11
    }
    HoverHandler { id: hover }
    // Made only under the pointer: a list of rows holds many badges.
    Loader {
        active: hover.hovered
        sourceComponent: GuardedToolTip {
            parent: badge
            hovered: hover.hovered
            text: badge.tooltip
        }
    }
}

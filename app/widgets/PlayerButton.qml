import QtQuick
import QtQuick.Controls
import Tavero

// A compact white icon button of the player's controls, with its tooltip.
AbstractButton {
    id: button
    property string glyph: ""
    property string tooltip: ""
    property color iconColor: "white"
    property int iconSize: 22
    implicitWidth: 44
    implicitHeight: 44
    focusPolicy: AppMode.television ? Qt.StrongFocus : Qt.TabFocus
    Accessible.name: tooltip
    GuardedToolTip {
        text: tooltip
        delay: 500
    }

    background: Rectangle {
        radius: width / 2
        color: button.down ? "#33FFFFFF" : (button.hovered ? "#1FFFFFFF" : "transparent")
        border.width: button.activeFocus ? 2 : 0
        border.color: "white"
    }
    contentItem: Item {
        PlayerIcon {
            anchors.centerIn: parent
            width: button.iconSize
            height: button.iconSize
            name: button.glyph
            color: button.iconColor
        }
    }
}

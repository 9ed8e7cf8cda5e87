import QtQuick
import QtQuick.Controls
import Tavero

// The centred message over the picture while nothing plays: a spinner when
// busy, an icon, the title, a muted text, the technical detail (shown after a
// tap, at most three lines) and an optional action button. At most 360 px
// wide, scaled down as a whole when the room is smaller, never up.
Item {
    id: message
    property string icon: ""
    property string title: ""
    property string text: ""
    property string detail: ""
    property bool busy: false
    property string actionText: ""
    property bool expanded: false
    signal action()
    anchors.fill: parent

    Column {
        id: block
        width: Math.min(360, implicitWidth)
        anchors.centerIn: parent
        scale: Math.min(1, message.width / Math.max(1, width), message.height / Math.max(1, height))
        spacing: 10

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: message.busy
            running: visible
            width: 40
            height: 40
        }
        PlayerIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: message.icon.length > 0
            name: message.icon
            width: 44
            height: 44
            color: "#9EA2D0"
        }
        Text {
            objectName: "player-message-title"
            width: 360
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: "white"
            font.pixelSize: 18
            font.bold: true
            text: message.title
        }
        Text {
            objectName: "player-message-text"
            width: 360
            visible: text.length > 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: "#B3FFFFFF"
            font.pixelSize: 14
            text: message.text
        }
        Text {
            objectName: "player-message-detail"
            width: 360
            visible: message.expanded && text.length > 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            color: "#80FFFFFF"
            font.pixelSize: 12
            text: message.detail
        }
        ReaderButton {
            objectName: "player-message-action"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: message.actionText.length > 0
            text: message.actionText
            onClicked: message.action()
        }
    }

    TapHandler {
        // A tap shows or hides the technical line; without one it does nothing.
        onTapped: if (message.detail.length > 0) message.expanded = !message.expanded
    }
}

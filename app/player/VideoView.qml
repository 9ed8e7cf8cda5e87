import QtQuick
import Tavero

// The picture of a player's current engine: black, the picture centred in the
// box its fit gives, and the current subtitle as text over it.
Rectangle {
    id: view
    // The player whose picture to show; null shows black.
    required property PlayerController player
    readonly property alias picture: picture
    color: "black"

    MpvVideoItem {
        id: picture
        objectName: "video-picture"
        output: view.player ? view.player.videoOutput : null
        fit: view.player ? view.player.fit : PlayerController.Original
        readonly property size box: pictureBox(fit, view.width, view.height)
        width: box.width
        height: box.height
        anchors.centerIn: parent
        visible: output !== null
    }

    Text {
        objectName: "video-subtitle"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottomMargin: 24
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: "white"
        font.pixelSize: 32
        lineHeight: 1.4
        text: picture.output ? picture.output.subtitleText : ""
        visible: text.length > 0
        style: Text.Normal
        Rectangle {
            z: -1
            anchors.centerIn: parent
            width: parent.contentWidth + 16
            height: parent.contentHeight
            color: "#AA000000"
        }
    }
}

import QtQuick
import QtQuick.Controls
import Tavero

// A pop-out player window: the picture and a thin bar of controls. Space
// pauses and resumes, F changes the picture fit.
ApplicationWindow {
    id: window
    required property var session
    objectName: "pop-out-window"
    title: session.title
    width: 640
    height: 360
    visible: true
    color: "black"

    VideoView {
        id: video
        objectName: "pop-out-video"
        anchors.fill: parent
        player: window.session.player
    }

    Item {
        anchors.fill: parent
        focus: true
        Keys.onSpacePressed: window.session.player.togglePause()
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_F) {
                window.session.cycleFit()
                event.accepted = true
            }
        }
    }

    Row {
        objectName: "pop-out-controls"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 8
        spacing: 8
        opacity: hover.hovered ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }

        RoundButton {
            objectName: "pop-out-play-pause"
            text: window.session.player.playing ? "\u275A\u275A" : "\u25B6"
            focusPolicy: Qt.NoFocus
            onClicked: window.session.player.togglePause()
        }
        RoundButton {
            objectName: "pop-out-fit"
            text: "\u2922"
            focusPolicy: Qt.NoFocus
            onClicked: window.session.cycleFit()
        }
    }

    HoverHandler {
        id: hover
    }
}

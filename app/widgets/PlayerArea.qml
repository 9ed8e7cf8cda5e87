import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The preview pane of the home: the embedded player in a 16:9 frame and,
// when wide, what the current item is beside it (ChannelInfo). The player
// view is one item (`playerView`), so a richer player view replaces it in
// one place.
Item {
    id: area
    objectName: "player-area"
    property QtObject homeState: null       // HomeScreenState
    property QtObject app: null
    property QtObject mediaInfo: null
    property bool wide: true
    readonly property QtObject player: homeState ? homeState.player : null
    readonly property alias videoFrame: frame

    RowLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 16
        Rectangle {
            id: frame
            objectName: "player-frame"
            Layout.alignment: Qt.AlignTop
            Layout.preferredHeight: area.wide ? Math.min(parent.height, parent.width * 5 / 9 * 9 / 16)
                                              : Math.min(parent.height, parent.width * 9 / 16)
            Layout.preferredWidth: Layout.preferredHeight * 16 / 9
            color: "black"
            border.color: "#2D3375"
            border.width: 1
            VideoView {
                id: playerView
                objectName: "player-view"
                anchors.fill: parent
                anchors.margins: 1
                player: area.player
                visible: area.homeState !== null && area.homeState.hasCurrent && !area.homeState.currentDetached
            }
            // The item plays in a pop-out window.
            ColumnLayout {
                anchors.centerIn: parent
                visible: area.homeState !== null && area.homeState.currentDetached
                Text { Layout.alignment: Qt.AlignHCenter; text: "\u2750"; color: "#7C6CFF"; font.pixelSize: 36 }
                PlainText { text: L10n.m.libraryInOtherWindow; color: "#7C6CFF"; font.weight: Font.Bold }
            }
            BusyIndicator {
                anchors.centerIn: parent
                running: area.player !== null && area.homeState.hasCurrent && !area.homeState.currentDetached
                         && (area.player.phase === PlayerController.Opening || area.player.phase === PlayerController.Buffering
                             || area.player.phase === PlayerController.Reconnecting)
            }
            PlainText {
                objectName: "player-error"
                anchors.centerIn: parent
                width: parent.width - 24
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: area.player !== null && area.player.phase === PlayerController.Error
                text: area.player && area.player.errorKey !== "" ? L10n.m[area.player.errorKey]
                      : (area.player && area.app ? area.app.friendlyPlaybackMessage(area.player.errorText) : "")
                color: AppTheme.red
            }
            RowLayout {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 6
                visible: area.homeState !== null && area.homeState.hasCurrent
                ToolButton {
                    objectName: "player-pause"
                    visible: area.player !== null && !area.homeState.currentDetached && !area.player.live
                    text: area.player && area.player.playing ? "\u275A\u275A" : "\u25B6"
                    palette.buttonText: "white"
                    onClicked: area.player.togglePause()
                }
                ToolButton {
                    objectName: "open-in-window"
                    visible: area.homeState !== null && area.homeState.hasCurrent && !area.homeState.currentDetached
                    text: "\u2750"
                    font.pixelSize: 18
                    palette.buttonText: "white"
                    ToolTip.visible: hovered
                    ToolTip.text: L10n.m.playerOpenInWindow
                    onClicked: area.homeState.openInWindow()
                }
            }
        }
        ChannelInfo {
            visible: area.wide
            Layout.fillWidth: true
            Layout.fillHeight: true
            homeState: area.homeState
            app: area.app
            mediaInfo: area.mediaInfo
        }
    }
}

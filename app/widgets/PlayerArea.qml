import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The preview pane of the home: the embedded player view in a 16:9 frame
// and, when wide, what the current item is beside it (ChannelInfo).
Item {
    id: area
    objectName: "player-area"
    required property HomePlaybackState homeState
    required property AppController app
    required property MediaInfoController mediaInfo
    property bool wide: true
    /// function(item) -> favourite toggle or null, for the player view's star
    /// (see PlayerView.qml).
    property var favoriteFor: null
    readonly property PlayerController player: homeState ? homeState.player : null
    readonly property alias videoFrame: frame
    readonly property alias playerView: playerView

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
            PlayerView {
                id: playerView
                objectName: "player-view"
                anchors.fill: parent
                anchors.margins: 1
                player: area.player
                channel: area.homeState !== null && area.homeState.hasCurrent ? area.homeState.current : null
                detached: area.homeState !== null && area.homeState.currentDetached
                visible: area.homeState !== null && area.homeState.hasCurrent && !area.homeState.currentDetached
                openInWindow: area.homeState !== null && area.homeState.hasCurrent && !area.homeState.currentDetached
                              ? function () { area.homeState.openInWindow() } : null
                favoriteFor: area.favoriteFor
                // What comes next at the end of a film or an episode; the
                // offered item plays as a selection of the home.
                upNextFor: function (item) { return area.homeState ? area.homeState.upNextFor(item) : null }
                playItem: function (item) { if (area.homeState) area.homeState.playItem(item) }
                upNextCountdownMs: 30000
            }
            // The item plays in a pop-out window.
            ColumnLayout {
                anchors.centerIn: parent
                visible: area.homeState !== null && area.homeState.currentDetached
                Text { Layout.alignment: Qt.AlignHCenter; text: "\u2750"; color: "#7C6CFF"; font.pixelSize: 36 }
                PlainText { text: L10n.m.libraryInOtherWindow; color: "#7C6CFF"; font.weight: Font.Bold }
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

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The preview pane of the home: the embedded player view in a 16:9 frame
// and what the current item is beside it (ChannelInfo): always on a wide
// home, and on a narrow one wherever the video leaves room for it.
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

    // The pane's inner box and what it holds (see HomeLayout): the video
    // frame, and the information beside it when wide or when a narrow pane
    // has room for it beside the height-bound video.
    readonly property real innerWidth: Math.max(0, width - 2 * HomeLayout.paneMargin)
    readonly property real innerHeight: Math.max(0, height - 2 * HomeLayout.paneMargin)
    readonly property bool infoShown: HomeLayout.paneInfoShown(innerWidth, innerHeight, wide)
    readonly property real frameWidth: HomeLayout.paneFrameWidth(innerWidth, innerHeight, wide)

    RowLayout {
        anchors.fill: parent
        anchors.margins: HomeLayout.paneMargin
        spacing: area.infoShown ? HomeLayout.paneSpacing : 0
        // A narrow pane without the information centres the video.
        Item { visible: !area.infoShown; Layout.fillWidth: true }
        Rectangle {
            id: frame
            objectName: "player-frame"
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: area.frameWidth
            Layout.preferredHeight: area.frameWidth * 9 / 16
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
        Item { visible: !area.infoShown; Layout.fillWidth: true }
        ChannelInfo {
            visible: area.infoShown
            Layout.fillWidth: true
            Layout.fillHeight: true
            homeState: area.homeState
            app: area.app
            mediaInfo: area.mediaInfo
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The preview pane of the home: the embedded player view in a 16:9 frame
// and, when wide, what the current item is beside it (ChannelInfo).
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
                // The star of the item the pane shows (an episode's stands
                // for its series).
                favoriteFor: function (item) {
                    var home = area.homeState
                    if (!home || !home.hasCurrent || !item || item.url !== home.current.url) return null
                    var series = home.current.seriesTitle !== ""
                    return {
                        isFavorite: function () { return home.currentFavorite },
                        toggle: function () { home.toggleCurrentFavorite() },
                        addLabel: series ? L10n.m.favoritesAddSeries : L10n.m.favoritesAdd,
                        removeLabel: series ? L10n.m.favoritesRemoveSeries : L10n.m.favoritesRemove,
                        library: home.library
                    }
                }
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

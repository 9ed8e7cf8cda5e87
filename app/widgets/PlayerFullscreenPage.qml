import QtQuick
import QtQuick.Controls
import Tavero

// The "player-fullscreen" route: a black page holding a full-screen
// PlayerView over the same controller as the view that opened it. It opens
// and closes without animation; when it goes, the window leaves the
// desktop's full screen (a second leave request is harmless).
Rectangle {
    id: page
    objectName: "player-fullscreen"
    property var player: null
    property var channel: null
    property var favoriteFor: null
    property var playItem: null
    property var zap: null
    property var upNextFor: null
    property bool enhanced: false
    property bool showTitle: false
    property bool television: false
    property var picture: undefined
    /// Where the route lives: a StackView, or null for a page laid over the
    /// window's content.
    property var stack: null
    property var hostWindow: null
    readonly property alias playerView: playerView
    color: "black"
    anchors.fill: stack ? undefined : parent
    z: stack ? 0 : 10000

    function close() {
        if (stack) {
            if (stack.currentItem === page) stack.pop(StackView.Immediate)
        } else {
            page.destroy()
        }
    }

    Component.onDestruction: PlayerViewLogic.exitNativeFullscreen(hostWindow)

    PlayerView {
        id: playerView
        anchors.fill: parent
        player: page.player
        channel: page.channel
        favoriteFor: page.favoriteFor
        playItem: page.playItem
        zap: page.zap
        upNextFor: page.upNextFor
        upNextCountdownMs: 30000
        fullscreen: true
        enhanced: page.enhanced
        showTitle: page.showTitle
        detached: false
        television: page.television
        picture: page.picture !== undefined ? page.picture : playerView.defaultPicture
        route: page
        focus: true
    }
}

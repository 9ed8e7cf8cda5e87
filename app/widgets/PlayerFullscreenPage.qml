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
    /// The opening view's picture, shown here while the route is up, and the
    /// call that gives it back before the route goes.
    property Item borrowedPicture: null
    property var releasePicture: null
    readonly property alias playerView: playerView
    /// The route is going (closed by its view, by Escape or by its opener).
    signal closed()
    color: "black"
    // TV: the remote's arrows stay on this page while it is up.
    TvFocus.area: true
    anchors.fill: stack ? undefined : parent
    z: stack ? 0 : 10000

    // Gives the borrowed picture back while this page still stands in the
    // window: a picture item that leaves the window loses its render context.
    function giveBack() {
        const release = releasePicture
        releasePicture = null
        if (release) release()
    }
    function close() {
        giveBack()
        closed()
        if (stack) {
            if (stack.currentItem === page) stack.pop(StackView.Immediate)
        } else {
            page.destroy()
        }
    }

    StackView.onDeactivating: giveBack()
    StackView.onRemoved: giveBack()
    Component.onDestruction: {
        giveBack()
        PlayerViewLogic.exitNativeFullscreen(hostWindow)
    }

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
        borrowedPicture: page.borrowedPicture
        focus: true
    }
}

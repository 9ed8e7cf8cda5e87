import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavero

// PlayerView: the one view through which a PlayerController is watched and
// driven, embedded (the home screen's player area), as the full-screen route
// and in a pop-out window.
//
// Properties (set by whoever makes the view):
//   player            PlayerController: shown and driven; never stopped or
//                     disposed here. Left untyped (var) on purpose: the view
//                     tests drive the view with a QML stand-in that has the
//                     controller's properties and calls; the picture
//                     (VideoView) takes only the real type.
//   channel           the item the view stands for: an object with at least
//                     `name` and `url`, or null. A full-screen view follows
//                     the controller's current item instead.
//   favoriteFor       function(channel) -> favourite toggle or null; the
//                     toggle is { isFavorite(): bool, toggle(), addLabel,
//                     removeLabel, library } (library: an object whose
//                     changed() signal refreshes the star). Optional.
//   upNextFor         function(channel) -> up-next offer or null (see
//                     UpNextOverlay.qml for its fields); called once per item
//                     URL. Optional.
//   playItem          function(channel): plays another item (the up-next
//                     overlay uses it; without it no overlay shows).
//   zap               function(step): channel -1 up / +1 down (TV mode).
//   openInWindow      function(): moves the item to a pop-out window; the
//                     controls show their "open in window" button only with it.
//   upNextCountdownMs length of the up-next countdown; 30000.
//   fullscreen        the view fills the full-screen route.
//   enhanced          the full-screen route was opened from the gallery layout
//                     (the full-screen action then only toggles the window's
//                     desktop full screen; a close button removes the route).
//   showTitle         the controls show the item's title.
//   detached          the item plays in a pop-out window: only that message.
//   television        TV mode (focus travels among the controls).
//   covered           a full-screen route covers this view (no up-next here).
//   picture           makes the picture (default: the engine's VideoView).
// Calls: toggleFullscreen(), fullscreenAction(), close(), and
// closeFullscreenRoutes() (removes every "player-fullscreen" route on top of
// the window, none when another route is on top).
FocusScope {
    id: view
    objectName: "player-view"

    property var player: null
    property var channel: null
    property var favoriteFor: null
    property var upNextFor: null
    property var playItem: null
    property var zap: null
    property var openInWindow: null
    property int upNextCountdownMs: 30000
    property bool fullscreen: false
    property bool enhanced: false
    property bool showTitle: false
    property bool detached: false
    property bool television: AppMode.television
    property bool covered: fullscreenRoute !== null
    property Component picture: videoPicture
    /// The full-screen page this view sits in (set by that page).
    property Item route: null
    /// A picture lent by the view that opened the full-screen route.
    property Item borrowedPicture: null
    /// Timings (tests shorten them).
    property int controlsHideMs: 3000
    property int noticeMs: 1600

    // State.
    property bool controlsVisible: true
    property string notice: ""
    property bool statsShown: false
    property bool osFullscreen: true
    property Item fullscreenRoute: null
    // Not a notifying property: the lookup's memory must not re-run bindings.
    readonly property var upNextCache: ({ url: null, value: null })
    property string upNextKey: upNextShows && shownItem ? shownItem.url : ""
    onUpNextKeyChanged: {
        upNextLoader.active = false
        upNextLoader.active = upNextKey !== ""
        // On a TV the remote reaches the offer at once in full screen.
        if (upNextKey !== "" && television && fullscreen)
            Qt.callLater(() => { if (upNextLoader.active) PlayerViewLogic.focusInto(upNextLoader, false) })
    }
    onFullscreenRouteChanged: if (!fullscreenRoute) focusPlayer()
    readonly property alias defaultPicture: videoPicture
    readonly property alias controls: controlsLoader
    readonly property alias playerNode: playerNode

    // Derived values.
    readonly property int phase: player ? player.phase : PlayerController.Idle
    readonly property bool playing: player ? player.playing : false
    readonly property var shownItem: {
        if (fullscreen && player && player.hasChannel) {
            if (channel && channel.url === player.channelUrl) return channel
            return { name: player.channelName, url: player.channelUrl }
        }
        return channel
    }
    readonly property bool active: !detached && (phase === PlayerController.Playing || phase === PlayerController.Buffering)
    readonly property bool controlsShownRaw: controlsVisible || !playing
    readonly property bool controlsShown: active && controlsShownRaw
    readonly property bool windowToggle: enhanced && fullscreen && !television
    /// The mouse pointer hides with the controls in full screen.
    readonly property bool pointerHidden: fullscreen && active && !controlsShown
    readonly property bool inCredits: { if (!player) return false; player.positionMs; player.ended; return player.inCredits() }
    readonly property var upNext: {
        const item = shownItem
        if (!player || !PlayerViewLogic.upNextLookup(player.ended, inCredits, detached, item !== null && item !== undefined))
            return null
        return upNextOf(item)
    }
    readonly property bool upNextShows: PlayerViewLogic.upNextVisible({
        ended: player ? player.ended : false,
        inCredits: inCredits,
        detached: detached,
        hasItem: shownItem !== null && shownItem !== undefined,
        hasOffer: upNext !== null && upNext !== undefined,
        offerHasNext: upNext ? !!upNext.next : false,
        hasOnPlay: !!playItem,
        onTop: !covered,
        upNextHidden: player ? player.upNextHidden : false
    })

    // The up-next lookup runs once per item URL, however often the view is
    // rebuilt; a lookup that gives nothing is remembered too.
    function upNextOf(item) {
        if (!upNextFor) return null
        if (item.url !== upNextCache.url) {
            upNextCache.url = item.url
            upNextCache.value = upNextFor(item)
        }
        return upNextCache.value
    }

    function wake() {
        controlsVisible = true
        hideTimer.restart()
    }
    onPlayingChanged: if (playing && controlsVisible) hideTimer.restart()
    function showNotice(text) {
        notice = text
        noticeTimer.restart()
    }
    function focusPlayer() { playerNode.forceActiveFocus() }
    function onTap() {
        focusPlayer()
        if (player) player.togglePause()
        wake()
    }
    function fitLabel(fit) {
        const name = PlayerViewLogic.fitName(fit)
        return L10n.m["videoFit" + name.charAt(0).toUpperCase() + name.slice(1)]
    }
    function setFit(fit) {
        showNotice(L10n.m.playerNoticeFit(fitLabel(fit)))
        player.setVideoFit(fit)
    }
    function cycleAudio() {
        const label = player.cycleAudio()
        showNotice(label !== "" ? L10n.m.playerNoticeAudio(label) : L10n.m.playerNoticeNoOtherAudio)
    }
    function cycleSubtitles() {
        if (player.subtitleTracks.length === 0) {
            showNotice(player.subtitlesSupported ? L10n.m.playerNoSubtitles : L10n.m.playerSubtitlesUnsupported)
            return
        }
        const label = player.cycleSubtitles()
        showNotice(label !== "" ? L10n.m.playerNoticeSubtitles(label) : L10n.m.playerNoticeSubtitlesOff)
    }

    // Full screen.
    function fullscreenAction() {
        if (windowToggle) toggleWindowMode()
        else toggleFullscreen()
    }
    function toggleWindowMode() {
        osFullscreen = !osFullscreen
        if (osFullscreen) PlayerViewLogic.enterNativeFullscreen(Window.window)
        else PlayerViewLogic.exitNativeFullscreen(Window.window)
    }
    function close() { if (route) route.close() }
    function toggleFullscreen() {
        if (fullscreen) { close(); return }
        if (fullscreenRoute) return
        fullscreenRoute = openFullscreenRoute(Window.window, {
            player: player, channel: channel, favoriteFor: favoriteFor, playItem: playItem, zap: zap,
            upNextFor: upNextFor, showTitle: showTitle, enhanced: false, television: television,
            picture: picture, borrowedPicture: surface.pictureItem, releasePicture: () => surface.reclaimPicture()
        })
    }
    // Pushes the "player-fullscreen" route: on the window's route stack when
    // it has one (a `routeStack` StackView), else over the window's content.
    // The window enters the desktop's full screen alongside; it leaves it when
    // the route goes, however it goes.
    function openFullscreenRoute(win, props) {
        if (!win) return null
        // Made from its file at run time: the page holds a PlayerView itself.
        const component = Qt.createComponent(Qt.resolvedUrl("PlayerFullscreenPage.qml"))
        if (component.status !== Component.Ready) {
            console.warn(component.errorString())
            return null
        }
        const stack = win.routeStack ? win.routeStack : null
        props.hostWindow = win
        props.stack = stack
        PlayerViewLogic.enterNativeFullscreen(win)
        const page = stack ? stack.push(component, props, StackView.Immediate)
                           : component.createObject(win.contentItem, props)
        // The route takes the keys once it stands in the window.
        if (page) Qt.callLater(() => { if (page && page.playerView) page.playerView.focusPlayer() })
        return page
    }
    function closeFullscreenRoutes() {
        const win = Window.window
        if (!win) return
        const stack = win.routeStack ? win.routeStack : null
        if (stack) {
            while (stack.currentItem && stack.currentItem.objectName === "player-fullscreen") stack.currentItem.close()
            return
        }
        // Pages laid over the window's content: the top-most ones, in order.
        const pages = win.contentItem.children
        for (let i = pages.length - 1; i >= 0; --i) {
            if (pages[i] === Overlay.overlay) continue  // popups, not a route
            if (pages[i].objectName !== "player-fullscreen") break
            pages[i].close()
        }
    }
    function focusInControls() {
        for (let item = Window.activeFocusItem; item; item = item.parent) {
            if (item === playerNode) return false
            if (item === controlsLoader) return true
        }
        return false
    }

    function enterControls() {
        wake()
        Qt.callLater(() => PlayerViewLogic.focusInto(controlsLoader, true))
    }

    // Remote-control keys (TV mode).
    function onTvKey(event) {
        const seek = controlsLoader.item ? controlsLoader.item.seekBar : null
        const focused = Window.activeFocusItem
        let below = false
        if (seek && seek.visible && focused) {
            below = focused.mapToItem(null, 0, focused.height / 2).y > seek.mapToItem(null, 0, seek.height / 2).y
        }
        const action = PlayerViewLogic.tvKey(event.key, event.isAutoRepeat, {
            fullscreen: fullscreen,
            live: player ? player.live : false,
            playing: playing,
            controlsShown: controlsShownRaw,
            playerHasFocus: focused === playerNode,
            upNextShows: upNextShows,
            focusInControls: focusInControls(),
            seekBarFocused: seek !== null && seek.activeFocus,
            seekBarLaidOut: seek !== null && seek.visible && seek.width > 0,
            focusBelowSeekBar: below
        })
        let handled = true
        let wakeUp = true
        switch (action) {
        case PlayerViewLogic.TvFocusSeekBar: seek.forceActiveFocus(); break
        case PlayerViewLogic.TvTogglePause: player.togglePause(); break
        case PlayerViewLogic.TvSeekForward: player.seekBy(10000); break
        case PlayerViewLogic.TvSeekBack: player.seekBy(-10000); break
        case PlayerViewLogic.TvFocusOverlay: handled = PlayerViewLogic.focusInto(upNextLoader, false); break
        case PlayerViewLogic.TvEnterControls: enterControls(); break
        case PlayerViewLogic.TvIgnoreRepeat: wakeUp = false; break
        case PlayerViewLogic.TvOpenFullscreen: toggleFullscreen(); break
        case PlayerViewLogic.TvZapUp: if (zap) zap(-1); break
        case PlayerViewLogic.TvZapDown: if (zap) zap(1); break
        case PlayerViewLogic.TvCloseRoute: close(); break
        default: handled = false
        }
        event.accepted = handled
        if (handled && wakeUp) wake()
    }

    function onKey(event) {
        if (television) { onTvKey(event); return }
        if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)) return
        let handled = true
        switch (PlayerViewLogic.keyAction(event.key)) {
        case PlayerViewLogic.TogglePause: player.togglePause(); break
        case PlayerViewLogic.FullscreenAction: fullscreenAction(); break
        case PlayerViewLogic.Escape:
            switch (PlayerViewLogic.escape(windowToggle, osFullscreen, fullscreen)) {
            case PlayerViewLogic.LeaveWindowFullscreen: toggleWindowMode(); break
            case PlayerViewLogic.CloseRoute: close(); break
            default: handled = false
            }
            break
        case PlayerViewLogic.ToggleMute: player.toggleMute(); break
        case PlayerViewLogic.NextFit: setFit(PlayerViewLogic.nextFit(player.fit)); break
        case PlayerViewLogic.CycleAudio: cycleAudio(); break
        case PlayerViewLogic.CycleSubtitles: cycleSubtitles(); break
        case PlayerViewLogic.ToggleStats: statsShown = !statsShown; break
        case PlayerViewLogic.SeekForward: player.seekBy(10000); break
        case PlayerViewLogic.SeekBack: player.seekBy(-10000); break
        case PlayerViewLogic.VolumeUp: player.setVolume(player.volume + 0.05); break
        case PlayerViewLogic.VolumeDown: player.setVolume(player.volume - 0.05); break
        default: handled = false
        }
        event.accepted = handled
        if (handled) wake()
    }

    Component.onCompleted: {
        wake()
        if (fullscreen) focusPlayer()
    }

    Timer {
        id: hideTimer
        interval: view.controlsHideMs
        onTriggered: {
            // Paused or stopped: the controls stay until playback goes on
            // (below). No restart here: every start of a Timer wakes the
            // window's animation driver, so a restart loop drew a frame
            // every few seconds in an idle window.
            if (!view.playing) return
            view.controlsVisible = false
            if (view.focusInControls()) view.focusPlayer()
        }
    }
    Timer {
        id: noticeTimer
        interval: view.noticeMs
        onTriggered: view.notice = ""
    }
    Component {
        id: videoPicture
        VideoView { player: view.player }
    }
    Connections {
        // Moving among the controls keeps them visible.
        target: view.Window.window
        function onActiveFocusItemChanged() { if (view.focusInControls()) view.wake() }
    }
    Timer {
        // Tells a single tap from the first half of a double tap.
        id: tapTimer
        interval: Qt.styleHints.mouseDoubleClickInterval
        onTriggered: view.onTap()
    }

    HoverHandler {
        id: hover
        cursorShape: view.pointerHidden ? Qt.BlankCursor : Qt.ArrowCursor
        onPointChanged: if (hovered) view.wake()
    }

    Item {
        id: playerNode
        objectName: "player"
        anchors.fill: parent
        focus: true
        // The remote reaches the view itself on TV (its keys: onTvKey).
        activeFocusOnTab: view.television
        Keys.onPressed: (event) => view.onKey(event)

        PlayerSurface {
            id: surface
            anchors.fill: parent
            player: view.player
            channel: view.shownItem
            detached: view.detached
            borrowedPicture: view.borrowedPicture
            picture: view.picture
            TapHandler {
                enabled: view.active
                onTapped: {
                    if (tapCount >= 2) {
                        tapTimer.stop()
                        view.fullscreenAction()
                    } else {
                        tapTimer.restart()
                    }
                }
            }
        }

        Loader {
            objectName: "player-stats-host"
            active: view.statsShown && view.active
            // At the start edge: top left, or top right in a right-to-left layout.
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.leftMargin: 12
            anchors.topMargin: 12
            sourceComponent: PlaybackStatsPanel { player: view.player; intervalMs: 1000 }
        }

        Loader {
            id: controlsLoader
            objectName: "player-controls"
            anchors.fill: parent
            // On TV the embedded view's controls take no focus: the remote
            // moves over the view, and Select opens full screen.
            TvFocus.skip: view.television && !view.fullscreen
            active: view.active
            opacity: view.controlsShown ? 1 : 0
            enabled: view.controlsShown
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 180 } }
            sourceComponent: PlayerControls {
                player: view.player
                title: view.shownItem && view.shownItem.name ? view.shownItem.name : ""
                favoriteToggle: view.favoriteFor ? view.favoriteFor(view.shownItem) : null
                fullscreen: view.fullscreen
                windowed: view.windowToggle && !view.osFullscreen
                showTitle: view.showTitle
                fullscreenAction: view.fullscreenAction
                closeAction: view.enhanced && view.fullscreen ? view.close : null
                openInWindow: view.openInWindow
                setFit: view.setFit
                focusReturn: view.focusPlayer
                onActivity: view.wake()
            }
        }

        AbstractButton {
            id: exitWhileWaiting
            objectName: "fullscreen-exit-while-waiting"
            visible: view.fullscreen && !view.detached && !view.active && view.phase !== PlayerController.Idle
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8
            width: 44
            height: 44
            focusPolicy: Qt.NoFocus
            Accessible.name: view.enhanced ? L10n.m.commonClose : L10n.m.playerExitFullscreen
            GuardedToolTip {
                text: exitWhileWaiting.Accessible.name
            }
            onClicked: view.enhanced ? view.close() : view.toggleFullscreen()
            background: Rectangle { radius: width / 2; color: "#8C000000" }
            contentItem: Item {
                PlayerIcon {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    name: view.enhanced ? "close" : "fullscreenExit"
                }
            }
        }

        Loader {
            // Keyed by the item's URL: a new item gets a fresh overlay and countdown.
            id: upNextLoader
            objectName: "upnext-host"
            anchors.fill: parent
            active: false
            sourceComponent: UpNextOverlay {
                objectName: "upnext-" + view.upNextKey
                upNext: view.upNext
                playItem: view.playItem
                replay: () => view.player.replay()
                autoplay: view.player.autoplayNext && !view.player.autoNextCancelled
                disableAutoplay: () => view.player.setAutoplayNext(false)
                cancelAutoNext: () => view.player.cancelAutoNext()
                hide: () => view.player.hideUpNext()
                ended: view.player.ended
                paused: !view.player.ended && !view.player.playing
                countdownMs: view.upNextCountdownMs
            }
        }

        Rectangle {
            objectName: "player-notice"
            visible: view.notice.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            y: 16
            width: noticeText.implicitWidth + 28
            height: noticeText.implicitHeight + 14
            radius: height / 2
            color: "#D9000000"
            Text {
                id: noticeText
                objectName: "player-notice-text"
                anchors.centerIn: parent
                text: view.notice
                color: "white"
                font.pixelSize: 15
                font.bold: true
            }
        }
    }
}

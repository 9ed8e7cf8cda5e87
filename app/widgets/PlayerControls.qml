import QtQuick
import QtQuick.Controls
import Tavero

// The controls over the picture: a top bar (the way back, the title, the
// favourite star) when full screen or showing the title, and a bottom bar
// (the seek bar of a film, then play, skip, volume, signal, live clock, the
// tracks and fit menus, open in window and full screen). What fits is
// decided by PlayerControlsLayout from the width.
Item {
    id: controls
    property var player: null
    property string title: ""
    /// { isFavorite(): bool, toggle(), addLabel, removeLabel, library } or null.
    property var favoriteToggle: null
    property bool fullscreen: false
    property bool windowed: false
    property bool showTitle: false
    property var fullscreenAction: null
    property var closeAction: null
    property var openInWindow: null
    property var setFit: null
    property var focusReturn: null
    readonly property alias seekBar: seekBar
    readonly property alias layout: layout
    readonly property alias tracksMenu: tracksMenu
    readonly property alias fitMenu: fitMenu
    readonly property color accent: "#FF5FC8"
    readonly property bool live: player ? player.live : false
    readonly property real effectiveVolume: player ? (player.muted ? 0 : player.volume) : 0
    signal activity()

    function run(callback) { if (callback) callback() }
    function returnFocus() { if (focusReturn) focusReturn() }

    PlayerControlsLayout {
        id: layout
        width: controls.width
        live: controls.live
        openInWindow: controls.openInWindow !== null && controls.openInWindow !== undefined
    }

    // Top bar.
    Rectangle {
        id: topBar
        objectName: "player-top-bar"
        visible: controls.fullscreen || controls.showTitle
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 64
        gradient: Gradient {
            GradientStop { position: 0; color: "#B3000000" }
            GradientStop { position: 1; color: "#00000000" }
        }
        Row {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 4
            PlayerButton {
                id: backButton
                objectName: "player-back"
                visible: controls.fullscreen
                anchors.verticalCenter: parent.verticalCenter
                glyph: "back"
                tooltip: controls.closeAction ? L10n.m.commonClose : L10n.m.playerExitFullscreen
                onClicked: controls.run(controls.closeAction ? controls.closeAction : controls.fullscreenAction)
            }
            Item { visible: !controls.fullscreen; width: 8; height: 1 }
            Text {
                objectName: "player-title"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - (backButton.visible ? backButton.width + 4 : 12)
                       - (favorite.visible ? favorite.width + 4 : 0)
                text: controls.title
                color: "white"
                font.pixelSize: 17
                font.bold: true
                elide: Text.ElideRight
            }
            AbstractButton {
                id: favorite
                objectName: "player-favorite"
                property int revision: 0
                readonly property bool isFavorite: {
                    revision
                    return controls.favoriteToggle ? controls.favoriteToggle.isFavorite() : false
                }
                visible: controls.favoriteToggle !== null && controls.favoriteToggle !== undefined
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 44
                implicitHeight: 44
                GuardedToolTip {
                    text: controls.favoriteToggle
                          ? (favorite.isFavorite ? (controls.favoriteToggle.removeLabel || L10n.m.favoritesRemove)
                                                 : (controls.favoriteToggle.addLabel || L10n.m.favoritesAdd)) : ""
                }
                onClicked: { if (controls.favoriteToggle) controls.favoriteToggle.toggle(); revision++ }
                contentItem: Text {
                    text: favorite.isFavorite ? "\u2605" : "\u2606"
                    color: favorite.isFavorite ? "#F6C85F" : "white"
                    font.pixelSize: 26
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Item {}
                Connections {
                    target: controls.favoriteToggle && controls.favoriteToggle.library ? controls.favoriteToggle.library : null
                    ignoreUnknownSignals: true
                    function onChanged() { favorite.revision++ }
                }
            }
        }
    }

    // Bottom bar.
    Rectangle {
        id: bottomBar
        objectName: "player-bottom-bar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: column.implicitHeight + 16
        gradient: Gradient {
            GradientStop { position: 0; color: "#00000000" }
            GradientStop { position: 1; color: "#CC000000" }
        }
        Column {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            anchors.bottomMargin: 4
            spacing: 0
            PlayerSeekBar {
                id: seekBar
                visible: !controls.live
                width: parent.width
                player: controls.player
                onActivity: controls.activity()
            }
            Row {
                id: buttons
                width: parent.width
                height: 44
                spacing: 0
                PlayerButton {
                    id: playPauseButton
                    objectName: "player-play-pause"
                    readonly property bool playing: controls.player ? controls.player.playing : false
                    glyph: playing ? "pause" : "play"
                    tooltip: playing ? L10n.m.playerPause : L10n.m.playerPlay
                    onClicked: controls.player.togglePause()
                }
                PlayerButton {
                    id: rewindButton
                    objectName: "player-rewind"
                    visible: layout.skipButtons
                    glyph: "replay10"
                    tooltip: L10n.m.playerSkipBack(10)
                    onClicked: controls.player.seekBy(-10000)
                }
                PlayerButton {
                    id: forwardButton
                    objectName: "player-forward"
                    visible: layout.skipButtons
                    glyph: "forward10"
                    tooltip: L10n.m.playerSkipForward(10)
                    onClicked: controls.player.seekBy(10000)
                }
                PlayerButton {
                    id: muteButton
                    objectName: "player-mute"
                    glyph: controls.effectiveVolume === 0 ? "volumeOff"
                                                         : (controls.effectiveVolume >= 0.5 ? "volumeUp" : "volumeDown")
                    tooltip: controls.effectiveVolume === 0 ? L10n.m.playerUnmute : L10n.m.playerMute
                    onClicked: controls.player.toggleMute()
                }
                ThinSlider {
                    id: volume
                    objectName: "volume-slider"
                    visible: layout.volumeSlider
                    width: 110
                    anchors.verticalCenter: parent.verticalCenter
                    value: controls.effectiveVolume
                    onMoved: {
                        controls.activity()
                        controls.player.setVolume(value)
                    }
                    onPressedChanged: if (!pressed) value = Qt.binding(() => controls.effectiveVolume)
                }
                Item {
                    // The flexible space. Its width comes from the buttons
                    // before it, not from its own x: in a mirrored layout x
                    // depends on this width, and the row would never settle.
                    height: 1
                    width: Math.max(0, buttons.width - rightGroup.width - playPauseButton.width
                                       - (rewindButton.visible ? rewindButton.width : 0)
                                       - (forwardButton.visible ? forwardButton.width : 0)
                                       - muteButton.width - (volume.visible ? volume.width : 0))
                }
                Row {
                    id: rightGroup
                    SignalIndicator {
                        visible: layout.signal
                        player: controls.player
                    }
                    Item {
                        objectName: "live-time"
                        visible: controls.live
                        width: 72
                        height: 44
                        property int tick: 0
                        Timer { interval: 1000; repeat: true; running: parent.visible; onTriggered: parent.tick++ }
                        Row {
                            anchors.centerIn: parent
                            spacing: 6
                            Rectangle { width: 8; height: 8; radius: 4; color: "#FF4D5E"; anchors.verticalCenter: parent.verticalCenter }
                            Text {
                                objectName: "live-time-text"
                                text: { parent.parent.tick; return PlayerViewLogic.formatTime(controls.player ? controls.player.watchedMs() : 0) }
                                color: "white"
                                font.pixelSize: 13
                                font.bold: true
                            }
                        }
                        HoverHandler { id: liveHover }
                        GuardedToolTip {
                            hovered: liveHover.hovered
                            text: L10n.m.playerLiveTooltip
                        }
                    }
                    PlayerButton {
                        id: tracksButton
                        objectName: "tracks-menu"
                        visible: layout.tracksMenu
                        glyph: controls.player && controls.player.subtitleId !== "" ? "cc" : "ccOff"
                        iconColor: controls.player && controls.player.subtitleId !== "" ? controls.accent : "white"
                        tooltip: L10n.m.playerTracksTooltip
                        onClicked: tracksMenu.openFrom(tracksButton)
                    }
                    PlayerButton {
                        id: fitButton
                        objectName: "fit-menu"
                        visible: layout.fitMenu
                        glyph: "aspectRatio"
                        tooltip: L10n.m.playerFitTooltip
                        onClicked: fitMenu.openFrom(fitButton)
                    }
                    PlayerButton {
                        objectName: "player-open-in-window"
                        visible: layout.openInWindow
                        glyph: "openInNew"
                        tooltip: L10n.m.playerOpenInWindow
                        onClicked: controls.run(controls.openInWindow)
                    }
                    PlayerButton {
                        objectName: "player-fullscreen-toggle"
                        readonly property bool entering: !controls.fullscreen || controls.windowed
                        glyph: entering ? "fullscreen" : "fullscreenExit"
                        tooltip: entering ? L10n.m.playerEnterFullscreen : L10n.m.playerExitFullscreen
                        onClicked: controls.run(controls.fullscreenAction)
                    }
                }
            }
        }
    }

    component MenuHeader: MenuItem {
        enabled: false
        height: implicitHeight
        contentItem: Text {
            text: parent.text
            color: "#9EA2D0"
            font.pixelSize: 11
            font.bold: true
            font.letterSpacing: 1.5
        }
    }
    component MenuNote: MenuItem {
        enabled: false
        contentItem: Text {
            text: parent.text
            color: "#9EA2D0"
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
    }
    component Choice: MenuItem {
        id: choice
        property bool marked: false
        property string hint: ""
        contentItem: Row {
            spacing: 8
            Item {
                width: 22
                height: 22
                anchors.verticalCenter: parent.verticalCenter
                PlayerIcon { anchors.fill: parent; visible: choice.marked; name: "check"; color: controls.accent }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: choice.availableWidth - 30
                Text {
                    width: parent.width
                    text: choice.text
                    color: "white"
                    font.pixelSize: 14
                    font.bold: choice.hint.length > 0
                    elide: Text.ElideRight
                }
                Text {
                    width: parent.width
                    visible: choice.hint.length > 0
                    text: choice.hint
                    color: "#9EA2D0"
                    font.pixelSize: 11
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    component PlayerMenu: Menu {
        id: menu
        property bool chosen: false
        width: 300
        background: Rectangle { radius: 12; color: "#F2161622"; border.color: "#33FFFFFF" }
        // The menu stands above its button, right-aligned with it and inside
        // the controls.
        property real anchorBottom: 0
        parent: controls
        y: Math.max(0, anchorBottom - height - 4)
        function openFrom(button) {
            menu.build()
            chosen = false
            controls.activity()
            const point = button.mapToItem(controls, 0, 0)
            x = Math.max(0, Math.min(point.x + button.width - width, controls.width - width))
            anchorBottom = point.y
            open()
        }
        onClosed: controls.returnFocus()
    }

    Component { id: headerItem; MenuHeader {} }
    Component { id: noteItem; MenuNote {} }
    Component { id: choiceItem; Choice {} }
    Component { id: dividerItem; MenuSeparator { contentItem: Rectangle { implicitHeight: 1; color: "#33FFFFFF" } } }

    PlayerMenu {
        id: tracksMenu
        objectName: "tracks-menu-popup"
        // Entries are built when the menu opens, from the values of that moment.
        function build() {
            while (count > 0) takeItem(0).destroy()
            const p = controls.player
            addItem(headerItem.createObject(null, { text: L10n.m.playerTracksAudioHeader }))
            if (p.audioTracks.length === 0) {
                addItem(noteItem.createObject(null, { text: L10n.m.playerTracksNoAudio }))
            } else {
                for (const track of p.audioTracks) {
                    const item = choiceItem.createObject(null, { objectName: "audio-" + track.id, text: track.label,
                                                                 marked: track.id === p.audioId })
                    const id = track.id
                    item.triggered.connect(() => { if (id) p.selectAudio(id) })
                    addItem(item)
                }
            }
            addItem(dividerItem.createObject(null))
            addItem(headerItem.createObject(null, { text: L10n.m.playerTracksSubtitlesHeader }))
            if (!p.subtitlesSupported) {
                addItem(noteItem.createObject(null, { text: L10n.m.playerSubtitlesUnsupported }))
                return
            }
            const off = choiceItem.createObject(null, { objectName: "subtitle-off", text: L10n.m.playerSubtitlesOff,
                                                        marked: p.subtitleId === "" })
            off.triggered.connect(() => p.turnSubtitlesOff())
            addItem(off)
            if (p.subtitleTracks.length === 0) {
                addItem(noteItem.createObject(null, { text: L10n.m.playerNoSubtitles }))
                return
            }
            for (const track of p.subtitleTracks) {
                const item = choiceItem.createObject(null, { objectName: "subtitle-" + track.id, text: track.label,
                                                             marked: track.id === p.subtitleId })
                const id = track.id
                item.triggered.connect(() => p.selectSubtitle(id))
                addItem(item)
            }
        }
    }

    PlayerMenu {
        id: fitMenu
        objectName: "fit-menu-popup"
        function build() {
            while (count > 0) takeItem(0).destroy()
            const current = controls.player ? controls.player.fit : PlayerController.Original
            const fits = [PlayerController.Original, PlayerController.Wide, PlayerController.Standard,
                          PlayerController.Zoom, PlayerController.Stretch]
            for (const fit of fits) {
                const name = PlayerViewLogic.fitName(fit)
                const key = "videoFit" + name.charAt(0).toUpperCase() + name.slice(1)
                const item = choiceItem.createObject(null, { objectName: "fit-" + name, text: L10n.m[key],
                                                             hint: L10n.m[key + "Hint"], marked: fit === current })
                const chosenFit = fit
                item.triggered.connect(() => { if (controls.setFit) controls.setFit(chosenFit) })
                addItem(item)
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Tavero

// What the player shows under its controls: black, the engine's picture, the
// seek loader while a seek runs, and the message of the phase (idle,
// opening, reconnecting, error) or of an item playing in another window.
Rectangle {
    id: surface
    property var player: null
    /// The shown item ({name, url}) or null.
    property var channel: null
    property bool detached: false
    /// The picture of the view that opened this one's full-screen route,
    /// lent for as long as the route is up: libmpv draws a player into one
    /// render context only, so the picture item moves instead of a second one
    /// being made.
    property Item borrowedPicture: null
    readonly property Item pictureItem: pictureLoader.item
    onBorrowedPictureChanged: {
        if (!borrowedPicture) return
        borrowedPicture.parent = pictureSlot
        borrowedPicture.anchors.fill = pictureSlot
    }
    /// Takes this surface's own picture back from a route that borrowed it.
    function reclaimPicture() {
        const item = pictureLoader.item
        if (!item || item.parent === pictureLoader) return
        item.parent = pictureLoader
        item.anchors.fill = pictureLoader
    }
    /// Makes the picture for a player; null draws none (tests with a fake
    /// controller, which has no engine to draw).
    property Component picture: defaultPicture
    readonly property int phase: player ? player.phase : PlayerController.Idle
    readonly property bool moving: phase === PlayerController.Playing || phase === PlayerController.Buffering
    readonly property string itemName: channel && channel.name ? channel.name : ""
    color: "black"

    Component {
        id: defaultPicture
        VideoView { player: surface.player }
    }

    Loader {
        // Keyed by the engine: a new engine gets a new view.
        id: pictureLoader
        objectName: "player-picture"
        anchors.fill: parent
        active: !surface.detached && surface.borrowedPicture === null && surface.player !== null
                && surface.player.engineKind !== "" && surface.picture !== null
        sourceComponent: surface.picture
    }
    Item {
        id: pictureSlot
        objectName: "player-borrowed-picture"
        anchors.fill: parent
    }

    Loader {
        objectName: "seek-loader-host"
        anchors.fill: parent
        active: !surface.detached && surface.moving && surface.player.seeking
        sourceComponent: Item {
            id: loader
            objectName: "seek-loader"
            property bool shown: false
            Timer { interval: 250; running: true; onTriggered: loader.shown = true }
            Rectangle {
                visible: loader.shown
                anchors.centerIn: parent
                width: 96
                height: 88
                radius: 14
                color: "#B3000000"
                Column {
                    anchors.centerIn: parent
                    spacing: 8
                    BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; width: 36; height: 36; running: loader.shown }
                    Text {
                        objectName: "seek-loader-time"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: surface.player.seekTargetMs >= 0
                        text: PlayerViewLogic.formatTime(surface.player.seekTargetMs)
                        color: "white"
                        font.pixelSize: 13
                        font.bold: true
                    }
                }
            }
        }
    }

    // One message at a time; a new case starts collapsed.
    Loader {
        id: messageLoader
        anchors.fill: parent
        sourceComponent: {
            if (surface.detached) return detachedMessage
            switch (surface.phase) {
            case PlayerController.Idle: return idleMessage
            case PlayerController.Opening: return openingMessage
            case PlayerController.Reconnecting: return reconnectingMessage
            case PlayerController.Error: return errorMessage
            default: return null
            }
        }
    }

    Component {
        id: detachedMessage
        PlayerMessage {
            objectName: "detached-message"
            icon: "openInNew"
            title: L10n.m.playerDetachedTitle
            text: surface.itemName.length > 0 ? L10n.m.playerDetachedDetail(surface.itemName) : ""
        }
    }
    Component {
        id: idleMessage
        PlayerMessage {
            objectName: "idle-message"
            icon: "playCircle"
            title: surface.itemName.length > 0 ? surface.itemName : L10n.m.playerSelectChannel
        }
    }
    Component {
        id: openingMessage
        PlayerMessage {
            objectName: "opening-message"
            busy: true
            title: L10n.m.playerOpening
        }
    }
    Component {
        id: reconnectingMessage
        PlayerMessage {
            objectName: "reconnecting-message"
            busy: true
            title: L10n.m.playerLostSignal
            text: surface.player.recoveryNoteKey !== "" ? L10n.m[surface.player.recoveryNoteKey]
                                                        : L10n.m.playerReconnecting(surface.player.retries, 4)
            detail: surface.player.detailText
        }
    }
    Component {
        id: errorMessage
        PlayerMessage {
            readonly property int failure: surface.player.failure
            readonly property bool loop: surface.player.loopDetected
            readonly property string failureName: ["none", "format", "slow", "provider"][failure] || "none"
            objectName: "error-" + failureName
            icon: "error"
            title: failure === PlayerController.Format ? L10n.m.errorPlaybackIncompatibleTitle
                 : failure === PlayerController.None ? L10n.m.playerFailed : L10n.m.errorPlaybackNotStartedTitle
            text: {
                switch (failure) {
                case PlayerController.Format: return L10n.m.errorPlaybackIncompatibleBody
                case PlayerController.Slow: return L10n.m.errorPlaybackSlow
                case PlayerController.Provider: return L10n.m.errorPlaybackProvider
                }
                // The controller gave up on a loop: its own text, localized.
                if (loop) return surface.player.errorKey !== "" ? L10n.m[surface.player.errorKey] : surface.player.errorText
                return PlayerViewLogic.friendlyPlaybackMessage(surface.player.errorText)
            }
            detail: surface.player.detailText !== "" ? surface.player.detailText
                  : (loop ? "" : surface.player.errorText)
            // A title in a format nobody can play gains nothing from a retry.
            actionText: failure === PlayerController.Format ? "" : L10n.m.commonRetry
            onAction: surface.player.retry()
        }
    }
}

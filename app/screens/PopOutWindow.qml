import QtQuick
import QtQuick.Controls
import Tavero

// A pop-out player window: one page, the player view for the window's own
// controller and item, with its title shown and none of the optional
// actions (no favourite, no up next, no zapping, no further pop-out). Its
// full-screen route opens inside this window's own route stack.
ApplicationWindow {
    id: window
    required property PopOutSession session
    readonly property alias routeStack: stack
    objectName: "pop-out-window"
    title: session.title
    width: 640
    height: 360
    visible: true
    color: "black"

    // Arabic mirrors the window like the main one: the controls, the seek
    // bar's direction of time, and the menus in the overlay.
    Binding {
        target: window.Overlay.overlay
        when: window.Overlay.overlay !== null
        property: "LayoutMirroring.enabled"
        value: L10n.rightToLeft
    }
    Binding {
        target: window.Overlay.overlay
        when: window.Overlay.overlay !== null
        property: "LayoutMirroring.childrenInherit"
        value: true
    }

    StackView {
        id: stack
        anchors.fill: parent
        focus: true
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        initialItem: Rectangle {
            objectName: "pop-out-page"
            color: "black"
            // The window's keys go to its player.
            Component.onCompleted: playerView.focusPlayer()
            PlayerView {
                id: playerView
                objectName: "pop-out-player"
                anchors.fill: parent
                focus: true
                player: window.session.player
                channel: ({ name: window.session.title, url: window.session.url })
                showTitle: true
                upNextCountdownMs: 30000
            }
        }
    }
}

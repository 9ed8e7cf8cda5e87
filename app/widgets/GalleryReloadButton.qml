import QtQuick
import QtQuick.Controls
import Tavero

// Reloads the selected playlist from the network. It follows the
// controller by itself: a spinner while the playlist loads (and disabled
// then), disabled without a selected source.
ToolButton {
    id: reload
    property QtObject app: null
    readonly property var state: GalleryChrome.reload(app !== null && app.selectedId !== "",
                                                      app !== null && app.phase === AppController.Loading)
    objectName: "header-reload"
    implicitWidth: 40
    implicitHeight: 40
    enabled: state.enabled
    background: Rectangle { radius: 8; color: reload.hovered ? "#1F2457" : "transparent" }
    contentItem: Item {
        BusyIndicator {
            objectName: "header-reload-busy"
            anchors.centerIn: parent
            width: 20
            height: 20
            visible: reload.state.busy
            running: visible
        }
        PlainText {
            anchors.centerIn: parent
            visible: !reload.state.busy
            text: "\u27F3"
            font.pixelSize: 20
            color: reload.enabled ? AppTheme.text : AppTheme.mutedText
        }
    }
    GuardedToolTip { text: L10n.m.homeReloadTooltip }
    onClicked: if (app) app.reload()
}

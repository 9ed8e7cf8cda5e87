import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The home while the playlist loads: a spinner and "Loading playlist…"
// until the load reports progress, then the progress block.
Item {
    id: root
    objectName: "list-loading"
    required property AppController app
    RowLayout {
        anchors.centerIn: parent
        visible: !(root.app && root.app.hasProgress)
        spacing: 10
        BusyIndicator { implicitWidth: 24; implicitHeight: 24; running: parent.visible }
        PlainText { text: L10n.m.homeLoadingList; color: AppTheme.mutedText }
    }
    PlaylistProgressBlock {
        anchors.centerIn: parent
        width: Math.min(420, root.width - 48)
        visible: root.app !== null && root.app.hasProgress
        app: root.app
    }
}

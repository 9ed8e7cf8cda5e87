import QtQuick
import QtQuick.Layouts
import Tavero

// The home's update notice: a bar at the bottom of the home that announces
// a newer version once per version (the application controller remembers
// the versions announced, across restarts). Its action installs in place
// when that is possible (it opens the settings on their about section,
// where the version card shows the progress) and otherwise opens the site's
// download page. It closes by itself after 12 s or with its close button.
// Either home layout places one and answers settingsRequested.
Rectangle {
    id: notice
    objectName: "update-notice"
    // The AppController (its update controller and announced versions).
    property QtObject controller: null
    readonly property QtObject updates: controller ? controller.updates : null
    // The install action: the caller opens the settings on "about".
    signal settingsRequested()

    property string version: ""
    property bool offersInstall: false

    // Asks the controller whether a version is to be announced now; it
    // marks the version announced before the notice shows.
    function refresh() {
        if (!controller || !updates) return
        const announced = controller.announceUpdate()
        if (announced === "") return
        version = announced
        offersInstall = updates.installPossible
        visible = true
        hideTimer.restart()
    }
    // Once after the first frame, then at every notification.
    Component.onCompleted: Qt.callLater(notice.refresh)
    Connections {
        target: notice.updates
        function onChanged() { notice.refresh() }
    }
    Timer { id: hideTimer; interval: 12000; onTriggered: notice.visible = false }

    visible: false
    z: 50
    width: Math.min(row.implicitWidth + 32, (parent ? parent.width : 600) - 32)
    height: Math.max(52, row.implicitHeight + 16)
    radius: 10
    color: AppTheme.raisedSurface
    border.color: AppTheme.outline

    RowLayout {
        id: row
        anchors { fill: parent; leftMargin: 16; rightMargin: 8 }
        spacing: 12
        PlainText {
            objectName: "update-notice-text"
            Layout.fillWidth: true
            text: notice.version === "" ? "" : L10n.m.settingsUpdatesAvailable(notice.version)
            color: AppTheme.text
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }
        ReaderButton {
            objectName: "update-notice-action"
            kind: "text"
            text: notice.offersInstall ? L10n.m.settingsUpdatesInstall : L10n.m.settingsUpdatesDownload
            onClicked: {
                notice.visible = false
                if (notice.offersInstall) notice.settingsRequested()
                else if (notice.controller) notice.controller.openSiteLink(SiteLinks.downloadFor(L10n.language))
            }
        }
        ReaderButton {
            objectName: "update-notice-close"
            kind: "text"
            text: "\u2715"
            Accessible.name: L10n.m.commonClose
            onClicked: notice.visible = false
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The minimum-version gate around every route: while the running build is
// below the service's minimum, the routes below ignore all input and focus
// and an opaque page covers the whole window (dialogs included), whose only
// action is to update. Without a gate controller nothing is blocked.
FocusScope {
    id: gate
    // The gate's state; null blocks nothing.
    required property ForcedUpdateController forcedUpdate
    readonly property bool blocking: forcedUpdate !== null && forcedUpdate.mustUpdate
    // The update controller (null without one): its download and install
    // turn the button into a disabled "Updating…".
    property QtObject updates: null
    readonly property bool working: updates !== null
                                    && (updates.statusName === "downloading" || updates.statusName === "installing")
    // The routes.
    default property alias content: holder.data
    // The update action, run by the root view.
    signal updateRequested()

    Item {
        id: holder
        objectName: "forced-update-content"
        anchors.fill: parent
        enabled: !gate.blocking
        focus: !gate.blocking
    }

    Popup {
        id: page
        objectName: "forced-update"
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : gate.width
        height: parent ? parent.height : gate.height
        z: 1000
        modal: true
        focus: true
        // The back action and outside clicks never leave the page.
        closePolicy: Popup.NoAutoClose
        padding: 0
        background: Rectangle { color: AppTheme.ground }

        ColumnLayout {
            anchors.centerIn: parent
            width: Math.min(560, page.width - 48)
            spacing: 16

            BrandMark {
                Layout.alignment: Qt.AlignHCenter
                size: 72
            }
            PlainText {
                Layout.fillWidth: true
                Layout.topMargin: 12
                text: L10n.m.forcedUpdateTitle
                color: AppTheme.text
                font.pixelSize: 26
                font.weight: Font.Bold
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            PlainText {
                Layout.fillWidth: true
                text: L10n.m.forcedUpdateBody
                color: ReaderKit.mutedText
                font.pixelSize: 16
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            PlainText {
                objectName: "forced-update-versions"
                Layout.fillWidth: true
                visible: gate.forcedUpdate !== null && gate.forcedUpdate.installedVersion !== ""
                         && gate.forcedUpdate.minimumVersion !== ""
                text: visible ? L10n.m.forcedUpdateVersions(gate.forcedUpdate.installedVersion,
                                                             gate.forcedUpdate.minimumVersion) : ""
                color: ReaderKit.mutedText
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            ReaderButton {
                id: action
                objectName: "forced-update-action"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                text: gate.working ? L10n.m.forcedUpdateWorking : L10n.m.forcedUpdateAction
                enabled: !gate.working
                focus: true
                onClicked: gate.updateRequested()
            }
        }
        onOpened: action.forceActiveFocus()
    }

    onBlockingChanged: gate.showPage()
    // The floor is read when the gate is first shown (forced) and each time
    // the application comes back to the foreground (at most every 30 min).
    Component.onCompleted: {
        gate.showPage()
        if (forcedUpdate) forcedUpdate.check(true)
    }
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive && gate.forcedUpdate) gate.forcedUpdate.check(false)
        }
    }
    function showPage() {
        if (blocking) page.open()
        else page.close()
    }
}

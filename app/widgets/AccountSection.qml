import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The account page of the settings: signed out, the offer to sign in;
// signed in, who is signed in with sign-out, refresh and deletion, then the
// account's devices with rename and (except this one) removal. Everything it
// shows is read from the account controller at each change.
ColumnLayout {
    id: section
    property QtObject account: null
    readonly property bool signedIn: account !== null && account.signedIn
    readonly property bool television: AppTheme.television
    // Each of the two TV columns.
    readonly property real columnWidth: Math.max(0, (width - 24) / 2)
    spacing: 20
    signal signInRequested()

    // Shown (built, or the settings opened again on it): the account's
    // details and devices are fetched anew.
    Component.onCompleted: if (signedIn && visible) account.refresh()
    onVisibleChanged: if (signedIn && visible) account.refresh()

    // Signed out.
    ColumnLayout {
        objectName: "account-signed-out"
        visible: !section.signedIn
        Layout.fillWidth: true
        spacing: 14
        RowLayout {
            spacing: 10
            PlainText { text: "\u25A3"; color: "#FF5FC8"; font.pixelSize: 24 }
            PlainText { text: L10n.m.accountSignIn; color: AppTheme.text; font.pixelSize: 18; font.weight: Font.Bold }
        }
        ReaderButton {
            objectName: "account-sign-in"
            kind: "filled"
            text: "\u2192 " + L10n.m.accountSignIn
            onClicked: section.signInRequested()
        }
    }

    // Signed in: the summary, then the account's devices; on a TV the two
    // stand side by side as columns of equal width, and Up and Down walk
    // the column that holds the focus (AccountTvColumns).
    AccountTvColumns {
        id: columns
        objectName: "account-columns"
        visible: section.signedIn
        active: section.television && section.signedIn
        summary: summaryCard
        devices: devicesColumn
        Layout.fillWidth: true
        implicitHeight: grid.implicitHeight
        GridLayout {
            id: grid
            width: parent.width
            columns: section.television ? 2 : 1
            columnSpacing: 24
            rowSpacing: 20

            ReaderGlassCard {
                id: summaryCard
                objectName: "account-summary"
                Layout.fillWidth: !section.television
                Layout.preferredWidth: section.television ? section.columnWidth : -1
                Layout.alignment: Qt.AlignTop
                padding: 20
                implicitHeight: summary.implicitHeight + 40
                ColumnLayout {
                    id: summary
                    objectName: "account-signed-in"
                    width: parent.width
                    spacing: 18
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 14
                        Rectangle {
                            width: 52; height: 52; radius: 26
                            color: "#33FF5FC8"
                            Accessible.ignored: true
                            PlainText {
                                anchors.centerIn: parent
                                text: section.account && section.account.email !== "" ? section.account.email.charAt(0).toUpperCase() : "?"
                                color: ReaderKit.primaryText
                                font.pixelSize: 22
                                font.weight: Font.ExtraBold
                            }
                        }
                        AccountEmailHeading {
                            objectName: "account-email-shown"
                            Layout.fillWidth: true
                            email: section.account ? section.account.email : ""
                        }
                    }
                    AccountActionsRow {
                        objectName: "account-actions"
                        Layout.fillWidth: true
                        mirrored: LayoutMirroring.enabled
                        ReaderButton {
                            objectName: "account-logout"
                            kind: "outlined"
                            text: "\u238B " + L10n.m.accountLogout
                            onClicked: confirm.ask(L10n.m.accountLogoutTitle, L10n.m.readerLogoutBody, L10n.m.accountLogout,
                                                   function() { section.account.signOut(false) })
                        }
                        ReaderButton {
                            id: refreshButton
                            objectName: "account-refresh"
                            kind: "outlined"
                            readonly property bool busy: section.account !== null && section.account.refreshing
                            enabled: section.account !== null && !busy
                            text: L10n.m.readerRefresh
                            // While the account refreshes, a small spinner stands in
                            // for the icon; the label stays.
                            contentItem: Row {
                                spacing: 8
                                opacity: refreshButton.enabled || refreshButton.busy ? 1.0 : 0.5
                                BusyIndicator {
                                    objectName: "account-refresh-busy"
                                    visible: refreshButton.busy
                                    running: visible
                                    width: 18
                                    height: 18
                                    padding: 0
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Text {
                                    visible: !refreshButton.busy
                                    text: "\u21BB"
                                    font: refreshButton.font
                                    color: ReaderKit.primaryText
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Text {
                                    text: refreshButton.text
                                    font: refreshButton.font
                                    color: ReaderKit.primaryText
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                            onClicked: section.account.refresh()
                        }
                        ReaderButton {
                            objectName: "account-delete"
                            kind: "outlined"
                            tone: ReaderTone.Danger
                            text: "\u2716 " + L10n.m.accountDelete
                            onClicked: deleteDialog.start()
                        }
                    }
                }
            }

            ColumnLayout {
                id: devicesColumn
                objectName: "account-devices"
                Layout.fillWidth: !section.television
                Layout.preferredWidth: section.television ? section.columnWidth : -1
                Layout.alignment: Qt.AlignTop
                spacing: 6
                PlainText {
                    Layout.fillWidth: true
                    text: section.account && section.account.slotsMax >= 0
                          ? L10n.m.accountDevicesTitle(section.account.slotsUsed, section.account.slotsMax) : ""
                    color: AppTheme.text
                    font.pixelSize: 18
                    font.weight: Font.ExtraBold
                }
                ColumnLayout {
                    visible: section.account !== null && !section.account.hasDevices && section.account.offline
                    spacing: 8
                    PlainText { objectName: "account-devices-error"; text: L10n.m.accountErrorNetwork; color: "#F6C85F"; wrapMode: Text.Wrap; Layout.fillWidth: true }
                    ReaderButton {
                        objectName: "account-devices-retry"
                        kind: "outlined"
                        text: L10n.m.accountDevicesRetry
                        onClicked: section.account.refresh()
                    }
                }
                BusyIndicator {
                    visible: section.account !== null && !section.account.hasDevices && !section.account.offline
                    running: visible
                    Layout.alignment: Qt.AlignHCenter
                }
                Repeater {
                    model: section.account && section.account.hasDevices ? section.account.devices : []
                    delegate: Rectangle {
                        id: tile
                        required property var modelData
                        objectName: "account-device-" + modelData.id
                        Layout.fillWidth: true
                        implicitHeight: tileRow.implicitHeight + (AppTheme.television ? 4 : 12) + 16
                        radius: 16
                        color: "transparent"
                        border.color: modelData.current ? (AppTheme.television ? "#66FFFFFF" : "#B3FF5FC8") : "#24FFFFFF"
                        border.width: modelData.current && !AppTheme.television ? 2 : 1.5
                        RowLayout {
                            id: tileRow
                            anchors { fill: parent; leftMargin: 14; rightMargin: 8 }
                            spacing: 12
                            DeviceGlyph {
                                formFactor: tile.modelData.formFactor
                                color: tile.modelData.current ? "#FF5FC8" : "#9EA2D0"
                                size: 22
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                PlainText { Layout.fillWidth: true; text: tile.modelData.name; color: ReaderKit.primaryText; font.weight: Font.Bold; elide: Text.ElideRight }
                                PlainText {
                                    Layout.fillWidth: true
                                    text: tile.modelData.current ? L10n.m.accountDeviceThis
                                          : tile.modelData.lastUsed !== "" ? L10n.m.accountDeviceLastUsed(tile.modelData.lastUsed)
                                          : L10n.m.accountDeviceNeverUsed
                                    color: "#9EA2D0"
                                    font.pixelSize: 12
                                    elide: Text.ElideRight
                                }
                            }
                            ReaderButton {
                                objectName: "account-rename-" + tile.modelData.id
                                kind: "text"
                                text: "\u270E"
                                GuardedToolTip { text: L10n.m.accountRename }
                                onClicked: renameDialog.start(tile.modelData)
                            }
                            ReaderButton {
                                objectName: "account-remove-" + tile.modelData.id
                                visible: !tile.modelData.current
                                kind: "text"
                                text: "\u2298"
                                GuardedToolTip { text: L10n.m.accountRemove }
                                onClicked: confirm.ask(L10n.m.accountRemoveTitle(tile.modelData.name), L10n.m.accountRemoveBody,
                                                       L10n.m.accountRemove,
                                                       function() { section.account.removeDevice(tile.modelData.id) })
                            }
                        }
                    }
                }
            }
        }
    }

    AccountConfirmDialog { id: confirm; parent: Overlay.overlay }

    ReaderAlertDialog {
        id: renameDialog
        objectName: "account-rename-dialog"
        parent: Overlay.overlay
        property var device: null
        property bool busy: false
        property string errorKey: ""
        icon: "\u270E"
        title: L10n.m.accountRenameTitle
        fitsTelevision: true
        // Typing starts in the name field (the kit would focus Save).
        onOpened: nameField.input.forceActiveFocus()
        function start(d) { device = d; nameField.text = d.name; busy = false; errorKey = ""; open() }
        function save() {
            var name = nameField.text.trim()
            if (name === "" || busy) return
            busy = true
            errorKey = ""
            section.account.renameDevice(device.id, name)
        }
        ThemedTextField {
            id: nameField
            fieldName: "account-rename-field"
            Layout.fillWidth: true
            Layout.preferredWidth: 380
            label: L10n.m.accountRenameLabel
            input.maximumLength: 60
            input.onAccepted: renameDialog.save()
        }
        ReaderNotice {
            visible: renameDialog.errorKey !== ""
            Layout.fillWidth: true
            tone: ReaderTone.Danger
            textObjectName: "account-error"
            text: renameDialog.errorKey !== "" ? L10n.m[renameDialog.errorKey] : ""
        }
        actions: [
            ReaderButton { kind: "text"; text: L10n.m.commonCancel; enabled: !renameDialog.busy; onClicked: renameDialog.close() },
            ReaderButton { objectName: "account-rename-save"; kind: "filled"; text: L10n.m.accountSave; enabled: !renameDialog.busy; onClicked: renameDialog.save() }
        ]
    }

    ReaderAlertDialog {
        id: deleteDialog
        objectName: "account-delete-dialog"
        parent: Overlay.overlay
        property bool busy: false
        property bool codeSent: false
        property string hint: ""
        property string errorKey: ""
        icon: "\u2716"
        tone: ReaderTone.Danger
        title: L10n.m.accountDeleteTitle
        fitsTelevision: true
        function start() { busy = false; codeSent = false; errorKey = ""; deleteCode.text = ""; open() }
        PlainText { Layout.fillWidth: true; Layout.preferredWidth: 440; text: L10n.m.accountDeleteBody; color: ReaderKit.mutedText; wrapMode: Text.Wrap }
        ReaderNotice { Layout.fillWidth: true; Layout.topMargin: 10; tone: ReaderTone.Warning; textObjectName: "account-delete-warning"; text: L10n.m.readerDeleteWarning }
        PlainText { visible: deleteDialog.codeSent; Layout.fillWidth: true; Layout.topMargin: 10; text: L10n.m.accountDeleteCodeBody(deleteDialog.hint); color: ReaderKit.mutedText; wrapMode: Text.Wrap }
        ThemedTextField {
            id: deleteCode
            fieldName: "account-delete-code"
            visible: deleteDialog.codeSent
            Layout.fillWidth: true
            label: L10n.m.accountCodeLabel
            input.inputMethodHints: Qt.ImhDigitsOnly
            input.maximumLength: 6
        }
        ReaderNotice {
            visible: deleteDialog.errorKey !== ""
            Layout.fillWidth: true
            Layout.topMargin: 10
            tone: ReaderTone.Danger
            textObjectName: "account-error"
            text: deleteDialog.errorKey !== "" ? L10n.m[deleteDialog.errorKey] : ""
        }
        actions: [
            ReaderButton { objectName: "account-delete-cancel"; kind: "text"; text: L10n.m.commonCancel; enabled: !deleteDialog.busy; onClicked: deleteDialog.close() },
            ReaderButton {
                objectName: "account-delete-primary"
                kind: "filled"
                tone: ReaderTone.Danger
                enabled: !deleteDialog.busy
                text: deleteDialog.busy ? "\u2026" : deleteDialog.codeSent ? L10n.m.accountDeleteConfirm : L10n.m.accountDeleteSendCode
                onClicked: {
                    deleteDialog.errorKey = ""
                    if (!deleteDialog.codeSent) {
                        deleteDialog.busy = true
                        section.account.requestDeleteCode()
                    } else if (deleteCode.text.trim().length !== 6) {
                        deleteDialog.errorKey = "accountCodeInvalid"
                    } else {
                        deleteDialog.busy = true
                        section.account.deleteAccount(deleteCode.text)
                    }
                }
            }
        ]
    }

    Connections {
        target: section.account
        function onSignOutFinished(errorKey) { if (confirm.opened) confirm.finish(errorKey) }
        function onRemoveFinished(errorKey) { if (confirm.opened) confirm.finish(errorKey) }
        function onRenameFinished(errorKey) {
            renameDialog.busy = false
            if (errorKey === "") renameDialog.close()
            else renameDialog.errorKey = errorKey
        }
        function onDeleteCodeFinished(errorKey, hint) {
            deleteDialog.busy = false
            if (errorKey === "") { deleteDialog.codeSent = true; deleteDialog.hint = hint }
            else deleteDialog.errorKey = errorKey
        }
        function onDeleteFinished(errorKey) {
            deleteDialog.busy = false
            if (errorKey === "") deleteDialog.close()
            else deleteDialog.errorKey = errorKey
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// Sign-in by a code sent by e-mail: the address, the sign-up link while an
// account is being created, the six-digit code, and the choice of a device
// to replace when the account is full. The steps, timers and requests live
// in the flow object (C++); this view lays them out. Opened by
// openWith(controller); `finished(signedIn)` tells the caller the outcome.
ReaderAlertDialog {
    id: dialog
    property QtObject flow: null
    signal finished(bool signedIn)

    function openWith(accountController) {
        flow = accountController.createSignIn()
        flow.closed.connect(function(signedIn) { dialog.close(); dialog.finished(signedIn) })
        flow.open()
        open()
    }
    readonly property string step: flow ? flow.step : "email"
    // The view key of the step shown is on that step's column (the popup
    // itself is no item of the window).
    tone: ReaderTone.Brand
    maxWidth: 460
    fitsTelevision: true
    closePolicy: Popup.CloseOnEscape
    icon: step === "email" ? "@" : step === "checkMail" ? "\u2709" : step === "code" ? "\u2709" : "\u25A3"
    title: step === "email" ? L10n.m.readerEmailTitle
         : step === "checkMail" ? L10n.m.accountSignupCheckTitle
         : step === "code" ? L10n.m.accountCodeTitle
         : L10n.m.accountLimitTitle(flow && flow.limitDevices.length > 0 ? flow.limitDevices.length : 5)
    // Typing starts in the address field (the kit would focus the button).
    onOpened: if (step === "email") emailField.input.forceActiveFocus()
    onClosed: if (flow && step !== "" ) { flow.cancel(); flow.destroy(); flow = null }

    // E-mail step.
    ColumnLayout {
        objectName: "account-sign-in-email"
        visible: dialog.step === "email"
        Layout.fillWidth: true
        spacing: 12
        PlainText {
            Layout.fillWidth: true
            text: L10n.m.accountSignupEmailPrompt + "\n\n" + L10n.m.accountSignupFree
            color: ReaderKit.mutedText
            wrapMode: Text.Wrap
        }
        ThemedTextField {
            id: emailField
            fieldName: "account-email"
            Layout.fillWidth: true
            label: L10n.m.accountEmailLabel
            input.inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            onTextChanged: if (dialog.flow) dialog.flow.emailText = text
            input.onAccepted: if (dialog.flow && !dialog.flow.busy) dialog.flow.sendCode()
            Component.onCompleted: input.forceActiveFocus()
        }
    }
    // Check-mail step.
    ColumnLayout {
        objectName: "account-sign-in-checkMail"
        visible: dialog.step === "checkMail"
        Layout.fillWidth: true
        spacing: 10
        PlainText { objectName: "account-check-mail"; Layout.fillWidth: true; text: L10n.m.accountSignupLinkSentTo; color: ReaderKit.mutedText; wrapMode: Text.Wrap }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: mailRow.implicitHeight + 16
            radius: 14
            color: "#40000000"
            border.color: "#24FFFFFF"
            RowLayout {
                id: mailRow
                anchors { fill: parent; margins: 8 }
                PlainText { text: "\u2709"; color: ReaderKit.primaryText }
                PlainText {
                    objectName: "account-check-mail-email"
                    Layout.fillWidth: true
                    text: dialog.flow ? dialog.flow.email : ""
                    font.weight: Font.Bold
                    color: ReaderKit.primaryText
                    elide: Text.ElideRight
                }
                ReaderButton {
                    objectName: "account-change-email"
                    kind: "text"
                    text: L10n.m.accountSignupChangeEmail
                    enabled: dialog.flow && !dialog.flow.busy
                    onClicked: dialog.flow.changeEmail()
                }
            }
        }
        PlainText { Layout.fillWidth: true; text: L10n.m.accountSignupOpenHint; color: ReaderKit.mutedText; wrapMode: Text.Wrap }
        PlainText {
            objectName: "account-tv-mail-hint"
            visible: AppMode.television
            Layout.fillWidth: true
            text: L10n.m.accountSignupTvHint
            color: ReaderKit.mutedText
            wrapMode: Text.Wrap
        }
        ReaderButton {
            objectName: "account-open-mail"
            visible: !AppMode.television
            kind: "outlined"
            text: L10n.m.accountSignupOpenMail
            onClicked: Qt.openUrlExternally("mailto:")
        }
        PlainText { Layout.fillWidth: true; text: L10n.m.accountSignupNoLink; color: ReaderKit.mutedText; wrapMode: Text.Wrap }
        ReaderButton {
            objectName: "account-resend-link"
            kind: "text"
            text: "\u21BB " + L10n.m.accountSignupResend
            enabled: dialog.flow && !dialog.flow.busy
            onClicked: dialog.flow.resendLink()
        }
    }
    // Code step.
    ColumnLayout {
        objectName: "account-sign-in-code"
        visible: dialog.step === "code"
        Layout.fillWidth: true
        spacing: 12
        PlainText {
            Layout.fillWidth: true
            text: L10n.m.accountCodeBody(dialog.flow ? dialog.flow.email : "")
            color: ReaderKit.mutedText
            wrapMode: Text.Wrap
        }
        AccountCodeField {
            id: codeField
            Layout.fillWidth: true
            fieldName: "account-code"
            label: L10n.m.accountCodeLabel
            digits: dialog.flow ? dialog.flow.codeText : ""
            hasError: dialog.flow !== null && dialog.flow.errorKey !== ""
            active: dialog.step === "code"
            filter: function(oldText, start, end, newText) {
                return dialog.flow ? dialog.flow.editCode(oldText, start, end, newText) : ""
            }
            onSubmitted: if (dialog.flow && !dialog.flow.busy) dialog.flow.primary()
        }
    }
    // Limit step.
    ColumnLayout {
        objectName: "account-sign-in-limit"
        visible: dialog.step === "limit"
        Layout.fillWidth: true
        spacing: 8
        PlainText { Layout.fillWidth: true; text: L10n.m.accountLimitBody; color: ReaderKit.mutedText; wrapMode: Text.Wrap }
        Repeater {
            model: dialog.flow ? dialog.flow.limitDevices : []
            delegate: Rectangle {
                required property var modelData
                readonly property bool chosen: dialog.flow && dialog.flow.selectedDevice === modelData.id
                objectName: "account-limit-device-" + modelData.id
                Layout.fillWidth: true
                implicitHeight: 56
                radius: 14
                color: "#40000000"
                border.color: chosen ? "#FF5FC8" : "#24FFFFFF"
                border.width: chosen ? 2.5 : 1.5
                RowLayout {
                    anchors { fill: parent; leftMargin: 12; rightMargin: 12 }
                    spacing: 10
                    DeviceGlyph { formFactor: modelData.formFactor; color: "#FF5FC8"; size: 20 }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        PlainText { Layout.fillWidth: true; text: modelData.name; font.weight: Font.Bold; color: ReaderKit.primaryText; elide: Text.ElideRight }
                        PlainText { Layout.fillWidth: true; text: modelData.lastUsed !== "" ? L10n.m.accountDeviceLastUsed(modelData.lastUsed) : L10n.m.accountDeviceNeverUsed; color: ReaderKit.mutedText; font.pixelSize: 12 }
                    }
                }
                MouseArea { anchors.fill: parent; onClicked: dialog.flow.selectDevice(modelData.id) }
            }
        }
    }
    ReaderNotice {
        visible: dialog.flow !== null && dialog.flow.infoKey !== ""
        Layout.fillWidth: true
        Layout.topMargin: 12
        tone: ReaderTone.Info
        textObjectName: "account-info"
        text: dialog.flow && dialog.flow.infoKey !== "" ? L10n.m[dialog.flow.infoKey] : ""
    }
    ReaderNotice {
        visible: dialog.flow !== null && dialog.flow.errorKey !== ""
        Layout.fillWidth: true
        Layout.topMargin: 12
        tone: ReaderTone.Danger
        textObjectName: "account-error"
        text: dialog.flow && dialog.flow.errorKey !== "" ? L10n.m[dialog.flow.errorKey] : ""
    }

    actions: [
        ReaderButton {
            objectName: "account-resend"
            visible: dialog.step === "code"
            kind: "text"
            text: dialog.flow && dialog.flow.resendLeft > 0
                  ? L10n.m.readerResendIn("0:" + (dialog.flow.resendLeft < 10 ? "0" : "") + dialog.flow.resendLeft)
                  : L10n.m.accountResendCode
            enabled: dialog.flow && !dialog.flow.busy && dialog.flow.resendLeft === 0
            onClicked: dialog.flow.sendCode()
        },
        ReaderButton {
            objectName: "account-cancel"
            kind: "text"
            text: L10n.m.commonCancel
            enabled: !dialog.flow || !dialog.flow.busy
            onClicked: dialog.flow.cancel()
        },
        ReaderButton {
            objectName: "account-primary"
            kind: "filled"
            text: dialog.flow && dialog.flow.busy ? "\u2026"
                  : dialog.step === "email" ? L10n.m.accountSignupContinue
                  : dialog.step === "checkMail" ? L10n.m.accountSignupAlreadyCreated
                  : dialog.step === "code" ? L10n.m.accountVerify
                  : L10n.m.accountRemoveAndEnter
            enabled: dialog.flow && !dialog.flow.busy && (dialog.step !== "limit" || dialog.flow.canReplace)
            onClicked: dialog.flow.primary()
        }
    ]
}

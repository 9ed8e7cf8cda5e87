import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The account confirmation: a title, a body, Cancel (focused first) and a
// destructive confirming button. `action` starts the operation; the caller
// reports its end with finish(errorKey): "" closes the dialog, a message key
// keeps it open with that text.
ReaderAlertDialog {
    id: dialog
    objectName: "account-confirm-dialog"
    property string body: ""
    property string confirmLabel: ""
    property var action: null
    property bool busy: false
    property string errorKey: ""
    icon: "\u238B"
    tone: ReaderTone.Warning
    maxWidth: 460
    fitsTelevision: true

    function ask(titleText, bodyText, label, run) {
        title = titleText
        body = bodyText
        confirmLabel = label
        action = run
        busy = false
        errorKey = ""
        open()
    }
    function finish(key) {
        busy = false
        if (key === "") close()
        else errorKey = key
    }

    PlainText {
        Layout.fillWidth: true
        Layout.preferredWidth: 420
        text: dialog.body
        color: ReaderKit.mutedText
        wrapMode: Text.Wrap
    }
    ReaderNotice {
        visible: dialog.errorKey !== ""
        Layout.fillWidth: true
        Layout.topMargin: 12
        tone: ReaderTone.Danger
        textObjectName: "account-error"
        text: dialog.errorKey !== "" ? L10n.m[dialog.errorKey] : ""
    }
    actions: [
        ReaderButton {
            objectName: "account-confirm-cancel"
            kind: "text"
            text: L10n.m.commonCancel
            enabled: !dialog.busy
            onClicked: dialog.close()
        },
        ReaderButton {
            objectName: "account-confirm"
            kind: "filled"
            tone: ReaderTone.Danger
            text: dialog.busy ? "\u2026" : dialog.confirmLabel
            enabled: !dialog.busy
            onClicked: {
                dialog.busy = true
                dialog.errorKey = ""
                if (dialog.action) dialog.action()
            }
        }
    ]
}

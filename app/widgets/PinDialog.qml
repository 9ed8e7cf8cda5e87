import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The PIN prompt before restricted content: a message, the PIN field (digits
// only, hidden), the refusal text, Cancel and Unlock. `finished(accepted)`
// fires exactly once per ask().
ReaderAlertDialog {
    id: dialog
    objectName: "pin-dialog"
    property alias parental: prompt.parental
    property string message: ""
    signal done(bool accepted)
    tone: ReaderTone.Warning
    icon: "\u26B7"
    title: L10n.m.pinAdultContentTitle
    closePolicy: Popup.CloseOnEscape

    PinPrompt {
        id: prompt
        onFinished: (accepted) => { dialog.close(); dialog.done(accepted) }
        onPinRefused: { field.text = ""; field.input.forceActiveFocus() }
    }

    function ask(text) {
        message = text
        field.text = ""
        if (!prompt.begin()) return  // no PIN needed: finished(true) already ran
        open()
        field.input.forceActiveFocus()
    }

    onClosed: if (!prompt.finished) prompt.close()

    PlainText {
        Layout.fillWidth: true
        text: dialog.message
        color: ReaderKit.mutedText
        wrapMode: Text.Wrap
        font.pixelSize: 14
    }
    ThemedTextField {
        id: field
        fieldName: "pin-field"
        Layout.fillWidth: true
        echoMode: TextInput.Password
        label: L10n.m.pinFieldLabel
        input.inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhHiddenText
        onAccepted: prompt.submit(text)
    }
    Connections {
        target: field.input
        function onTextEdited() {
            var filtered = prompt.filterText("", field.text)
            if (filtered !== field.text) field.text = filtered
        }
    }
    PlainText {
        objectName: "pin-error"
        Layout.fillWidth: true
        visible: prompt.hasError
        text: prompt.errorText
        color: AppTheme.red
        wrapMode: Text.Wrap
        font.pixelSize: 13
    }
    actions: [
        ReaderButton { kind: "text"; text: L10n.m.commonCancel; onClicked: dialog.close() },
        ReaderButton {
            objectName: "pin-unlock"
            text: L10n.m.pinUnlock
            enabled: !prompt.busy
            onClicked: prompt.submit(field.text)
        }
    ]
}

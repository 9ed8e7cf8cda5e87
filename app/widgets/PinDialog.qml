import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The PIN prompt in front of restricted content: a lock dialog with the
// caller's message, a PIN field and Cancel / Unlock. Each PIN goes to the
// ParentalController (through a PinPrompt, which holds all the logic); a
// refused PIN empties the field and shows why, a right one opens the unlock
// window and closes the dialog.
//
// How a screen asks for the PIN (one dialog per window is enough):
//
//     PinDialog { id: pinDialog; parental: app.parental }
//     ...
//     pinDialog.ask(L10n.m.parentalPinForThisContent, function (accepted) {
//         if (accepted) play(item)
//     })
//
// ask(message, callback) calls back exactly once: with true at once and
// without showing anything when no PIN is needed (no controller, parental
// control off, or already unlocked); with true when the right PIN was
// entered; with false when the dialog was closed any other way (Cancel,
// Escape, a tap outside, or a newer ask() replacing it). The signal
// finished(accepted) reports the same result to listeners. Messages:
// parentalPinForThisContent (an item), parentalPinForCategory(name) (a
// category), parentalPinForAdultContent (the lock button).
ReaderAlertDialog {
    id: dialog

    // Checks the PINs; null asks for none.
    required property ParentalController parental
    /// The caller's sentence under the title.
    property string message: ""
    /// The prompt of the dialog now open; null while closed.
    readonly property PinPrompt prompt: current

    signal finished(bool accepted)

    // Internal state: the open prompt and the field's last accepted text.
    property PinPrompt current: null
    property string lastText: ""

    objectName: "pin-dialog"
    // Centred on the window wherever a screen declares it.
    parent: Overlay.overlay
    icon: "lock"
    tone: ReaderTone.Brand
    maxWidth: 460
    title: L10n.m.pinAdultContentTitle

    function ask(text, done) {
        // A newer request replaces one still open.
        if (current !== null) current.close()
        var prompt = promptMaker.createObject(dialog, { parental: dialog.parental })
        var handled = false
        prompt.finished.connect(function (accepted) {
            if (handled) return
            handled = true
            if (dialog.current === prompt) {
                dialog.current = null
                dialog.close()
            }
            prompt.destroy()
            if (typeof done === "function") done(accepted)
            dialog.finished(accepted)
        })
        if (!prompt.begin()) return
        message = text
        field.text = ""
        current = prompt
        open()
    }

    function submit() {
        if (current !== null) current.submit(field.text)
    }

    Component {
        id: promptMaker
        PinPrompt {}
    }

    Connections {
        target: dialog.current
        function onPinRefused() {
            field.text = ""
            field.input.forceActiveFocus()
        }
    }

    // Closing by any other way than a right PIN answers false.
    onClosed: if (current !== null) current.close()
    // The field takes the focus, not the first action.
    onOpened: field.input.forceActiveFocus()

    ColumnLayout {
        // At most 360 wide; on TV laid out at 360 and scaled down (never up)
        // when the card is narrower.
        Layout.fillWidth: !dialog.television
        Layout.maximumWidth: 360
        Layout.preferredWidth: dialog.television ? 360 : -1
        scale: dialog.television && parent ? TvFitting.scale(360, 1, parent.width, 1) : 1
        transformOrigin: Item.Top
        spacing: 0

        PlainText {
            objectName: "pin-message"
            Layout.fillWidth: true
            text: dialog.message
            color: ReaderKit.mutedText
            wrapMode: Text.Wrap
            font.pixelSize: 14
        }
        Item { implicitHeight: dialog.television ? 10 : 16 }
        ThemedTextField {
            id: field
            Layout.fillWidth: true
            fieldName: "pin-field"
            label: L10n.m.pinFieldLabel
            echoMode: TextInput.Password
            input.passwordCharacter: "\u2022"
            input.inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                                    | Qt.ImhNoAutoUppercase
            // Everything but digits is dropped as typed or pasted, and a
            // ninth digit is refused (PinPrompt.filterText).
            onTextChanged: {
                var kept = promptFilter.filterText(dialog.lastText, text)
                if (kept !== text) {
                    text = kept
                    input.cursorPosition = kept.length
                }
                dialog.lastText = kept
            }
            onAccepted: dialog.submit()
        }
        PlainText {
            objectName: "pin-error"
            visible: dialog.current !== null && dialog.current.hasError
            Layout.fillWidth: true
            Layout.topMargin: 10
            text: dialog.current !== null ? dialog.current.errorText : ""
            color: AppTheme.red
            wrapMode: Text.Wrap
            font.pixelSize: 13
        }
    }

    // The filter needs no controller; one instance serves every prompt.
    PinPrompt { id: promptFilter }

    actions: [
        ReaderButton {
            objectName: "pin-submit"
            kind: "filled"
            text: L10n.m.pinUnlock
            enabled: dialog.current !== null && !dialog.current.busy
            onClicked: dialog.submit()
        },
        ReaderButton {
            objectName: "pin-cancel"
            kind: "text"
            text: L10n.m.commonCancel
            onClicked: dialog.close()
        }
    ]
}

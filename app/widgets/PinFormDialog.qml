import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The parental section's PIN form: create (two fields), change (three) or
// turn off (one). Fields take digits only, at most 8; Enter in the last
// field submits. Every failure shows inside the form, which stays open;
// success closes it.
ReaderAlertDialog {
    id: dialog
    objectName: "pin-form-dialog"
    required property ParentalController parental
    // 0 create, 1 change, 2 turn off.
    property int kind: 0
    readonly property var labels: kind === 1 ? [L10n.m.settingsPinCurrent, L10n.m.settingsPinNew, L10n.m.settingsPinRepeatNew]
                                 : kind === 2 ? [L10n.m.settingsPinCurrent]
                                 : [L10n.m.settingsPinNew, L10n.m.settingsPinRepeat]
    parent: Overlay.overlay
    icon: "lock"
    tone: ReaderTone.Brand
    maxWidth: 460
    title: kind === 1 ? L10n.m.settingsPinChangeTitle : kind === 2 ? L10n.m.settingsPinDisableTitle
                      : L10n.m.settingsPinCreateTitle

    function openAs(formKind) {
        kind = formKind
        form.reset()
        for (var i = 0; i < fields.count; ++i) fields.itemAt(i).text = ""
        open()
    }
    function values() {
        var out = []
        for (var i = 0; i < fields.count; ++i) out.push(fields.itemAt(i).text)
        return out
    }
    function submit() { form.submit(values()) }

    PinForm {
        id: form
        parental: dialog.parental
        kind: dialog.kind
        onSucceeded: dialog.close()
    }
    PinPrompt { id: digits }

    onOpened: if (fields.count > 0) fields.itemAt(0).input.forceActiveFocus()

    Flickable {
        objectName: "pin-form-body"
        Layout.fillWidth: true
        Layout.maximumWidth: 380
        implicitHeight: Math.min(body.implicitHeight, 360)
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ColumnLayout {
            id: body
            width: parent.width
            spacing: 0
            PlainText {
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                text: dialog.kind === 1 ? L10n.m.settingsPinChangeMessage
                                        : dialog.kind === 2 ? L10n.m.settingsPinDisableMessage
                                                            : L10n.m.settingsPinCreateMessage
                color: ReaderKit.mutedText
                wrapMode: Text.Wrap
                font.pixelSize: 14
            }
            Repeater {
                id: fields
                model: dialog.labels
                delegate: ThemedTextField {
                    id: field
                    required property int index
                    required property string modelData
                    property string lastText: ""
                    Layout.fillWidth: true
                    Layout.bottomMargin: 10
                    fieldName: "pin-form-field-" + index
                    label: modelData
                    echoMode: TextInput.Password
                    input.passwordCharacter: "\u2022"
                    input.inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                    onTextChanged: {
                        var kept = digits.filterText(lastText, text)
                        if (kept !== text) {
                            text = kept
                            input.cursorPosition = kept.length
                        }
                        lastText = kept
                    }
                    onAccepted: {
                        if (index === fields.count - 1) dialog.submit()
                        else fields.itemAt(index + 1).input.forceActiveFocus()
                    }
                }
            }
            PlainText {
                objectName: "pin-form-error"
                visible: form.errorText !== ""
                Layout.fillWidth: true
                text: form.errorText
                color: "#FF6B7A"
                wrapMode: Text.Wrap
                font.pixelSize: 13
            }
        }
    }

    actions: [
        ReaderButton {
            objectName: "pin-form-submit"
            kind: "filled"
            text: dialog.kind === 1 ? L10n.m.settingsPinChangeSubmit
                                    : dialog.kind === 2 ? L10n.m.settingsParentalDisable : L10n.m.settingsPinActivate
            enabled: !form.busy
            onClicked: dialog.submit()
        },
        ReaderButton {
            objectName: "pin-form-cancel"
            kind: "text"
            text: L10n.m.commonCancel
            onClicked: dialog.close()
        }
    ]
}

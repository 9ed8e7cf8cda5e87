import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The add-source form: kind switch, the fields of the kind, the panel offers,
// the error box and the submit button. Decisions live in AddSourceFormModel;
// the submitted source goes to the controller's addSource/updateSource.
// While it is tested and saved every control is disabled and the load's
// progress shows under the submit button. The form fills itself once, when
// it is made: whoever shows it makes a new form for every source it edits
// and for every new source.
ColumnLayout {
    id: form
    objectName: "add-source-form"
    // Takes the submitted source; without one (null) the form saves nothing.
    required property AppController controller
    property bool television: false
    // The id of the saved source to edit; "" adds a new source.
    property string sourceId: ""
    property alias model: model
    signal savedSource()
    // Puts the keyboard in the first field, so typing can start at once.
    function focusFirstField() { nameField.input.forceActiveFocus() }
    // Focus the first field after the first frame (set on TV, where no
    // pointer puts it there).
    property bool autofocus: false
    spacing: television ? 10 : 14
    Component.onCompleted: {
        if (sourceId !== "") model.editSource(controller, sourceId)
        if (autofocus) Qt.callLater(function() { if (form.visible) form.focusFirstField() })
    }

    AddSourceFormModel {
        id: model
        onSourceSubmitted: function(json, editing) {
            if (!form.controller) {
                // No application controller in this run: nothing can keep it.
                model.finishUnavailable()
                return
            }
            form.controller.submitSource(json, editing, function(error) { model.finishSubmit(error) })
        }
        onSaved: form.savedSource()
    }

    Row {
        id: kindSwitch
        spacing: 0
        Layout.fillWidth: true
        Repeater {
            model: [L10n.m.addSourceKindM3u, "Xtream Codes"]
            delegate: Button {
                required property int index
                required property string modelData
                objectName: index === 0 ? "kind-m3u" : "kind-xtream"
                width: kindSwitch.width / 2
                height: 44
                enabled: !model.busy
                readonly property bool selected: (index === 0) === (model.kind === AddSourceFormModel.M3u)
                onClicked: model.kind = index === 0 ? AddSourceFormModel.M3u : AddSourceFormModel.Xtream
                contentItem: PlainText {
                    // The link arrow points up and away from the start of the line.
                    text: (index === 0 ? (L10n.rightToLeft ? "\u2196 " : "\u2197 ") : "\u2630 ") + modelData
                    color: parent.selected ? AppTheme.onPink : AppTheme.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 14
                    font.bold: parent.selected
                }
                background: Rectangle {
                    color: parent.selected ? AppTheme.pink : "transparent"
                    border.color: AppTheme.outline
                    border.width: 1
                    radius: 22
                }
            }
        }
    }

    ThemedTextField {
        id: nameField
        Layout.fillWidth: true
        fieldName: "source-name"
        label: L10n.m.addSourceNameLabel
        hint: L10n.m.addSourceNameHint
        enabled: !model.busy
        text: model.name
        input.onTextEdited: model.name = input.text
    }

    ThemedTextField {
        visible: model.kind === AddSourceFormModel.M3u
        Layout.fillWidth: true
        fieldName: "m3u-url"
        label: L10n.m.addSourceUrlLabel
        hint: L10n.m.addSourceUrlHint
        errorText: model.urlError
        enabled: !model.busy
        text: model.url
        input.onTextEdited: model.url = input.text
        input.inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText
        onAccepted: model.submit()
    }
    ReaderNotice {
        visible: model.offersCompleteList
        Layout.fillWidth: true
        tone: ReaderTone.Info
        text: L10n.m.addSourceCompleteListNotice
    }
    Switch {
        visible: model.offersCompleteList
        objectName: "complete-list-switch"
        text: L10n.m.addSourceCompleteListSwitch
        enabled: !model.busy
        checked: model.completeList
        onToggled: model.completeList = checked
        palette.windowText: AppTheme.text
    }
    ReaderNotice {
        visible: model.offersPanelGuide
        Layout.fillWidth: true
        tone: ReaderTone.Info
        text: L10n.m.addSourcePanelGuideNotice
    }
    Switch {
        visible: model.offersPanelGuide
        objectName: "panel-guide-switch"
        text: L10n.m.addSourcePanelGuideSwitch
        enabled: !model.busy
        checked: model.panelGuide
        onToggled: model.panelGuide = checked
        palette.windowText: AppTheme.text
    }
    ThemedTextField {
        visible: model.kind === AddSourceFormModel.M3u
        Layout.fillWidth: true
        fieldName: "m3u-epg-url"
        label: L10n.m.addSourceEpgLabel
        hint: L10n.m.addSourceEpgHint
        errorText: model.epgUrlError
        enabled: !model.busy
        text: model.epgUrl
        input.onTextEdited: model.epgUrl = input.text
        onAccepted: model.submit()
    }

    ThemedTextField {
        visible: model.kind === AddSourceFormModel.Xtream
        Layout.fillWidth: true
        fieldName: "xtream-server"
        label: L10n.m.addSourceServerLabel
        hint: L10n.m.addSourceServerHint
        errorText: model.serverError
        enabled: !model.busy
        text: model.server
        input.onTextEdited: model.server = input.text
    }
    ThemedTextField {
        visible: model.kind === AddSourceFormModel.Xtream
        Layout.fillWidth: true
        fieldName: "xtream-user"
        label: L10n.m.addSourceUsernameLabel
        errorText: model.usernameError
        enabled: !model.busy
        text: model.username
        input.onTextEdited: model.username = input.text
    }
    ThemedTextField {
        visible: model.kind === AddSourceFormModel.Xtream
        Layout.fillWidth: true
        fieldName: "xtream-pass"
        label: L10n.m.addSourcePasswordLabel
        errorText: model.passwordError
        enabled: !model.busy
        echoMode: model.passwordHidden ? TextInput.Password : TextInput.Normal
        text: model.password
        input.onTextEdited: model.password = input.text
        onAccepted: model.submit()
        trailing: AbstractButton {
            objectName: "password-toggle"
            implicitWidth: 32
            implicitHeight: 32
            focusPolicy: Qt.TabFocus
            Accessible.name: model.passwordHidden ? L10n.m.addSourcePasswordShow : L10n.m.addSourcePasswordHide
            GuardedToolTip {
                text: parent ? parent.Accessible.name : ""
            }
            onClicked: model.passwordHidden = !model.passwordHidden
            background: Rectangle {
                radius: width / 2
                color: parent.hovered || parent.visualFocus ? AppTheme.withAlpha(AppTheme.text, 0.10) : "transparent"
                border.width: parent.visualFocus ? 1 : 0
                border.color: AppTheme.pink
            }
            contentItem: PlayerIcon {
                name: model.passwordHidden ? "visibility" : "visibilityOff"
                color: parent.hovered ? AppTheme.text : AppTheme.mutedText
                width: 20
                height: 20
            }
        }
    }

    Rectangle {
        visible: model.errorText !== ""
        Layout.fillWidth: true
        implicitHeight: errorLabel.implicitHeight + 20
        radius: 12
        color: AppTheme.withAlpha(AppTheme.red, 0.12)
        border.color: AppTheme.withAlpha(AppTheme.red, 0.5)
        PlainText {
            id: errorLabel
            objectName: "form-error"
            anchors.fill: parent
            anchors.margins: 10
            text: "\u26A0 " + model.errorText
            color: AppTheme.red
            wrapMode: Text.Wrap
        }
    }

    Button {
        id: submit
        objectName: "add-source-submit"
        Layout.fillWidth: true
        implicitHeight: AppTheme.buttonHeight
        enabled: !model.busy
        onClicked: model.submit()
        contentItem: Item {
            // A turning arc in the button's text colour, so it shows on the
            // pink of the button (the style's own indicator does not).
            Canvas {
                id: spinner
                objectName: "add-source-spinner"
                anchors.centerIn: parent
                width: 22; height: 22
                visible: model.busy
                onPaint: {
                    var ctx = getContext("2d")
                    ctx.reset()
                    ctx.lineWidth = 2.5
                    ctx.lineCap = "round"
                    ctx.strokeStyle = AppTheme.onPink
                    ctx.beginPath()
                    ctx.arc(width / 2, height / 2, (width - 2.5) / 2, 0, Math.PI * 1.5)
                    ctx.stroke()
                }
                RotationAnimator on rotation {
                    running: spinner.visible
                    from: 0; to: 360
                    duration: 900
                    loops: Animation.Infinite
                }
            }
            PlainText {
                anchors.centerIn: parent
                visible: !model.busy
                text: L10n.m.addSourceSubmit
                color: AppTheme.onPink
                font.pixelSize: 15
                font.bold: true
            }
        }
        background: Rectangle {
            radius: AppTheme.buttonRadius
            color: submit.down ? Qt.darker(AppTheme.pink, 1.15) : AppTheme.pink
            opacity: submit.enabled ? 1 : 0.6
        }
    }

    // The load's progress while the source is tested, once it reports any.
    PlaylistProgressBlock {
        objectName: "add-source-progress"
        Layout.fillWidth: true
        Layout.topMargin: 4
        visible: model.busy && form.controller !== null && form.controller.hasProgress
        app: form.controller
    }
}

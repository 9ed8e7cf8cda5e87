import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// Every download with its state and actions, the default format (which may
// install or remove the conversion component) and the download folder. It
// follows the controller live: rows come and go and change one by one.
// Open it with open(); `conversion` is the ConversionFlowDialogs that asks
// before the component is installed.
Popup {
    id: dialog
    objectName: "downloads-dialog"
    property QtObject controller: null
    property Item conversion: null
    /// Short notices of the conversion flow go where the opener shows them.
    signal say(string text)

    parent: Overlay.overlay
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    readonly property real maxHeight: Math.min(640, (parent ? parent.height : 640) - 32)
    width: Math.min(620, (parent ? parent.width : 620) - 32)
    height: Math.min(maxHeight, column.implicitHeight)
    padding: 0
    Overlay.modal: Rectangle { color: "#99000000" }
    background: Rectangle {
        radius: AppTheme.dialogRadius
        color: Qt.rgba(AppTheme.dialogColor.r, AppTheme.dialogColor.g, AppTheme.dialogColor.b, 1)
        border.color: AppTheme.outline
    }
    onOpened: {
        if (controller) {
            controller.refreshEngine()
            if (controller.noteShown) controller.noteShown()
        }
        folderEditor.editing = false
        folderEditor.refused = false
        // Editing starts again from the folder in force.
        folderField.text = ""
    }
    Connections {
        target: L10n
        function onLanguageChanged() { if (dialog.controller) dialog.controller.relabel() }
    }

    // Chooses a format; the MP4 one only once the component is ready.
    function choose(format) {
        if (!controller) return
        if (format !== "mp4Compatible") { controller.setFormat(format); return }
        if (!conversion) return
        conversion.ensureConversionReady(dialog.contentItem, controller.component, function (ready) {
            if (ready && dialog.controller) dialog.controller.setFormat("mp4Compatible")
        })
    }

    contentItem: ColumnLayout {
        id: column
        spacing: 0
        // Header.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            Layout.topMargin: 16
            spacing: 8
            PlainText {
                objectName: "downloads-title"
                Layout.fillWidth: true
                text: L10n.m.downloadsTitle
                color: AppTheme.text
                font.pixelSize: 22
                font.weight: Font.ExtraBold
                elide: Text.ElideRight
            }
            ToolButton {
                objectName: "downloads-close"
                implicitWidth: 40
                implicitHeight: 40
                text: "\u2715"
                font.pixelSize: 16
                palette.buttonText: AppTheme.text
                background: Rectangle { radius: 20; color: parent.hovered ? AppTheme.raisedSurface : "transparent" }
                GuardedToolTip { text: L10n.m.commonClose }
                onClicked: dialog.close()
            }
        }
        // Format picker.
        ColumnLayout {
            objectName: "format-picker"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            Layout.topMargin: 4
            spacing: 2
            PlainText {
                text: L10n.m.downloadFormatTitle
                color: AppTheme.text
                font.pixelSize: 15
                font.weight: Font.ExtraBold
            }
            Repeater {
                model: [
                    { format: "original", key: "format-original", label: L10n.m.downloadFormatOriginal, hint: L10n.m.downloadFormatOriginalHint },
                    { format: "mp4Compatible", key: "format-mp4", label: L10n.m.downloadFormatMp4, hint: L10n.m.downloadFormatMp4Hint }
                ]
                delegate: ItemDelegate {
                    id: option
                    required property var modelData
                    readonly property bool current: dialog.controller !== null && dialog.controller.format === modelData.format
                    objectName: modelData.key
                    Layout.fillWidth: true
                    padding: 0
                    topPadding: 6
                    bottomPadding: 6
                    highlighted: current
                    background: Rectangle { radius: 10; color: option.hovered ? "#141838" : "transparent" }
                    contentItem: RowLayout {
                        spacing: 12
                        Rectangle {
                            objectName: option.modelData.key + "-radio"
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 2
                            width: 20
                            height: 20
                            radius: 10
                            color: "transparent"
                            border.width: 2
                            border.color: option.current ? AppTheme.pink : AppTheme.mutedText
                            Rectangle {
                                anchors.centerIn: parent
                                width: 10
                                height: 10
                                radius: 5
                                visible: option.current
                                color: AppTheme.pink
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            PlainText {
                                Layout.fillWidth: true
                                text: option.modelData.label
                                color: AppTheme.text
                                font.weight: Font.Bold
                                wrapMode: Text.Wrap
                            }
                            PlainText {
                                Layout.fillWidth: true
                                text: option.modelData.hint
                                color: AppTheme.mutedText
                                font.pixelSize: 12
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                    onClicked: dialog.choose(modelData.format)
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                PlainText {
                    objectName: "engine-status"
                    Layout.fillWidth: true
                    text: L10n.m.downloadEngineLabel + ": "
                          + (dialog.controller && dialog.controller.engineInstalled ? L10n.m.downloadEngineInstalled
                                                                                     : L10n.m.downloadEngineNotInstalled)
                    color: "#9EA2D0"
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
                ReaderButton {
                    objectName: "engine-remove"
                    visible: dialog.controller !== null && dialog.controller.engineInstalled
                    kind: "text"
                    text: L10n.m.downloadEngineRemove
                    onClicked: dialog.controller.removeEngine()
                }
            }
        }
        // The list, or the empty text.
        PlainText {
            objectName: "downloads-empty"
            visible: list.count === 0
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 16
            Layout.topMargin: 8 + 24
            Layout.bottomMargin: 24
            text: L10n.m.downloadsEmpty
            color: "#9EA2D0"
            wrapMode: Text.Wrap
        }
        ListView {
            id: list
            objectName: "downloads-list"
            visible: count > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 8
            Layout.leftMargin: 8
            Layout.preferredHeight: contentHeight
            Layout.minimumHeight: Math.min(contentHeight, 86)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: dialog.controller ? dialog.controller.records : null
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: DownloadRow {
                width: ListView.view.width
                controller: dialog.controller
            }
        }
        // The note on formats.
        PlainText {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 8
            text: L10n.m.downloadsFormatNote
            color: "#9EA2D0"
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        // Folder editor.
        ColumnLayout {
            id: folderEditor
            objectName: "folder-editor"
            property bool editing: false
            property bool refused: false
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 12
            Layout.bottomMargin: 16
            spacing: 4
            function save() {
                var accepted = dialog.controller.setFolder(folderField.text)
                if (!accepted) { refused = true; return }
                refused = false
                editing = false
                folderField.text = dialog.controller.folder
            }
            RowLayout {
                visible: !folderEditor.editing
                Layout.fillWidth: true
                spacing: 8
                PlainText {
                    objectName: "downloads-folder"
                    Layout.fillWidth: true
                    text: L10n.m.downloadsFolderLabel + ": " + (dialog.controller ? dialog.controller.folder : "")
                    color: "#9EA2D0"
                    font.pixelSize: 12
                    wrapMode: Text.WrapAnywhere
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                ReaderButton {
                    objectName: "downloads-folder-change"
                    kind: "text"
                    text: L10n.m.downloadsFolderChange
                    onClicked: {
                        if (folderField.text === "" && dialog.controller) folderField.text = dialog.controller.folder
                        folderEditor.editing = true
                        folderField.input.forceActiveFocus()
                    }
                }
            }
            ThemedTextField {
                id: folderField
                visible: folderEditor.editing
                Layout.fillWidth: true
                fieldName: "downloads-folder-field"
                label: L10n.m.downloadsFolderPrompt
                errorText: folderEditor.refused ? L10n.m.downloadsFolderInvalid : ""
                onAccepted: folderEditor.save()
            }
            PlainText {
                visible: folderEditor.editing
                Layout.fillWidth: true
                text: L10n.m.downloadsFolderOldNote
                color: "#9EA2D0"
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
            ReaderButton {
                objectName: "downloads-folder-save"
                visible: folderEditor.editing
                Layout.topMargin: 8
                Layout.alignment: Qt.AlignRight
                kind: "filled"
                text: L10n.m.downloadsFolderUse
                onClicked: folderEditor.save()
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// Dialog hosting the add-source form, at most 520 px wide; a tap outside
// closes it without saving. After a save it runs `saved` and closes itself
// unless another dialog lies on top of it.
Popup {
    id: dialog
    objectName: "add-source-dialog"
    required property AppController controller
    property bool editing: false
    property bool television: AppTheme.television
    signal saved()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(520, parent ? parent.width - 40 : 520)
    height: Math.min(column.implicitHeight + 48, parent ? parent.height - 48 : 640)
    padding: 24
    Overlay.modal: Rectangle { color: "#99000000" }
    // Typing starts in the form's first field (on TV the focus navigation
    // decides).
    onOpened: if (!dialog.television) form.focusFirstField()
    background: Rectangle {
        radius: AppTheme.dialogRadius
        color: AppTheme.dialogColor
        border.width: 1
        border.color: AppTheme.windowBorder
    }

    contentItem: Flickable {
        contentHeight: column.implicitHeight
        clip: true
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 12
            ReaderIconBadge {
                tone: ReaderTone.Brand
                diameter: dialog.television ? 44 : 56
                icon: dialog.editing ? "\u270E" : "+"
            }
            PlainText {
                Layout.fillWidth: true
                text: dialog.editing ? L10n.m.settingsEditPlaylist : L10n.m.settingsAddPlaylist
                color: AppTheme.text
                font.pixelSize: 24
                font.weight: Font.ExtraBold
            }
            AddSourceForm {
                id: form
                Layout.fillWidth: true
                controller: dialog.controller
                television: dialog.television
                onSavedSource: {
                    dialog.saved()
                    if (dialog.opened && !dialog.hasPopupAbove()) dialog.close()
                }
            }
        }
    }

    function hasPopupAbove() {
        var popups = Overlay.overlay ? Overlay.overlay.children : []
        for (var i = 0; i < popups.length; ++i) {
            var p = popups[i]
            if (p !== dialog.contentItem.parent && p.visible && p.z > dialog.z) return true
        }
        return false
    }
}

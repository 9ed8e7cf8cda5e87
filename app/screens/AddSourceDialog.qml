import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero
import Tavero.Tv

// Dialog hosting the add-source form, at most 520 px wide; a tap outside
// closes it without saving. After a save it runs `saved` and closes itself
// unless another dialog lies on top of it.
// Every opening gets a new form: empty to add a source, filled from the
// saved source to edit one (its key "edit-source-<id>"), so nothing typed
// before, nor another source's fields, carries over.
Popup {
    id: dialog
    objectName: "add-source-dialog"
    required property AppController controller
    // The saved source being edited; "" adds a new one.
    property string sourceId: ""
    readonly property bool editing: sourceId !== ""
    property bool television: AppMode.television
    signal saved()

    // Opens the dialog for a new source ("") or to edit the saved source
    // with that id.
    function openFor(id) {
        if (opened) close()
        sourceId = id || ""
        formHost.active = false
        formHost.active = true
        open()
    }
    // Plain open() adds a new source, also with a fresh form.
    onAboutToShow: if (!formHost.active) formHost.active = true
    // Closing while the source is still tested calls that off: a dialog
    // closed without saving leaves the saved sources as they were.
    onAboutToHide: {
        if (formHost.item && formHost.item.model.busy && controller) controller.cancelEdits()
    }
    // (Not when openFor has already opened it again.)
    onClosed: if (!visible) { formHost.active = false; sourceId = "" }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(520, parent ? parent.width - 40 : 520)
    height: Math.min(column.implicitHeight + 48, parent ? parent.height - 48 : 640)
    padding: 24
    Overlay.modal: Rectangle { color: "#99000000" }
    // Typing starts in the form's first field. On TV the focus moves into
    // the dialog once it is shown and again when its entrance is done.
    onOpened: {
        if (dialog.television) tvFocus.attempt()
        else if (formHost.item) formHost.item.focusFirstField()
    }
    background: Rectangle {
        radius: AppTheme.dialogRadius
        color: AppTheme.dialogColor
        border.width: 1
        border.color: AppTheme.windowBorder
    }

    // Outside TV mode the column scrolls when it does not fit; on TV it is
    // scaled down to fit instead (TvFit does nothing outside TV mode).
    contentItem: Flickable {
        contentHeight: fit.implicitHeight
        interactive: !dialog.television
        clip: true
        ScrollBar.vertical: ScrollBar { visible: !dialog.television }
        TvWindowFocus { id: tvFocus }
        TvFit {
          id: fit
          width: parent.width
          height: dialog.availableHeight
          alignment: Qt.AlignHCenter
          active: dialog.television
          ColumnLayout {
            id: column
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
            Loader {
                id: formHost
                objectName: dialog.editing ? "edit-source-" + dialog.sourceId : ""
                Layout.fillWidth: true
                active: false
                sourceComponent: AddSourceForm {
                    controller: dialog.controller
                    television: dialog.television
                    sourceId: dialog.sourceId
                    autofocus: dialog.television
                    onSavedSource: {
                        dialog.saved()
                        if (dialog.opened && !dialog.hasPopupAbove()) dialog.close()
                    }
                }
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

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero
import Tavero.Tv

// The confirmation and notice dialog of the application: a glass card with an
// optional tone badge, a title, the content and a wrapping row of actions.
// Callers put their content items as children and their buttons in
// `actions`; each action closes the dialog with the caller's own result.
Popup {
    id: dialog
    property string icon: ""
    property int tone: ReaderTone.Brand
    property string title: ""
    property int maxWidth: 460
    property bool television: AppMode.television
    property list<Item> actions
    default property alias content: contentColumn.data
    // On a TV, a dialog that sets this is scaled down (never up) to fit the
    // window's height instead of running off its bottom.
    property bool fitsTelevision: false

    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(maxWidth, (parent ? parent.width : maxWidth) - 2 * ReaderKit.edgeHorizontal(television))
    padding: 0
    background: Item {}
    Overlay.modal: Rectangle { color: "#99000000" }

    onOpened: {
        if (actions.length === 0) return
        var target = ReaderKit.focusFirstAction(tone, television) ? actions[0] : actions[actions.length - 1]
        target.forceActiveFocus()
    }

    contentItem: ReaderGlassCard {
        id: card
        solid: dialog.television
        padding: ReaderKit.cardPadding(dialog.television)
        implicitHeight: fit.implicitHeight + 2 * padding
        // On a TV the focus moves into the dialog once it is shown (when
        // its opening did not put it on an action already).
        TvWindowFocus { active: dialog.television && dialog.opened }
        TvFit {
          id: fit
          width: parent.width
          height: (dialog.parent ? dialog.parent.height : 720) - 2 * ReaderKit.edgeVertical(dialog.television)
                  - 2 * card.padding
          alignment: Qt.AlignHCenter
          active: dialog.television && dialog.fitsTelevision
        ColumnLayout {
            id: column
            spacing: 0
            ReaderIconBadge {
                visible: dialog.icon !== ""
                icon: dialog.icon
                tone: dialog.tone
                diameter: ReaderKit.badgeDiameter(dialog.television)
                Layout.alignment: Qt.AlignLeft
                Layout.bottomMargin: ReaderKit.gapAfterBadge(dialog.television)
            }
            PlainText {
                objectName: "reader-dialog-title"
                Layout.fillWidth: true
                text: dialog.title
                color: ReaderKit.primaryText
                font.pixelSize: 24
                font.weight: Font.ExtraBold
                wrapMode: Text.Wrap
            }
            ColumnLayout {
                id: contentColumn
                Layout.fillWidth: true
                Layout.topMargin: ReaderKit.gapAfterTitle(dialog.television)
                spacing: 8
            }
            Flow {
                id: actionRow
                visible: dialog.actions.length > 0
                Layout.fillWidth: true
                Layout.topMargin: ReaderKit.gapBeforeActions(dialog.television)
                layoutDirection: Qt.RightToLeft
                spacing: 10
                data: dialog.actions
            }
        }
        }
    }
}

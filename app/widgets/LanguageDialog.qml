import QtQuick
import QtQuick.Controls
import Tavero
import Tavero.Tv

// The language dialog: the title with a close button, a short description and
// the language picker. A choice closes it once stored; the application then
// shows the new language. Open it with open(); it centres on the window.
Popup {
    id: dialog

    property bool tvMode: AppMode.television

    objectName: "language-dialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    width: Math.min(dialog.tvMode ? 760 : 460, parent ? parent.width - 32 : 460)
    height: Math.min(640, implicitHeight, parent ? parent.height - 32 : 640)
    padding: dialog.tvMode ? 16 : 20
    contentHeight: content.implicitHeight

    // Every opening starts at the top of the list.
    onAboutToShow: scroller.contentY = 0
    // On TV the selected entry takes the focus once the dialog has opened.
    onOpened: if (dialog.tvMode) tvFocus.attempt()

    background: Rectangle {
        color: "#151826"
        radius: 20
        border.color: "#2b2f45"
    }

    Flickable {
        id: scroller
        objectName: "language-dialog-scroller"
        anchors.fill: parent
        contentHeight: content.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        TvWindowFocus { id: tvFocus; active: dialog.tvMode }
        // Shown whenever the list does not fit, so the last entries are found.
        ScrollBar.vertical: ScrollBar {
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        Column {
            id: content
            // Room for the scroll bar beside the entries when it is shown; the
            // bar sits on the left when the layout is mirrored.
            width: scroller.width - (scroller.contentHeight > scroller.height ? 12 : 0)
            x: content.LayoutMirroring.enabled ? scroller.width - width : 0

            Item {
                width: parent.width
                height: Math.max(titleText.implicitHeight, closeButton.implicitHeight)

                PlainText {
                    id: titleText
                    anchors { left: parent.left; right: closeButton.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    text: L10n.m.settingsLanguageTitle
                    elide: Text.ElideRight
                    color: "#e8eaf0"
                    font.pixelSize: 20
                    font.weight: Font.Bold
                }
                ToolButton {
                    id: closeButton
                    objectName: "language-dialog-close"
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    implicitWidth: 36
                    implicitHeight: 36
                    background: Rectangle {
                        radius: 18
                        color: closeButton.down ? "#33384f" : (closeButton.hovered || closeButton.visualFocus ? "#262a3d" : "transparent")
                    }
                    contentItem: PlainText {
                        text: "\u2715"
                        color: "#9EA2D0"
                        font.pixelSize: 16
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    Accessible.name: L10n.m.commonClose
                    GuardedToolTip {
                        text: L10n.m.commonClose
                    }
                    onClicked: dialog.close()
                }
            }

            PlainText {
                objectName: "language-dialog-description"
                width: parent.width
                topPadding: 4
                text: L10n.m.settingsLanguageDescription
                wrapMode: Text.Wrap
                color: "#9EA2D0"
                font.pixelSize: 13
            }

            Item { width: 1; height: dialog.tvMode ? 8 : 12 }

            LanguagePicker {
                objectName: "language-dialog-picker"
                width: parent.width
                tvMode: dialog.tvMode
                focusSelected: dialog.tvMode
                onChosen: dialog.close()
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero
import Tavero.Tv

// Typing a playlist with the phone: a QR code that the phone scans, the
// session's progress and the changes the phone made. The logic (sessions,
// phases, texts) is TvListsDialogState's; this holds the layout. The first
// opening starts a session; "New code" starts another after a failure or
// the end of one; closing stops it.
Popup {
    id: dialog
    objectName: "tv-lists-dialog"
    property var controller: null
    readonly property alias logic: logic
    readonly property color accent: "#FF5FC8"
    readonly property color muted: "#9EA2D0"
    property bool started: false

    parent: Overlay.overlay
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: Math.min(820, (parent ? parent.width : 820) - 64)
    height: Math.min(implicitHeight, (parent ? parent.height : implicitHeight) - 32)
    padding: 0
    background: Item {}
    Overlay.modal: Rectangle { color: "#99000000" }

    TvListsDialogState {
        id: logic
        controller: dialog.controller
        onFocusNewCodeRequested: focusLater.restart()
    }
    // After the next frame: the button appears with the terminal phase.
    Timer {
        id: focusLater
        interval: 0
        onTriggered: if (dialog.opened && newCode.visible) newCode.forceActiveFocus()
    }

    onOpened: {
        if (!started) {
            started = true
            logic.start()
        }
        if (logic.terminal) newCode.forceActiveFocus()
        else closeButton.forceActiveFocus()
    }
    onClosed: logic.stop()

    contentItem: ReaderGlassCard {
        id: card
        solid: true
        padding: 24
        implicitHeight: fit.implicitHeight + 2 * padding

        TvWindowFocus {}

        TvFit {
            id: fit
            width: card.width - 2 * card.padding
            // The room the window leaves (not the dialog's own height, which
            // follows from this one).
            height: Math.max(0, (dialog.parent ? dialog.parent.height : 720) - 32 - 2 * card.padding)
            alignment: Qt.AlignHCenter

            RowLayout {
                spacing: 28

                Item {
                    objectName: "tv-lists-code-box"
                    Layout.preferredWidth: 236
                    Layout.preferredHeight: 236
                    Layout.alignment: Qt.AlignTop
                    QrCodeView {
                        objectName: "tv-lists-qr"
                        anchors.fill: parent
                        visible: logic.phase === TvListsDialogState.Waiting && logic.qrUrl !== ""
                        data: visible ? logic.qrUrl : ""
                        Accessible.role: Accessible.Graphic
                    }
                    Text {
                        objectName: "tv-lists-icon"
                        anchors.centerIn: parent
                        visible: !(logic.phase === TvListsDialogState.Waiting && logic.qrUrl !== "")
                        text: logic.phase === TvListsDialogState.Connected ? "\u260E" : "\u25A6"
                        font.pixelSize: 96
                        color: logic.terminal ? dialog.muted : dialog.accent
                        Accessible.ignored: true
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 10
                    PlainText {
                        objectName: "tv-lists-title"
                        Layout.fillWidth: true
                        text: L10n.m.tvListsTitle
                        color: ReaderKit.primaryText
                        font.pixelSize: 24
                        font.weight: Font.ExtraBold
                        wrapMode: Text.Wrap
                    }
                    PlainText {
                        Layout.fillWidth: true
                        text: L10n.m.tvListsScan
                        color: ReaderKit.primaryText
                        font.pixelSize: 16
                        wrapMode: Text.Wrap
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        LockGlyph {
                            size: 18
                            color: dialog.muted
                            Layout.alignment: Qt.AlignTop
                        }
                        PlainText {
                            Layout.fillWidth: true
                            text: L10n.m.tvListsPrivacy
                            color: dialog.muted
                            font.pixelSize: 14
                            wrapMode: Text.Wrap
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 52
                        PlainText {
                            objectName: "tv-lists-status"
                            width: parent.width
                            text: logic.statusText
                            color: logic.terminal ? dialog.muted : dialog.accent
                            font.pixelSize: 17
                            font.weight: Font.Bold
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 52
                        PlainText {
                            objectName: "tv-lists-note"
                            width: parent.width
                            text: logic.noteText
                            color: ReaderKit.primaryText
                            font.pixelSize: 15
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 12
                        ReaderButton {
                            id: newCode
                            objectName: "tv-lists-new-code"
                            visible: logic.terminal
                            kind: "filled"
                            text: L10n.m.tvListsNewCode
                            onClicked: logic.start()
                        }
                        ReaderButton {
                            id: closeButton
                            objectName: "tv-lists-close"
                            kind: "outlined"
                            text: L10n.m.commonClose
                            onClicked: dialog.close()
                        }
                    }
                }
            }
        }
    }
}

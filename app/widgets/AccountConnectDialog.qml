import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero
import Tavero.Tv

// TV mode's sign-in: a connect code and its link as a QR code for a phone,
// polled until the phone approves, declines or the code expires (the flow
// object in C++ does the polling and the count-down). `finished(result)`
// gives "connected", "typeEmail" or "closed".
Popup {
    id: dialog
    objectName: "account-tv-dialog"
    property QtObject flow: null
    signal finished(string result)
    function openWith(accountController) {
        flow = accountController.createConnect()
        flow.connected.connect(function() { dialog.finishWith("connected") })
        flow.closeRequested.connect(function() { dialog.finishWith("closed") })
        open()
    }
    // Ends the panel once, however it closes (a button, the phone, Escape):
    // the flow goes with it, so no poll runs while the panel is not shown.
    function finishWith(result) {
        if (!flow) return
        const ended = flow
        flow = null
        close()
        ended.destroy()
        finished(result)
    }
    onClosed: finishWith("closed")
    readonly property string phase: flow ? flow.phase : "loading"
    parent: Overlay.overlay
    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: (parent ? parent.width : 900) - 64
    padding: 20
    background: ReaderGlassCard { solid: true }
    Overlay.modal: Rectangle { color: "#99000000" }
    // The focus moves into the panel once it is shown and again when its
    // entrance is done.
    onOpened: tvFocus.attempt()

    // Scaled down (never up) to fit the window's height rather than run off
    // its bottom.
    contentItem: Item {
        implicitHeight: fit.implicitHeight
        TvWindowFocus { id: tvFocus; active: dialog.opened }
        TvFit {
            id: fit
            width: parent.width
            height: (dialog.parent ? dialog.parent.height : 720) - 32 - dialog.topPadding - dialog.bottomPadding
            alignment: Qt.AlignHCenter
            ColumnLayout {
                objectName: "account-connect-panel"
                spacing: 16
                PlainText { text: L10n.m.readerConnectTitle; color: ReaderKit.primaryText; font.pixelSize: 22; font.weight: Font.ExtraBold }
                RowLayout {
                    spacing: 24
                    Item {
                        width: 196; height: 196
                        QrCodeView {
                            objectName: "account-tv-qr"
                            anchors.fill: parent
                            visible: dialog.phase === "waiting"
                            data: dialog.flow ? dialog.flow.url : ""
                        }
                        BusyIndicator { anchors.centerIn: parent; running: dialog.phase === "loading"; visible: running }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        PlainText { Layout.fillWidth: true; text: "1  " + L10n.m.readerConnectScan; color: ReaderKit.primaryText; wrapMode: Text.Wrap }
                        PlainText { Layout.fillWidth: true; text: "2  " + L10n.m.readerConnectUrl(dialog.flow ? dialog.flow.displayUrl : ""); color: ReaderKit.primaryText; wrapMode: Text.Wrap }
                        PlainText { Layout.fillWidth: true; text: "3  " + L10n.m.readerConnectCode; color: ReaderKit.primaryText; wrapMode: Text.Wrap }
                        PlainText { visible: dialog.phase === "waiting"; text: L10n.m.accountTvCode; color: ReaderKit.mutedText; font.pixelSize: 12 }
                        Rectangle {
                            visible: dialog.phase === "waiting"
                            implicitWidth: codeText.implicitWidth + 32
                            implicitHeight: codeText.implicitHeight + 16
                            radius: 14
                            color: "#40000000"
                            border.color: "#B3FF5FC8"
                            border.width: 2
                            PlainText {
                                id: codeText
                                objectName: "account-tv-code"
                                anchors.centerIn: parent
                                text: dialog.flow ? dialog.flow.code : ""
                                color: ReaderKit.primaryText
                                font.family: "DejaVu Sans Mono"
                                font.pixelSize: 28
                                font.weight: Font.ExtraBold
                                font.letterSpacing: 4
                            }
                        }
                        PlainText {
                            objectName: "account-tv-countdown"
                            visible: dialog.phase === "waiting"
                            text: L10n.m.accountTvExpiresIn(dialog.flow ? dialog.flow.countdown : "")
                            color: ReaderKit.mutedText
                            font.pixelSize: 12
                        }
                        ReaderNotice {
                            visible: dialog.phase === "expired" || dialog.phase === "denied" || dialog.phase === "error"
                            Layout.fillWidth: true
                            tone: ReaderTone.Warning
                            textObjectName: "account-tv-notice"
                            text: dialog.phase === "denied" ? L10n.m.accountTvDenied
                                  : dialog.phase === "expired" ? L10n.m.accountTvExpired
                                  : dialog.flow && dialog.flow.errorKey !== "" ? L10n.m[dialog.flow.errorKey] : L10n.m.accountErrorGeneric
                        }
                    }
                }
                RowLayout {
                    Layout.alignment: Qt.AlignRight
                    spacing: 10
                    ReaderButton {
                        objectName: "account-tv-new-code"
                        visible: dialog.phase === "expired" || dialog.phase === "denied" || dialog.phase === "error"
                        kind: "filled"
                        text: L10n.m.accountTvNewCode
                        onClicked: dialog.flow.newCode()
                    }
                    ReaderButton {
                        objectName: "account-tv-type-email"
                        kind: "outlined"
                        text: L10n.m.readerUseRemote
                        onClicked: dialog.finishWith("typeEmail")
                    }
                    ReaderButton {
                        objectName: "account-tv-close"
                        kind: "text"
                        text: L10n.m.accountTvBack
                        onClicked: dialog.finishWith("closed")
                    }
                }
            }
        }
    }
}

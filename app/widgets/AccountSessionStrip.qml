import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// One line on the welcome screen while this device is signed in: who is
// signed in (the masked address until the account is loaded, then the full
// one) and a sign-out button with its confirmation. Takes no space signed out.
Rectangle {
    id: strip
    property QtObject account: null
    readonly property bool shown: account !== null && account.signedIn
    objectName: "session-strip"
    visible: shown
    implicitHeight: shown ? row.implicitHeight + 16 : 0
    implicitWidth: row.implicitWidth + 24
    radius: 14
    color: "#40000000"
    border.color: "#24FFFFFF"

    RowLayout {
        id: row
        anchors { fill: parent; leftMargin: 12; rightMargin: 8; topMargin: 8; bottomMargin: 8 }
        spacing: 10
        PlainText { text: "\u263A"; color: AppTheme.pink; font.pixelSize: 20 }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Accessible.role: Accessible.StaticText
            Accessible.name: L10n.m.accountSignedInAs(strip.account ? strip.account.email : "")
            PlainText {
                Layout.fillWidth: true
                text: L10n.m.accountSignedInLabel
                color: ReaderKit.mutedText
                font.pixelSize: 12
                elide: Text.ElideRight
            }
            PlainText {
                objectName: "session-strip-email"
                Layout.fillWidth: true
                text: strip.account ? strip.account.email : ""
                color: ReaderKit.primaryText
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
        }
        ReaderButton {
            objectName: "session-strip-sign-out"
            kind: "text"
            text: "\u238B " + L10n.m.accountLogout
            onClicked: confirm.ask(L10n.m.accountLogoutTitle, L10n.m.readerLogoutBody, L10n.m.accountLogout,
                                   function() { strip.account.signOut(true) })
        }
    }
    AccountConfirmDialog { id: confirm; parent: Overlay.overlay }
    Connections {
        target: strip.account
        function onSignOutFinished(errorKey) { if (confirm.opened) confirm.finish(errorKey) }
    }
}

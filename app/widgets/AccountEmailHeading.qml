import QtQuick
import QtQuick.Layouts
import Tavero

// Who is signed in, fitted to the width the heading is given: the whole
// "Signed in as" line when it fits; else that label over the e-mail; and
// when the e-mail alone is too wide, the e-mail split after its "@" into two
// lines. The layout is decided in C++ (AccountEmailHeadingModel); every line
// is one line cut with an ellipsis, and a screen reader hears the whole line.
ColumnLayout {
    id: heading
    property string email: ""
    property font headingFont: Qt.font({ pixelSize: 18, weight: Font.ExtraBold })
    property color color: ReaderKit.primaryText
    readonly property string layoutMode: decision.layout
    spacing: 0
    Accessible.role: Accessible.StaticText
    Accessible.name: decision.fullLine

    AccountEmailHeadingModel {
        id: decision
        email: heading.email
        fullLine: L10n.m.accountSignedInAs(heading.email)
        font: heading.headingFont
        availableWidth: heading.width
    }

    PlainText {
        visible: decision.layout === "line"
        Layout.fillWidth: true
        text: decision.fullLine
        color: heading.color
        font: heading.headingFont
        elide: Text.ElideRight
        Accessible.ignored: true
    }
    PlainText {
        visible: decision.layout !== "line"
        Layout.fillWidth: true
        text: L10n.m.accountSignedInLabel
        color: ReaderKit.mutedText
        font.pixelSize: 13
        elide: Text.ElideRight
        Accessible.ignored: true
    }
    PlainText {
        objectName: "account-email-line"
        visible: decision.layout === "column"
        Layout.fillWidth: true
        text: heading.email
        color: heading.color
        font: heading.headingFont
        elide: Text.ElideRight
        Accessible.ignored: true
    }
    PlainText {
        objectName: "account-email-local"
        visible: decision.layout === "split"
        Layout.fillWidth: true
        // The "@" ends the line: a left-to-right mark after it keeps it
        // there in a right-to-left layout (else it jumps to the line's start).
        text: decision.localPart + "\u200E"
        color: heading.color
        font: heading.headingFont
        elide: Text.ElideRight
        Accessible.ignored: true
    }
    PlainText {
        objectName: "account-email-domain"
        visible: decision.layout === "split"
        Layout.fillWidth: true
        text: decision.domainPart
        color: heading.color
        font: heading.headingFont
        elide: Text.ElideRight
        Accessible.ignored: true
    }
}

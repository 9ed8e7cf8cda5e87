import QtQuick
import QtQuick.Controls
import Tavero

// Button of the dialog kit: filled (pink), outlined (hairline border) or
// text; radius 14, bold 15 px label, a 3 px white ring while focused. An
// outlined button of a tone other than the brand's (the account's delete
// button) takes the tone's colour for its label and, at 60 %, its outline.
Button {
    id: button
    property string kind: "filled"  // "filled", "outlined" or "text"
    property int tone: ReaderTone.Brand
    readonly property color accent: ReaderKit.accent(tone)
    readonly property bool tonedOutline: kind === "outlined" && tone !== ReaderTone.Brand
    implicitHeight: kind === "text" ? 44 : 52
    leftPadding: 20
    rightPadding: 20
    font.pixelSize: 15
    font.weight: Font.ExtraBold
    contentItem: Text {
        text: button.text
        font: button.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: button.kind === "filled" ? (button.tone === ReaderTone.Brand ? AppTheme.onPink : AppTheme.black)
              : (button.kind === "text" || button.tonedOutline ? button.accent : ReaderKit.primaryText)
        opacity: button.enabled ? 1.0 : 0.5
    }
    background: Rectangle {
        radius: 14
        color: button.kind === "filled"
               ? (button.down ? Qt.darker(button.accent, 1.15) : button.accent)
               : (button.hovered ? "#14FFFFFF" : "transparent")
        opacity: button.enabled ? 1.0 : 0.5
        border.width: button.activeFocus ? 3 : (button.kind === "outlined" ? 1.5 : 0)
        border.color: button.activeFocus ? "white"
                      : (button.tonedOutline ? Qt.rgba(button.accent.r, button.accent.g, button.accent.b, 0.6) : ReaderKit.hairline)
        // TV: the focused state's overlay (pink 18 %).
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            visible: button.activeFocus && AppMode.television
            color: AppTheme.focusedOverlay
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// This installation's device ID for support: the label, the ID in a large
// monospace face (scaled down to fit, never up) with a copy button, a
// warning when the ID is not derived from the machine, and an optional
// caption. After a copy the button shows a check for 2 s of quiet.
Rectangle {
    id: card
    objectName: "device-id-card"
    property string deviceId: ""
    property bool stable: true
    property string caption: ""
    property bool copied: false
    readonly property int inset: AppTheme.television ? 12 : 16
    implicitHeight: column.implicitHeight + 2 * inset
    radius: AppTheme.cardRadius
    color: AppTheme.surface
    border.color: AppTheme.outline

    Timer { id: copiedTimer; interval: 2000; onTriggered: card.copied = false }
    // A text edit only to reach the clipboard.
    TextEdit { id: clipboardBridge; visible: false }
    function copy() {
        clipboardBridge.text = card.deviceId
        clipboardBridge.selectAll()
        clipboardBridge.copy()
        card.copied = true
        copiedTimer.restart()
    }

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: card.inset }
        spacing: 6
        RowLayout {
            spacing: 8
            PlainText {
                text: "\u2B21"
                color: AppTheme.pink
                font.pixelSize: 16
            }
            PlainText {
                Layout.fillWidth: true
                text: L10n.m.licenseDeviceIdLabel
                color: AppTheme.mutedText
                font.pixelSize: 12
                font.weight: Font.Bold
                font.letterSpacing: 1.2
                elide: Text.ElideRight
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item {
                Layout.fillWidth: true
                implicitHeight: idText.implicitHeight
                clip: true
                // Left to right even in Arabic: the ID is a code.
                Text {
                    id: idText
                    objectName: "device-id"
                    readonly property real fit: implicitWidth > 0 ? Math.min(1, parent.width / implicitWidth) : 1
                    text: card.deviceId
                    color: AppTheme.text
                    font.family: "DejaVu Sans Mono"
                    font.pixelSize: 24
                    font.weight: Font.Bold
                    font.letterSpacing: 1.5
                    LayoutMirroring.enabled: false
                    transformOrigin: Item.Left
                    scale: fit
                }
            }
            ToolButton {
                objectName: "device-id-copy"
                implicitWidth: 40
                implicitHeight: 40
                text: card.copied ? "\u2713" : "\u2750"
                font.pixelSize: 20
                palette.buttonText: card.copied ? AppTheme.green : AppTheme.text
                background: Rectangle { radius: 8; color: parent.hovered ? AppTheme.raisedSurface : "transparent" }
                GuardedToolTip { text: card.copied ? L10n.m.licenseDeviceIdCopied : L10n.m.licenseDeviceIdCopy }
                onClicked: card.copy()
            }
        }
        RowLayout {
            objectName: "unstable-id-warning"
            visible: !card.stable
            Layout.fillWidth: true
            spacing: 8
            PlainText {
                Layout.alignment: Qt.AlignTop
                text: "\u26A0"
                color: AppTheme.amber
                font.pixelSize: 16
            }
            PlainText {
                Layout.fillWidth: true
                text: L10n.m.licenseDeviceIdUnstable
                color: AppTheme.amber
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
        }
        PlainText {
            visible: card.caption !== ""
            Layout.fillWidth: true
            text: card.caption
            color: AppTheme.mutedText
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }
}

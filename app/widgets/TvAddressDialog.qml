import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The TV form of a link to the product's site: a TV opens no web pages, so
// the address is shown as a QR code and as text to type on another device.
// show(title, uri) opens it; `done` is emitted when it closes.
ReaderAlertDialog {
    id: dialog
    objectName: "tv-address-dialog"
    property string uri: ""
    signal done()

    function show(linkTitle, address) {
        title = linkTitle
        uri = address
        open()
    }

    parent: Overlay.overlay
    tone: ReaderTone.Info
    icon: "\u25A6"
    maxWidth: 720
    onClosed: done()

    TvFitWidth {
        Layout.fillWidth: true
        contentWidth: 640
        RowLayout {
            spacing: 28
            QrCodeView {
                objectName: "tv-address-qr"
                Layout.preferredWidth: 176
                Layout.preferredHeight: 176
                Layout.alignment: Qt.AlignTop
                data: dialog.uri
                Accessible.role: Accessible.Graphic
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 16
                PlainText {
                    Layout.fillWidth: true
                    text: L10n.m.tvAddressBody
                    color: ReaderKit.mutedText
                    wrapMode: Text.Wrap
                    font.pixelSize: 16
                }
                Text {
                    objectName: "tv-address"
                    Layout.fillWidth: true
                    text: SiteLinks.tvAddressOf(dialog.uri)
                    color: AppTheme.purple
                    font.pixelSize: 26
                    font.weight: Font.ExtraBold
                    // An address reads left to right in every language; it
                    // shrinks to the column's width and never wraps.
                    LayoutMirroring.enabled: false
                    horizontalAlignment: Text.AlignLeft
                    textFormat: Text.PlainText
                    wrapMode: Text.NoWrap
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 10
                    elide: Text.ElideNone
                }
            }
        }
    }

    actions: [
        ReaderButton {
            objectName: "tv-address-close"
            kind: "filled"
            tone: ReaderTone.Info
            text: L10n.m.commonClose
            onClicked: dialog.close()
        }
    ]
}

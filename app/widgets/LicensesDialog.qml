import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The open-source licences of the libraries the player links with: one row
// per library with the licence its Debian binary is under; choosing a row
// shows its full copyright text and licence texts.
Popup {
    id: page
    property string versionLabel: ""
    property int current: -1

    parent: Overlay.overlay
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: Math.min(900, (parent ? parent.width : 900) - 32)
    height: (parent ? parent.height : 700) - 32
    padding: 0
    Overlay.modal: Rectangle { color: "#99000000" }
    background: Rectangle {
        radius: AppTheme.dialogRadius
        color: Qt.rgba(AppTheme.dialogColor.r, AppTheme.dialogColor.g, AppTheme.dialogColor.b, 1)
        border.color: AppTheme.outline
    }
    onOpened: current = -1

    LicenseCatalog { id: catalog }

    contentItem: ColumnLayout {
        objectName: "licenses-page"
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 12
            ToolButton {
                objectName: "licenses-back"
                visible: page.current >= 0
                implicitWidth: 40
                implicitHeight: 40
                text: LayoutMirroring.enabled ? "\u2192" : "\u2190"
                font.pixelSize: 18
                palette.buttonText: AppTheme.text
                background: Rectangle { radius: 20; color: parent.hovered ? AppTheme.raisedSurface : "transparent" }
                onClicked: page.current = -1
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                PlainText {
                    Layout.fillWidth: true
                    text: page.current >= 0 ? catalog.entries[page.current].package : L10n.m.settingsOpenSourceLicenses
                    color: AppTheme.text
                    font.pixelSize: 20
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                }
                PlainText {
                    Layout.fillWidth: true
                    text: page.current >= 0 ? catalog.entries[page.current].soname + " · " + catalog.entries[page.current].licence
                                            : ("Tavero.TV " + page.versionLabel).trim()
                    color: AppTheme.mutedText
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
            }
            ToolButton {
                objectName: "licenses-close"
                implicitWidth: 40
                implicitHeight: 40
                text: "\u2715"
                font.pixelSize: 16
                palette.buttonText: AppTheme.text
                background: Rectangle { radius: 20; color: parent.hovered ? AppTheme.raisedSurface : "transparent"; border.color: AppTheme.outline }
                GuardedToolTip { text: L10n.m.commonClose }
                onClicked: page.close()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppTheme.outline }

        ListView {
            id: list
            visible: page.current < 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: catalog.entries
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                id: row
                required property var modelData
                required property int index
                objectName: "license-" + modelData.package
                width: list.width
                height: 52
                background: Rectangle { color: row.hovered ? AppTheme.raisedSurface : "transparent" }
                contentItem: RowLayout {
                    spacing: 12
                    PlainText {
                        id: packageName
                        Layout.fillWidth: true
                        // The package shows whole; a long licence gives way.
                        Layout.minimumWidth: Math.min(implicitWidth, row.availableWidth / 2)
                        text: row.modelData.package
                        color: AppTheme.text
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                    PlainText {
                        // What the package leaves, over two lines at most.
                        Layout.maximumWidth: Math.max(0, row.availableWidth - packageName.Layout.minimumWidth - parent.spacing)
                        text: row.modelData.licence
                        color: AppTheme.pink
                        font.pixelSize: 13
                        horizontalAlignment: Text.AlignRight
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
                onClicked: page.current = index
            }
        }
        ScrollView {
            visible: page.current >= 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            TextArea {
                objectName: "license-text"
                readOnly: true
                wrapMode: Text.Wrap
                text: page.current >= 0 ? catalog.text(page.current) : ""
                color: AppTheme.text
                font.family: "DejaVu Sans Mono"
                font.pixelSize: 12
                background: Item {}
                LayoutMirroring.enabled: false
                horizontalAlignment: Text.AlignLeft
            }
        }
    }
}

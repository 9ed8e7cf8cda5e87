import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The gallery's header bar: the logo (with the product's name when wide),
// or a back button while a page is open; the title of what the body shows
// when wide; then the playlist picker, the reload button, the parental lock
// (when a PIN is set), the search button (narrow windows) and the settings.
// 48 px high when narrow, 52 otherwise (GalleryChrome.header).
Rectangle {
    id: header
    property QtObject app: null
    property QtObject parental: null
    property string title: ""
    property bool narrow: false
    property bool showBack: false
    property bool showSearch: false
    signal back()
    signal search()
    signal lockToggled()
    signal settingsRequested()
    signal addSourceRequested()
    readonly property var layout: GalleryChrome.header(narrow, showBack)
    objectName: "gallery-header"
    implicitHeight: layout.height
    color: AppTheme.ground

    component HeaderButton: ToolButton {
        implicitWidth: 40
        implicitHeight: 40
        font.pixelSize: 20
        palette.buttonText: AppTheme.text
        background: Rectangle { radius: 8; color: parent.hovered ? "#1F2457" : "transparent" }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        spacing: 0
        BrandMark {
            objectName: "gallery-brand"
            visible: !header.showBack
            size: header.layout.logoSize
            showText: header.layout.displayName
        }
        HeaderButton {
            objectName: "gallery-back"
            visible: header.showBack
            // The arrow points the way back in either direction.
            text: LayoutMirroring.enabled ? "\u2192" : "\u2190"
            GuardedToolTip { text: L10n.m.galleryBackTooltip }
            onClicked: header.back()
        }
        Item { Layout.preferredWidth: 10 }
        PlainText {
            objectName: "gallery-header-dot"
            visible: header.layout.dot
            text: "\u00B7"
            color: AppTheme.mutedText
            font.pointSize: 22
            rightPadding: 10
        }
        PlainText {
            objectName: "gallery-header-title"
            visible: header.layout.title
            Layout.fillWidth: true
            text: header.title
            color: AppTheme.text
            font.pixelSize: 22
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Item { visible: !header.layout.title; Layout.fillWidth: true }
        SourcePicker {
            app: header.app
            compact: header.layout.compactPicker
            onAddSourceRequested: header.addSourceRequested()
        }
        Item { Layout.preferredWidth: 4 }
        GalleryReloadButton { app: header.app }
        HeaderButton {
            objectName: "parental-lock"
            visible: header.parental !== null && header.parental.enabled
            contentItem: Item {
                LockGlyph {
                    anchors.centerIn: parent
                    size: 18
                    opacity: header.parental && header.parental.locked ? 1 : 0.45
                    color: AppTheme.text
                    holeColor: AppTheme.ground
                }
            }
            GuardedToolTip {
                text: header.parental && header.parental.locked ? L10n.m.homeUnlockAdultTooltip
                                                                : L10n.m.homeLockAdultTooltip
            }
            onClicked: header.lockToggled()
        }
        HeaderButton {
            objectName: "header-search"
            visible: header.showSearch
            contentItem: Item {
                GalleryIcon { anchors.centerIn: parent; width: 22; height: 22; name: "search"; color: AppTheme.text }
            }
            GuardedToolTip { text: L10n.m.gallerySearch }
            onClicked: header.search()
        }
        HeaderButton {
            objectName: "settings-button"
            text: "\u2699"
            GuardedToolTip { text: L10n.m.homeSettingsTooltip }
            onClicked: header.settingsRequested()
        }
        Item { Layout.preferredWidth: 8 }
    }
}

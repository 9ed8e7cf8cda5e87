import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The first line of the home: brand, the three tabs, the playlist picker
// and the actions (reload, downloads, parental lock, settings). One row in TV mode and
// from 1200 px up: the brand (its name only where its area is 430 px or
// more), the tabs in the middle, the actions at the end. Below, two lines:
// the brand (wide home), the menu button (narrow home with a category
// drawer) or a small gap, then the actions; under them the tabs, centred on
// a wide home and stretched over the whole width on a narrow one. The
// thresholds come from HomeLayout.
Rectangle {
    id: bar
    objectName: "home-top-bar"
    required property AppController app
    required property ParentalController parental
    // The download queue; null: no downloads button.
    property QtObject downloads: null
    property int tab: 0
    property bool wide: true
    property bool showMenu: false
    readonly property bool oneRow: HomeLayout.topBarOneRow(width, AppMode.television)
    readonly property bool pickerCompact: HomeLayout.pickerCompact(width)
    signal tabChosen(int tab)
    signal menuRequested()
    signal addSourceRequested()
    signal lockToggled()
    signal settingsRequested()
    signal downloadsRequested()
    color: AppTheme.ground
    implicitHeight: oneRow ? 64 : 108

    // The tabs as one segmented control: fixed segments, or segments that
    // share the given width when `stretch` is set. A label too long for its
    // segment is scaled down, never wrapped.
    component TabStrip: RowLayout {
        id: strip
        property bool stretch: false
        spacing: 4
        Repeater {
            model: [L10n.m.homeTabLive, L10n.m.homeTabMovies, L10n.m.homeTabSeries]
            delegate: Button {
                id: segment
                required property int index
                required property string modelData
                readonly property bool current: bar.tab === index
                objectName: "tab-" + ["live", "movies", "series"][index]
                Layout.fillWidth: strip.stretch
                Layout.preferredWidth: strip.stretch ? 1 : 128
                Layout.preferredHeight: 38
                text: modelData
                font.pixelSize: 14
                font.weight: current ? Font.Bold : Font.Normal
                contentItem: PlainText {
                    text: segment.text
                    font: segment.font
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 9
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: segment.current ? AppTheme.onPink : AppTheme.text
                }
                background: Rectangle {
                    radius: 19
                    color: segment.current ? AppTheme.pink : (segment.hovered ? "#1F2457" : AppTheme.surface)
                }
                onClicked: bar.tabChosen(index)
            }
        }
    }

    component BarButton: ToolButton {
        implicitWidth: 40
        implicitHeight: 40
        font.pixelSize: 20
        palette.buttonText: AppTheme.text
        background: Rectangle { radius: 8; color: parent.hovered ? "#1F2457" : "transparent" }
    }

    component Actions: Row {
        spacing: 4
        SourcePicker {
            app: bar.app
            compact: bar.pickerCompact
            onAddSourceRequested: bar.addSourceRequested()
        }
        BarButton {
            objectName: "reload-button"
            text: "\u27F3"
            enabled: bar.app !== null && bar.app.selectedId !== ""
            GuardedToolTip { text: L10n.m.homeReloadTooltip }
            onClicked: bar.app.reload()
        }
        BarButton {
            objectName: "downloads-button"
            visible: bar.downloads !== null
            text: "\u2B07"
            GuardedToolTip { text: L10n.m.homeDownloadsTooltip }
            onClicked: bar.downloadsRequested()
            // The running downloads.
            Rectangle {
                objectName: "downloads-badge"
                readonly property int count: bar.downloads ? bar.downloads.activeCount : 0
                visible: count > 0
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.rightMargin: 1
                anchors.topMargin: 1
                width: Math.max(16, badgeText.implicitWidth + 8)
                height: 16
                radius: 8
                color: AppTheme.pink
                PlainText {
                    id: badgeText
                    objectName: "downloads-badge-text"
                    anchors.centerIn: parent
                    text: String(parent.count)
                    color: AppTheme.onPink
                    font.pixelSize: 10
                    font.weight: Font.Bold
                }
            }
        }
        BarButton {
            objectName: "parental-lock"
            visible: bar.parental !== null && bar.parental.enabled
            contentItem: Item {
                LockGlyph {
                    anchors.centerIn: parent
                    size: 18
                    // Open: the same lock, faded.
                    opacity: bar.parental && bar.parental.locked ? 1 : 0.45
                    color: AppTheme.text
                    holeColor: AppTheme.ground
                }
            }
            GuardedToolTip {
                text: bar.parental && bar.parental.locked ? L10n.m.homeUnlockAdultTooltip : L10n.m.homeLockAdultTooltip
            }
            onClicked: bar.lockToggled()
        }
        BarButton {
            objectName: "settings-button"
            text: "\u2699"
            GuardedToolTip { text: L10n.m.homeSettingsTooltip }
            onClicked: bar.settingsRequested()
        }
    }

    // One row: brand, tabs in the middle, actions at the end. The two side
    // areas share what the tabs leave.
    RowLayout {
        id: oneRowLayout
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        visible: bar.oneRow
        spacing: 12
        Item {
            id: brandArea
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            BrandMark {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                size: 38
                showText: HomeLayout.brandNameShown(brandArea.width)
            }
        }
        TabStrip {
            objectName: "home-tabs-row"
            readonly property real given: HomeLayout.oneRowTabsWidth(oneRowLayout.width, rowActions.width,
                                                                    oneRowLayout.spacing)
            stretch: true
            // Its segments fill it; it fills nothing itself.
            Layout.fillWidth: false
            Layout.preferredWidth: given
            Layout.maximumWidth: given
        }
        Item {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            Actions {
                id: rowActions
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    // Two lines.
    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 6
        anchors.bottomMargin: 8
        visible: !bar.oneRow
        spacing: 6
        // Anchored rather than laid out, so the actions follow the
        // picker's width when it folds to its icon.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            BrandMark {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                visible: bar.wide
                size: 38
            }
            BarButton {
                objectName: "menu-button"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                visible: !bar.wide && bar.showMenu
                text: "\u2630"
                GuardedToolTip { text: L10n.m.homeCategoriesMenuTooltip }
                onClicked: bar.menuRequested()
            }
            Actions {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        TabStrip {
            objectName: "home-tabs-lines"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: !bar.wide
            stretch: !bar.wide
        }
    }
}

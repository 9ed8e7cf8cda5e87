import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The first line of the home: brand, the three tabs, the playlist picker
// and the actions (reload, parental lock, settings). One row from 1200 px
// up, else two lines with the tabs on the second; below 900 px the menu
// button opens the category drawer.
Rectangle {
    id: bar
    objectName: "home-top-bar"
    required property AppController app
    required property ParentalController parental
    property int tab: 0
    property bool wide: true
    property bool showMenu: false
    readonly property bool oneRow: AppTheme.television || width >= 1200
    signal tabChosen(int tab)
    signal menuRequested()
    signal addSourceRequested()
    signal lockToggled()
    color: AppTheme.ground
    implicitHeight: oneRow ? 64 : 108

    component TabButtonRow: Row {
        spacing: 4
        Repeater {
            model: [L10n.m.homeTabLive, L10n.m.homeTabMovies, L10n.m.homeTabSeries]
            delegate: Button {
                required property int index
                required property string modelData
                objectName: "tab-" + ["live", "movies", "series"][index]
                checkable: false
                width: 128
                height: 38
                text: modelData
                font.pixelSize: 14
                font.weight: bar.tab === index ? Font.Bold : Font.Normal
                contentItem: PlainText {
                    text: parent.text
                    font: parent.font
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 9
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: bar.tab === index ? AppTheme.onPink : AppTheme.text
                }
                background: Rectangle {
                    radius: 19
                    color: bar.tab === index ? AppTheme.pink : (parent.hovered ? "#1F2457" : AppTheme.surface)
                }
                onClicked: bar.tabChosen(index)
            }
        }
    }

    component Actions: Row {
        spacing: 4
        ToolButton {
            id: picker
            objectName: "source-picker"
            height: 40
            background: Rectangle { radius: 8; color: picker.hovered ? "#1F2457" : "transparent" }
            text: "\u25A4  " + (bar.width >= 1100 ? (bar.app && bar.app.selectedSource.name !== undefined
                                                             ? bar.app.selectedSource.name : L10n.m.homeNoSource) + " \u25BE" : "")
            font.weight: Font.Bold
            palette.buttonText: AppTheme.text
            ToolTip.visible: hovered
            ToolTip.text: L10n.m.homeSourcePickerTooltip
            onClicked: sourceMenu.popup(picker, 0, picker.height)
            Menu {
                id: sourceMenu
                background: Rectangle {
                    implicitWidth: 240
                    color: AppTheme.menuColor
                    radius: AppTheme.menuRadius
                    border.color: AppTheme.outline
                }
                Instantiator {
                    model: bar.app ? bar.app.sources : []
                    delegate: MenuItem {
                        required property var modelData
                        objectName: "source-item-" + modelData.id
                        text: (modelData.id === bar.app.selectedId ? "\u2713 " : "    ") + modelData.name
                        height: 48
                        contentItem: OutsideText {
                            text: parent.text
                            color: AppTheme.text
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle { color: parent.highlighted ? "#1F2457" : "transparent" }
                        onTriggered: if (modelData.id !== bar.app.selectedId) bar.app.selectSource(modelData.id)
                    }
                    onObjectAdded: (index, object) => sourceMenu.insertItem(index, object)
                    onObjectRemoved: (index, object) => sourceMenu.removeItem(object)
                }
                MenuSeparator {}
                MenuItem {
                    objectName: "source-add"
                    text: L10n.m.homeAddSource
                    height: 48
                    contentItem: PlainText {
                        text: parent.text
                        color: AppTheme.pink
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle { color: parent.highlighted ? "#1F2457" : "transparent" }
                    onTriggered: bar.addSourceRequested()
                }
            }
        }
        ToolButton {
            objectName: "reload-button"
            text: "\u27F3"
            font.pixelSize: 20
            background: Rectangle { radius: 8; color: parent.hovered ? "#1F2457" : "transparent" }
            enabled: bar.app !== null && bar.app.selectedId !== ""
            palette.buttonText: AppTheme.text
            ToolTip.visible: hovered
            ToolTip.text: L10n.m.homeReloadTooltip
            onClicked: bar.app.reload()
        }
        ToolButton {
            objectName: "parental-lock"
            visible: bar.parental !== null && bar.parental.enabled
            implicitWidth: 40
            background: Rectangle { radius: 8; color: parent.hovered ? "#1F2457" : "transparent" }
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
            ToolTip.visible: hovered
            ToolTip.text: bar.parental && bar.parental.locked ? L10n.m.homeUnlockAdultTooltip : L10n.m.homeLockAdultTooltip
            onClicked: bar.lockToggled()
        }
        // The settings dialog is not part of this build yet: the entry is
        // shown but disabled.
        ToolButton {
            objectName: "settings-button"
            text: "\u2699"
            font.pixelSize: 20
            enabled: false
            palette.buttonText: AppTheme.mutedText
            background: Item {}
        }
    }

    component Brand: PlainText {
        text: "Tavero.TV"
        color: AppTheme.text
        font.pixelSize: 20
        font.weight: Font.ExtraBold
    }

    // One row: brand, tabs in the middle, actions at the end.
    Item {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        visible: bar.oneRow
        Brand {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            visible: (parent.width - tabsOne.width) / 2 >= 200
        }
        TabButtonRow { id: tabsOne; anchors.centerIn: parent }
        Actions { anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter }
    }
    // Two lines.
    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 6
        anchors.bottomMargin: 8
        visible: !bar.oneRow
        RowLayout {
            Layout.fillWidth: true
            Brand { visible: bar.wide }
            ToolButton {
                objectName: "menu-button"
                visible: !bar.wide && bar.showMenu
                text: "\u2630"
                font.pixelSize: 20
                palette.buttonText: AppTheme.text
                ToolTip.visible: hovered
                ToolTip.text: L10n.m.homeCategoriesMenuTooltip
                background: Rectangle { radius: 8; color: parent.hovered ? "#1F2457" : "transparent" }
                onClicked: bar.menuRequested()
            }
            Item { Layout.fillWidth: true }
            Actions {}
        }
        TabButtonRow { Layout.alignment: Qt.AlignHCenter }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The playlist picker of the classic top bar and the gallery header: the
// selected source's name (only its icon when compact) opening a menu of the
// saved sources and "Add playlist…".
ToolButton {
    id: picker
    property QtObject app: null
    property bool compact: false
    signal addSourceRequested()
    objectName: "source-picker"
    readonly property string sourceName: picker.app && picker.app.selectedSource.name !== undefined
                                         ? picker.app.selectedSource.name : L10n.m.homeNoSource
    // The name as the button's text, for accessibility; the face shows
    // it cut at 160 px.
    text: sourceName
    height: 40
    leftPadding: 10
    rightPadding: 10
    background: Rectangle { radius: 8; color: picker.hovered || sourceMenu.visible ? "#1F2457" : "transparent" }
    contentItem: RowLayout {
        spacing: 8
        PlainText {
            text: "\u25A4"
            color: AppTheme.text
            font.pixelSize: 20
        }
        PlainText {
            objectName: "source-picker-name"
            visible: !picker.compact
            Layout.maximumWidth: 160
            text: picker.sourceName
            color: AppTheme.text
            font.pixelSize: 14
            font.weight: Font.Bold
            elide: Text.ElideRight
        }
        PlainText {
            visible: !picker.compact
            text: "\u25BE"
            color: AppTheme.mutedText
            font.pixelSize: 14
        }
    }
    // The tip never lies over the open menu.
    GuardedToolTip {
        text: L10n.m.homeSourcePickerTooltip
        covered: sourceMenu.visible || picker.pressed
    }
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
            model: picker.app ? picker.app.sources : []
            delegate: MenuItem {
                required property var modelData
                objectName: "source-item-" + modelData.id
                text: (modelData.id === picker.app.selectedId ? "\u2713 " : "    ") + modelData.name
                height: 48
                contentItem: OutsideText {
                    text: parent.text
                    color: AppTheme.text
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle { color: parent.highlighted ? "#1F2457" : "transparent" }
                onTriggered: if (modelData.id !== picker.app.selectedId) picker.app.selectSource(modelData.id)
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
            onTriggered: picker.addSourceRequested()
        }
    }
}

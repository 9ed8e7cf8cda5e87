import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The views of the current tab with their counts: a heading with the number
// of categories, a filter on the names, and the list. The model keeps the
// first view and favourites and history visible whatever the filter; a tap
// selects the row's view (by its index in the full list).
Rectangle {
    id: sidebar
    property QtObject model: null   // HomeSidebarModel
    signal chosen(int viewIndex)
    color: "transparent"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            PlainText {
                Layout.fillWidth: true
                text: L10n.m.homeCategoriesHeading
                color: AppTheme.mutedText
                font.pixelSize: 12
                font.weight: Font.Bold
            }
            PlainText {
                objectName: "sidebar-category-count"
                text: sidebar.model ? String(sidebar.model.categoryCount) : ""
                color: AppTheme.mutedText
                font.pixelSize: 12
            }
        }
        TextField {
            id: filter
            objectName: "sidebar-filter"
            Layout.fillWidth: true
            placeholderText: "\u2315 " + L10n.m.categorySearchHint
            placeholderTextColor: AppTheme.withAlpha(AppTheme.mutedText, 0.8)
            color: AppTheme.text
            font.pixelSize: 13
            leftPadding: 10
            text: sidebar.model ? sidebar.model.filter : ""
            onTextEdited: if (sidebar.model) sidebar.model.filter = text
            background: Rectangle { radius: 8; color: AppTheme.surface; border.color: AppTheme.outline }
        }
        ListView {
            id: list
            objectName: "sidebar-list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: sidebar.model
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            // TV: the remote moves from row to row by focus.
            keyNavigationEnabled: !AppMode.television
            ScrollBar.vertical: ScrollBar {}
            delegate: Rectangle {
                id: row
                required property string label
                required property int count
                required property string icon
                required property bool special
                required property int viewIndex
                required property bool isSelected
                objectName: "sidebar-row-" + viewIndex
                activeFocusOnTab: AppMode.television
                TvFocus.onActivated: sidebar.chosen(row.viewIndex)
                width: ListView.view.width
                height: 40
                radius: 8
                color: isSelected ? "#1F2457" : (hover.hovered ? "#141838" : "transparent")
                readonly property color tint: isSelected ? AppTheme.pink : AppTheme.text
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    spacing: 8
                    LockGlyph {
                        visible: row.icon === "lock"
                        size: 16
                        color: row.isSelected ? AppTheme.pink : AppTheme.text
                        holeColor: row.color
                    }
                    Text {
                        visible: row.icon === "star" || row.icon === "history"
                        text: row.icon === "star" ? "\u2605" : "\u25F7"
                        color: row.isSelected ? AppTheme.pink : (row.special ? "#F6C85F" : AppTheme.text)
                        font.pixelSize: 15
                    }
                    OutsideText {
                        atLayoutStart: true
                        Layout.fillWidth: true
                        text: row.label
                        elide: Text.ElideRight
                        color: row.tint
                        font.pixelSize: 14
                        font.weight: row.isSelected ? Font.DemiBold : Font.Normal
                    }
                    PlainText {
                        text: String(row.count)
                        color: row.isSelected ? AppTheme.pink : AppTheme.mutedText
                        font.pixelSize: 12
                    }
                }
                HoverHandler { id: hover }
                TapHandler { onTapped: sidebar.chosen(row.viewIndex) }
            }
        }
    }
}

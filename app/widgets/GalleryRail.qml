import QtQuick
import QtQuick.Controls
import Tavero

// The wide gallery's navigation rail: 72 px (84 on TV), one 52 px box per
// entry in a focus tile keyed by the entry, scrolling when the entries do
// not fit. The selected entry's box is pink at 18 % with a pink icon.
Rectangle {
    id: rail
    /// [{key, label, icon, selected}] in display order.
    property var entries: []
    signal chosen(string key)
    objectName: "gallery-rail"
    implicitWidth: GalleryGeometry.railWidth(AppTheme.television)
    color: AppTheme.ground

    Flickable {
        anchors.fill: parent
        anchors.topMargin: 4
        contentHeight: column.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: column
            width: parent.width
            Repeater {
                model: rail.entries
                delegate: Item {
                    id: entry
                    required property var modelData
                    width: column.width
                    height: tile.height + 6
                    FocusTile {
                        id: tile
                        objectName: entry.modelData.key
                        anchors.centerIn: parent
                        width: 52 + 14
                        height: 52 + 14
                        onTapped: rail.chosen(entry.modelData.key)
                        Rectangle {
                            width: 52
                            height: 52
                            radius: 14
                            color: entry.modelData.selected ? Qt.rgba(1, 0.373, 0.784, 0.18) : "transparent"
                            GalleryIcon {
                                anchors.centerIn: parent
                                width: 24
                                height: 24
                                name: entry.modelData.icon
                                color: entry.modelData.selected ? "#FF5FC8" : AppTheme.mutedText
                            }
                        }
                        HoverHandler { id: hover }
                        GuardedToolTip { text: entry.modelData.label; hovered: hover.hovered }
                    }
                }
            }
        }
    }
}

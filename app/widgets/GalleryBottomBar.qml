import QtQuick
import Tavero

// The narrow gallery's navigation bar: 60 px, five destinations (live,
// films, series, favourites, history). The label size fits the widest
// label into its slot (GalleryGeometry.labelFontSize).
Rectangle {
    id: bar
    property var labels: []
    property int currentIndex: 0
    property real leftInset: 0
    property real rightInset: 0
    signal chosen(int index)
    readonly property var icons: ["live", "film", "tv", "star", "history"]
    readonly property real labelSize: GalleryGeometry.labelFontSize(labels, 12, LayoutMirroring.enabled,
                                                                    width - leftInset - rightInset)
    readonly property var styles: GalleryGeometry.labelStyles(labelSize, AppTheme.text, AppTheme.mutedText)
    objectName: "gallery-bottom-bar"
    height: GalleryGeometry.bottomBarHeight
    color: AppTheme.surface

    Row {
        x: bar.leftInset
        width: bar.width - bar.leftInset - bar.rightInset
        height: parent.height
        Repeater {
            model: bar.labels
            delegate: Item {
                id: destination
                required property int index
                required property string modelData
                readonly property bool selected: index === bar.currentIndex
                objectName: "bar-" + index
                width: parent.width / Math.max(1, bar.labels.length)
                height: bar.height
                Column {
                    anchors.centerIn: parent
                    spacing: 2
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 56
                        height: 28
                        radius: 14
                        color: destination.selected ? Qt.rgba(1, 0.37, 0.78, 0.22) : "transparent"
                        GalleryIcon {
                            anchors.centerIn: parent
                            width: 22
                            height: 22
                            name: bar.icons[destination.index]
                            color: destination.selected ? bar.styles.selected : bar.styles.normal
                        }
                    }
                    PlainText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: destination.modelData
                        font.pointSize: bar.styles.size
                        font.weight: bar.styles.weight
                        color: destination.selected ? bar.styles.selected : bar.styles.normal
                        maximumLineCount: 1
                    }
                }
                TapHandler { onTapped: bar.chosen(destination.index) }
            }
        }
    }
}

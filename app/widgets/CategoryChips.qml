import QtQuick
import QtQuick.Controls
import Tavero

// A horizontal strip of category chips ({label, view} records); a tap
// selects the chip's view.
ListView {
    id: strip
    property var chips: []
    signal select(int view)
    readonly property bool compact: Window.window ? Window.window.width < 600 : false
    height: compact ? 52 : 56
    orientation: ListView.Horizontal
    // Mirrored layouts turn it to right-to-left.
    layoutDirection: Qt.LeftToRight
    spacing: 10
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: chips
    delegate: Button {
        required property var modelData
        objectName: "chip-" + modelData.label
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        height: strip.height - 16
        leftPadding: 16
        rightPadding: 16
        contentItem: OutsideText {
            text: modelData.label
            color: AppTheme.text
            font.pixelSize: strip.compact ? 15 : 16
            maximumLineCount: 1
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: height / 2
            color: parent.hovered ? AppTheme.raisedSurface : AppTheme.surface
            border.width: 1
            border.color: AppTheme.outline
        }
        onClicked: strip.select(modelData.view)
    }
}

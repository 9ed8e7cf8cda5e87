import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The progress of a playlist load: downloading or processing, a bar (its
// fraction while the size is known, else running), and the entries counted.
ColumnLayout {
    id: block
    required property AppController app
    spacing: 0
    PlainText {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: block.app && block.app.progressProcessing ? L10n.m.homeLoadProcessing : L10n.m.homeLoadDownloading
        color: AppTheme.text
        font.pixelSize: 18
        font.weight: Font.DemiBold
    }
    Item { implicitHeight: 12 }
    ProgressBar {
        id: bar
        objectName: "list-progress"
        Layout.fillWidth: true
        implicitHeight: 8
        from: 0
        to: 1
        readonly property double fraction: block.app ? block.app.progressFraction : -1
        value: fraction >= 0 ? fraction : 0
        indeterminate: fraction < 0 || (block.app && block.app.progressProcessing)
        background: Rectangle { radius: 4; color: AppTheme.surface }
        // The fill in the accent colour: the fraction from the start edge, or
        // a short piece running across while there is no fraction.
        contentItem: Item {
            implicitHeight: 8
            clip: true
            Rectangle {
                id: fill
                property real runner: 0
                height: parent.height
                radius: 4
                color: AppTheme.pink
                width: bar.indeterminate ? parent.width * 0.3 : bar.visualPosition * parent.width
                x: bar.indeterminate ? runner : (bar.mirrored ? parent.width - width : 0)
                NumberAnimation on runner {
                    running: bar.indeterminate && bar.visible
                    from: -fill.parent.width * 0.3
                    to: fill.parent.width
                    duration: 1200
                    loops: Animation.Infinite
                }
            }
        }
    }
    Item { implicitHeight: 12 }
    PlainText {
        objectName: "list-progress-channels"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: L10n.m.homeLoadChannels(block.app ? block.app.progressEntries : 0)
        color: AppTheme.mutedText
    }
}

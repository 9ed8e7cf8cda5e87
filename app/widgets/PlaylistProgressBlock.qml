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
    AccentProgressBar {
        id: bar
        objectName: "list-progress"
        Layout.fillWidth: true
        barHeight: 8
        readonly property double fraction: block.app ? block.app.progressFraction : -1
        value: fraction >= 0 ? fraction : 0
        indeterminate: fraction < 0 || (block.app && block.app.progressProcessing)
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

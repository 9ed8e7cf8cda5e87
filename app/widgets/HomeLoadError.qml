import QtQuick
import QtQuick.Layouts
import Tavero

// A failed load: the failure's message (or the general one) and Retry, which
// reloads the playlist from the network.
Item {
    id: root
    required property AppController app
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(480, root.width - 48)
        spacing: 14
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "\u2601"
            color: AppTheme.mutedText
            font.pixelSize: 48
        }
        PlainText {
            objectName: "load-error"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.app && root.app.loadErrorMessage !== "" ? root.app.loadErrorMessage : L10n.m.homeLoadFailed
            color: AppTheme.text
        }
        ReaderButton {
            objectName: "load-retry"
            Layout.alignment: Qt.AlignHCenter
            text: L10n.m.commonRetry
            onClicked: if (root.app) root.app.reload()
        }
    }
}

import QtQuick
import Tavero

// An empty view: its own text, centred and muted.
Item {
    id: root
    objectName: "empty-library"
    property string message: ""
    PlainText {
        anchors.centerIn: parent
        width: Math.min(460, root.width - 48)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: root.message
        color: AppTheme.mutedText
    }
}

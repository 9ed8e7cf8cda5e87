import QtQuick
import QtQuick.Layouts
import Tavero

// An adult category while the parental lock is on: what it is and the
// button that asks for the PIN.
Item {
    id: root
    objectName: "locked-library"
    property string label: ""
    signal unlock()
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(440, root.width - 48)
        spacing: 10
        LockGlyph {
            Layout.alignment: Qt.AlignHCenter
            size: 44
            color: AppTheme.mutedText
            holeColor: AppTheme.ground
        }
        PlainText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.m.parentalCategoryProtected(root.label)
            color: AppTheme.text
            font.weight: Font.ExtraBold
        }
        PlainText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.m.parentalLockedBody
            color: AppTheme.mutedText
        }
        ReaderButton {
            objectName: "locked-unlock"
            Layout.alignment: Qt.AlignHCenter
            text: L10n.m.parentalEnterPin
            onClicked: root.unlock()
        }
    }
}

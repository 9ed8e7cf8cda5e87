import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The search of the film and series panels: a dense field whose every
// change narrows the home's list, and below it, at the end, the count of
// what the list shows.
ColumnLayout {
    id: header
    property QtObject list: null      // HomeListModel
    property string hint: ""
    property string countText: ""
    spacing: 4
    TextField {
        id: field
        objectName: "library-search"
        Layout.fillWidth: true
        implicitHeight: 38
        placeholderText: "\u2315 " + header.hint
        placeholderTextColor: AppTheme.withAlpha(AppTheme.mutedText, 0.8)
        color: AppTheme.text
        font.pixelSize: 14
        leftPadding: 12
        rightPadding: 12
        text: header.list ? header.list.query : ""
        onTextEdited: if (header.list) header.list.query = text
        background: Rectangle { radius: 10; color: AppTheme.surface; border.color: field.activeFocus ? AppTheme.pink : AppTheme.outline }
    }
    PlainText {
        objectName: "library-count"
        Layout.alignment: Qt.AlignRight
        text: header.countText
        color: AppTheme.mutedText
        font.pixelSize: 12
    }
}

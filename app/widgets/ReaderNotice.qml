import QtQuick
import QtQuick.Layouts
import Tavero

// Tinted notice row: icon, 10 px gap, wrapping text.
Rectangle {
    id: notice
    property string text: ""
    property int tone: ReaderTone.Info
    property string icon: ""
    property string textObjectName: ""
    readonly property color accent: ReaderKit.accent(tone)
    implicitHeight: row.implicitHeight + 20
    implicitWidth: row.implicitWidth + 28
    radius: 14
    color: AppTheme.withAlpha(accent, 0.12)
    border.width: 1
    border.color: AppTheme.withAlpha(accent, 0.45)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 10
        Text {
            Layout.alignment: Qt.AlignTop
            text: notice.icon !== "" ? notice.icon
                  : (ReaderKit.noticeFallbackIcon(notice.tone) === "error" ? "\u26A0" : "\u2139")
            color: notice.accent
            font.pixelSize: 18
        }
        PlainText {
            objectName: notice.textObjectName
            Layout.fillWidth: true
            text: notice.text
            color: ReaderKit.primaryText
            wrapMode: Text.Wrap
            font.pixelSize: 14
        }
    }
}

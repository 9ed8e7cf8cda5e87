import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// One record of the downloads dialog: poster, title, the status with the
// size, the failure and conversion lines, a progress bar while it runs, and
// the record's actions as buttons. `view` is the record's downloadRecordView.
Item {
    id: row
    required property string recordId
    required property var view
    property QtObject controller: null
    objectName: "download-row-" + recordId
    implicitHeight: Math.max(78, content.implicitHeight + 16)

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 4
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 12
        PosterImage {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 44
            Layout.preferredHeight: 62
            url: row.view.logo
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            OutsideText {
                Layout.fillWidth: true
                text: row.view.name
                color: AppTheme.text
                font.pixelSize: 14
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            PlainText {
                objectName: "download-status-" + row.recordId
                Layout.fillWidth: true
                text: row.view.sizeLine
                color: AppTheme.mutedText
                font.pixelSize: 13
                elide: Text.ElideRight
            }
            PlainText {
                objectName: "download-failure-" + row.recordId
                visible: row.view.failureText !== ""
                Layout.fillWidth: true
                text: row.view.failureText
                color: "#F6C85F"
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
            PlainText {
                objectName: "download-conversion-" + row.recordId
                visible: row.view.conversionText !== ""
                Layout.fillWidth: true
                text: row.view.conversionText
                color: row.view.conversionWarning ? "#F6C85F" : "#9EA2D0"
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
            AccentProgressBar {
                id: bar
                objectName: "download-bar-" + row.recordId
                visible: row.view.barShown
                Layout.fillWidth: true
                Layout.topMargin: 4
                indeterminate: row.view.barValue < 0
                value: row.view.barValue < 0 ? 0 : row.view.barValue
            }
        }
        Row {
            Layout.alignment: Qt.AlignVCenter
            spacing: 0
            Repeater {
                model: row.view.rowActions
                delegate: ToolButton {
                    id: action
                    required property var modelData
                    readonly property string name: modelData.action
                    objectName: name === "showFolder" ? "download-folder-" + row.recordId
                              : name === "skipConversion" ? "download-skip-conversion-" + row.recordId
                              : (name === "cancel" || name === "delete") ? "download-remove-" + row.recordId
                              : "download-" + name + "-" + row.recordId
                    implicitWidth: 40
                    implicitHeight: 40
                    contentItem: Text {
                        text: action.name === "showFolder" ? "\u2197" : action.name === "skipConversion" ? "\u2298"
                            : action.name === "pause" ? "\u2016" : (action.name === "resume" || action.name === "retry") ? "\u27F3"
                            : action.name === "cancel" ? "\u2715" : "\u232B"
                        color: AppTheme.text
                        font.pixelSize: 18
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle { radius: 20; color: action.hovered ? AppTheme.raisedSurface : "transparent" }
                    GuardedToolTip { text: action.modelData.text }
                    onClicked: row.controller.perform(row.recordId, action.name)
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// Home route until the home screen exists: the selected source's name and
// the state of its playlist (loading, its entry count, or the error with a
// retry), read from the application controller.
Rectangle {
    id: home
    objectName: "home-placeholder"
    required property AppController controller
    readonly property int phase: controller ? controller.phase : AppController.Idle
    color: AppTheme.ground
    AddSourceDialog { id: addSourceDialog; controller: home.controller }
    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12
        PlainText {
            objectName: "home-source-name"
            Layout.alignment: Qt.AlignHCenter
            text: home.controller ? home.controller.selectedSourceName : ""
            color: AppTheme.text
            font.pixelSize: 28
            font.weight: Font.Bold
        }
        PlainText {
            objectName: "home-source-counts"
            Layout.alignment: Qt.AlignHCenter
            visible: home.phase === AppController.Loaded
            text: home.controller ? L10n.m.homeChannelCount(home.controller.channelCount) : ""
            color: AppTheme.mutedText
            font.pixelSize: 16
        }
        BusyIndicator {
            objectName: "home-loading"
            Layout.alignment: Qt.AlignHCenter
            visible: home.phase === AppController.Idle || home.phase === AppController.Loading
            running: visible
        }
        PlainText {
            objectName: "home-load-error"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 560
            visible: home.phase === AppController.Error
            text: home.controller ? home.controller.loadErrorMessage : ""
            color: AppTheme.red
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        ReaderButton {
            objectName: "home-add-source"
            Layout.alignment: Qt.AlignHCenter
            text: L10n.m.homeAddSource
            onClicked: addSourceDialog.open()
        }
        ReaderButton {
            objectName: "home-retry"
            Layout.alignment: Qt.AlignHCenter
            visible: home.phase === AppController.Error
            text: L10n.m.commonRetry
            onClicked: home.controller.reload()
        }
    }
}

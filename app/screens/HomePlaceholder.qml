import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// Home route until the home screen exists: the loaded source's name and its
// entry counts, read from the application controller.
Rectangle {
    id: home
    objectName: "home-placeholder"
    property QtObject controller: null
    color: AppTheme.ground
    ColumnLayout {
        anchors.centerIn: parent
        PlainText {
            objectName: "home-source-name"
            text: home.controller && home.controller.selectedSourceName !== undefined
                  ? home.controller.selectedSourceName : ""
            color: AppTheme.text
            font.pixelSize: 28
            font.weight: Font.Bold
        }
        PlainText {
            objectName: "home-source-counts"
            text: home.controller && home.controller.entryCount !== undefined
                  ? L10n.m.homeChannelCount !== undefined ? String(home.controller.entryCount) : "" : ""
            color: AppTheme.mutedText
        }
    }
}

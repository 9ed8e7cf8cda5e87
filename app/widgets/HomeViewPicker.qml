import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The layout choice of the playback settings: the two layouts, each with
// its miniature, title and description; the current one selected and
// checked. Choosing one stores it (the home follows at once).
ColumnLayout {
    id: picker
    required property AppController controller
    spacing: 0
    SettingsLogic { id: viewLog }

    PlainText {
        Layout.fillWidth: true
        text: L10n.m.settingsHomeViewTitle
        color: AppTheme.text
        font.pixelSize: 15
        font.weight: Font.Bold
        wrapMode: Text.Wrap
    }
    PlainText {
        Layout.fillWidth: true
        Layout.topMargin: 2
        Layout.bottomMargin: 10
        text: L10n.m.settingsHomeViewDescription
        color: AppTheme.mutedText
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: options.implicitHeight
        radius: AppTheme.cardRadius
        color: AppTheme.surface
        border.color: AppTheme.outline
        clip: true
        Column {
            id: options
            width: parent.width
            Repeater {
                model: [AppController.Enhanced, AppController.Classic]
                delegate: Column {
                    id: option
                    required property int modelData
                    required property int index
                    readonly property bool current: picker.controller !== null
                                                    && picker.controller.homeView === modelData
                    readonly property string styleName: modelData === AppController.Classic ? "classic" : "enhanced"
                    width: options.width
                    Rectangle {
                        visible: option.index > 0
                        width: parent.width
                        height: 1
                        color: AppTheme.outline
                    }
                    ItemDelegate {
                        objectName: "home-view-setting-" + option.styleName
                        width: parent.width
                        highlighted: option.current
                        padding: 12
                        background: Rectangle {
                            color: option.current ? AppTheme.raisedSurface
                                                  : (parent.hovered ? AppTheme.withAlpha(AppTheme.raisedSurface, 0.5) : "transparent")
                        }
                        contentItem: RowLayout {
                            spacing: 14
                            HomeViewPreview {
                                Layout.preferredWidth: 96
                                Layout.preferredHeight: 60
                                style: option.modelData === AppController.Classic ? 1 : 0
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                PlainText {
                                    Layout.fillWidth: true
                                    text: option.modelData === AppController.Classic ? L10n.m.homeViewClassicTitle
                                                                                      : L10n.m.homeViewEnhancedTitle
                                    color: AppTheme.text
                                    font.pixelSize: 14
                                    font.weight: Font.DemiBold
                                    elide: Text.ElideRight
                                }
                                PlainText {
                                    Layout.fillWidth: true
                                    text: option.modelData === AppController.Classic ? L10n.m.homeViewClassicBody
                                                                                      : L10n.m.homeViewEnhancedBody
                                    color: AppTheme.mutedText
                                    font.pixelSize: 12
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                            }
                            PlainText {
                                objectName: option.current ? "home-view-current-" + option.styleName : ""
                                visible: option.current
                                text: "\u2713"
                                color: AppTheme.pink
                                font.pixelSize: 20
                                font.weight: Font.Bold
                            }
                        }
                        onClicked: {
                            if (!picker.controller) return
                            picker.controller.setHomeView(option.modelData)
                            viewLog.note("settings: home view " + option.styleName)
                        }
                    }
                }
            }
        }
    }
}

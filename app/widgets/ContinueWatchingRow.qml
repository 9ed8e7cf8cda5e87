import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The continue-watching row of the film and series panels: a heading and a
// horizontal list of cards (films in progress, episodes in progress, next
// episodes). A card of the item playing here is highlighted; one playing in
// another window says so and cannot be tapped.
Item {
    id: row
    objectName: "continue-row"
    required property HomeBrowseState homeState
    implicitHeight: 150
    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.bottomMargin: 8
        spacing: 6
        PlainText {
            text: L10n.m.libraryContinueWatching
            color: AppTheme.text
            font.pixelSize: 14
            font.weight: Font.Bold
        }
        ListView {
            id: cards
            Layout.fillWidth: true
            Layout.fillHeight: true
            orientation: ListView.Horizontal
            spacing: 10
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: row.homeState ? row.homeState.continueRow : null
            delegate: Rectangle {
                id: card
                required property int index
                required property string itemKey
                required property string title
                required property string label
                required property string image
                required property double progress
                required property string remaining
                required property bool nextEpisode
                required property bool selected
                required property bool inOtherWindow
                objectName: "continue-" + itemKey
                width: 252
                height: ListView.view.height
                radius: 12
                color: selected ? "#2A2F6B" : (hover.hovered && !inOtherWindow ? "#1A1E48" : "#14183A")
                border.color: selected ? "#FF5FC8" : "transparent"
                opacity: inOtherWindow ? 0.7 : 1
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 10
                    PosterImage {
                        Layout.preferredWidth: 52
                        Layout.preferredHeight: 76
                        Layout.alignment: Qt.AlignVCenter
                        url: card.image
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        spacing: 0
                        OutsideText {
                            Layout.fillWidth: true
                            text: card.title
                            color: AppTheme.text
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                        PlainText {
                            Layout.fillWidth: true
                            visible: card.label !== ""
                            text: card.label
                            color: AppTheme.mutedText
                            font.pixelSize: 12
                            elide: Text.ElideRight
                        }
                        Item { Layout.preferredHeight: 6 }
                        Rectangle {
                            objectName: "continue-progress"
                            visible: card.progress >= 0
                            Layout.fillWidth: true
                            Layout.preferredHeight: 3
                            radius: 1.5
                            color: "#24FFFFFF"
                            Rectangle {
                                x: L10n.rightToLeft ? parent.width - width : 0
                                width: parent.width * Math.max(0, card.progress)
                                height: parent.height
                                radius: 1.5
                                color: "#FF5FC8"
                            }
                        }
                        Item { visible: card.progress >= 0; Layout.preferredHeight: 4 }
                        PlainText {
                            objectName: "continue-remaining"
                            visible: card.progress >= 0
                            Layout.fillWidth: true
                            text: card.remaining
                            color: AppTheme.mutedText
                            font.pixelSize: 11
                            elide: Text.ElideRight
                        }
                        PlainText {
                            objectName: "continue-next"
                            visible: card.nextEpisode
                            Layout.fillWidth: true
                            text: L10n.m.libraryNextEpisode
                            color: "#7C6CFF"
                            font.pixelSize: 11
                            elide: Text.ElideRight
                        }
                    }
                }
                HoverHandler { id: hover }
                TapHandler {
                    enabled: !card.inOtherWindow
                    onTapped: row.homeState.activateContinue(card.index)
                }
            }
        }
    }
}

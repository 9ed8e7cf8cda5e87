import QtQuick
import Tavero

// A gallery card (desktop and phone form): the picture with its badges and
// bar, and the title under it, in a FocusTile. The model fields are those of
// GalleryItemsModel. The TV form is another view (the shelf picks it).
FocusTile {
    id: card
    property string title: ""
    property string nowTitle: ""
    property string group: ""
    property string image: ""
    property bool poster: false
    property real progress: -1
    property real rating: -1
    property bool watched: false
    property int watchedEpisodes: 0
    property int episodeCount: 0
    property real nowProgress: -1
    property real cardWidth: 180
    readonly property bool compact: Window.window ? Window.window.width < 600 : false
    readonly property bool live: nowProgress >= 0
    readonly property real pictureHeight: poster ? cardWidth * 1.5 : cardWidth * 9 / 16
    readonly property real titleSize: compact ? 13 : 14
    readonly property real subtitleSize: compact ? 11.5 : 12.5
    readonly property string titleLine: nowTitle.length > 0 ? nowTitle : title
    readonly property string subtitle: nowTitle.length > 0 ? title : group
    readonly property real barValue: GalleryGeometry.barValue(progress, nowProgress)

    width: cardWidth + 14
    height: pictureHeight + GalleryGeometry.textHeight(compact) + 14

    Item {
        width: card.cardWidth
        height: card.pictureHeight + GalleryGeometry.textHeight(card.compact)
        Item {
            id: pictureArea
            width: parent.width
            height: card.pictureHeight
            CardImage {
                objectName: "card-image"
                anchors.fill: parent
                image: card.image
                poster: card.poster
                initial: GalleryGeometry.initial(card.title)
            }
            // The badges and the mark are made only for the cards that
            // show them: most cards carry none, and each holds a canvas.
            Loader {
                active: card.rating >= 0
                x: LayoutMirroring.enabled ? parent.width - width - 6 : 6
                y: 6
                sourceComponent: RatingBadge {
                    rating: Math.max(0, card.rating)
                    small: card.cardWidth < 150
                }
            }
            Loader {
                active: card.rating < 0 && card.live
                x: LayoutMirroring.enabled ? parent.width - width - 6 : 6
                y: 6
                sourceComponent: LiveBadge { Accessible.name: L10n.m.playerLiveTooltip }
            }
            Loader {
                active: card.watched || card.watchedEpisodes > 0
                x: LayoutMirroring.enabled ? 6 : parent.width - width - 6
                y: 6
                sourceComponent: WatchedMark {
                    watched: card.watched
                    watchedEpisodes: card.watchedEpisodes
                    episodeCount: card.episodeCount
                }
            }
            Rectangle {
                objectName: "card-bar"
                visible: card.barValue >= 0
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 4
                color: Qt.rgba(0, 0, 0, 0.54)
                Rectangle {
                    objectName: "card-bar-fill"
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    width: parent.width * Math.max(0, card.barValue)
                    color: GalleryGeometry.barColor(card.live)
                }
            }
        }
        Column {
            anchors.top: pictureArea.bottom
            anchors.topMargin: 6
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 2
            anchors.rightMargin: 2
            OutsideText {
                width: parent.width
                text: card.titleLine
                color: AppTheme.text
                font.pixelSize: card.titleSize
                font.weight: Font.DemiBold
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                lineHeightMode: Text.FixedHeight
                lineHeight: card.titleSize * 1.25
            }
            OutsideText {
                width: parent.width
                visible: text.length > 0
                text: card.subtitle
                color: AppTheme.mutedText
                font.pixelSize: card.subtitleSize
                maximumLineCount: 1
                elide: Text.ElideRight
                lineHeightMode: Text.FixedHeight
                lineHeight: card.subtitleSize * 1.25
            }
        }
    }
}

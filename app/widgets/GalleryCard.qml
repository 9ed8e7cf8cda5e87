import QtQuick
import Tavero

// A gallery card (desktop and phone form): the picture with its badges and
// bar, and the title under it, in a FocusTile. It binds the values its
// shelf's model made for the card (the texts, the letter, the picture's
// percent-encoded address, the badge's text and colours, the bar), so a
// card that slides in evaluates no script that builds strings or objects.
// The TV form is GalleryCard.Tv below (the shelf picks it on a TV).
FocusTile {
    id: card
    property string titleLine: ""
    property string subtitle: ""
    property string initial: "?"
    /// The picture's web address, percent-encoded; "" without a picture.
    property string pictureKey: ""
    property bool poster: false
    property string ratingText: ""
    property color ratingColor: "transparent"
    property bool live: false
    property real barValue: -1
    property color barColor: "transparent"
    property bool watched: false
    property int watchedEpisodes: 0
    property int episodeCount: 0
    property real cardWidth: 180
    property bool compact: false
    property real textHeight: 0
    readonly property real pictureHeight: poster ? cardWidth * 1.5 : cardWidth * 9 / 16
    readonly property real titleSize: compact ? 13 : 14
    readonly property real subtitleSize: compact ? 11.5 : 12.5

    width: cardWidth + 14
    height: pictureHeight + textHeight + 14

    CardImage {
        id: pictureArea
        objectName: "card-image"
        width: card.cardWidth
        height: card.pictureHeight
        pictureKey: card.pictureKey
        poster: card.poster
        initial: card.initial
        // The badges and the mark are made only for the cards that show
        // them: most cards carry none, and each holds a canvas. A rating
        // and the live badge share the corner: one loader for both.
        Loader {
            active: card.ratingText.length > 0 || card.live
            x: LayoutMirroring.enabled ? parent.width - width - 6 : 6
            y: 6
            sourceComponent: card.ratingText.length > 0 ? ratingBadge : liveBadge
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
            y: parent.height - 4
            width: parent.width
            height: 4
            color: "#8A000000"
            Rectangle {
                objectName: "card-bar-fill"
                width: parent.width * Math.max(0, card.barValue)
                height: 4
                color: card.barColor
            }
        }
    }
    Component {
        id: ratingBadge
        RatingBadge {
            label: card.ratingText
            color: card.ratingColor
            small: card.cardWidth < 150
        }
    }
    Component {
        id: liveBadge
        LiveBadge { Accessible.name: L10n.m.playerLiveTooltip }
    }
    OutsideText {
        id: titleText
        x: 2
        y: card.pictureHeight + 6
        width: card.cardWidth - 4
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
        x: 2
        y: titleText.y + titleText.height
        width: card.cardWidth - 4
        visible: text.length > 0
        text: card.subtitle
        color: AppTheme.mutedText
        font.pixelSize: card.subtitleSize
        maximumLineCount: 1
        elide: Text.ElideRight
        lineHeightMode: Text.FixedHeight
        lineHeight: card.subtitleSize * 1.25
    }

    // The TV form: a fixed tile (130 × 195, or 200 × 300 on the featured
    // shelf) with the title on a dark bar over the picture, read from across
    // the room. The picture is decoded at twice the tile width; a poster
    // covers the tile, a landscape picture is fitted inside it, so logos
    // keep their shape. Without a picture, or when it fails, a film or TV
    // icon shows. Only the watch progress draws a bar; no live badge.
    component Tv: FocusTile {
        id: tv
        property string title: ""
        property string image: ""
        property bool poster: false
        property real progress: -1
        property real rating: -1
        property bool watched: false
        property int watchedEpisodes: 0
        property int episodeCount: 0
        property real cardWidth: 130
        property real cardHeight: 195
        property bool large: false
        readonly property var form: GalleryTv.card(large, poster, cardWidth)
        readonly property real barValue: GalleryTv.barValue(progress)
        // "cover", "fit" or "icon": what the tile shows now (tests read it).
        readonly property string showing: picture.status === Image.Ready ? (poster ? "cover" : "fit") : "icon"

        width: cardWidth + 14
        height: cardHeight + 14

        Item {
            width: tv.cardWidth
            height: tv.cardHeight
            clip: true
            Rectangle {
                readonly property real side: Math.sqrt(parent.width * parent.width + parent.height * parent.height)
                width: side
                height: side
                anchors.centerIn: parent
                rotation: -45
                gradient: Gradient {
                    GradientStop { position: 0.0; color: "#2A2350" }
                    GradientStop { position: 1.0; color: "#0C1228" }
                }
            }
            GalleryIcon {
                objectName: "tv-card-icon"
                visible: tv.showing === "icon"
                anchors.centerIn: parent
                width: tv.form.fallbackIconSize
                height: width
                name: tv.form.fallbackIcon
                color: AppTheme.mutedText
            }
            Image {
                id: picture
                objectName: "tv-card-image"
                anchors.fill: parent
                visible: status === Image.Ready
                asynchronous: true
                cache: false
                smooth: true
                fillMode: tv.poster ? Image.PreserveAspectCrop : Image.PreserveAspectFit
                source: tv.image.length > 0
                        ? "image://net/" + tv.form.decodeWidth + "/" + encodeURIComponent(tv.image) : ""
            }
            RatingBadge {
                visible: tv.rating >= 0
                rating: Math.max(0, tv.rating)
                small: tv.form.smallRating
                x: LayoutMirroring.enabled ? parent.width - width - 6 : 6
                y: 6
            }
            WatchedMark {
                watched: tv.watched
                watchedEpisodes: tv.watchedEpisodes
                episodeCount: tv.episodeCount
                x: LayoutMirroring.enabled ? 6 : parent.width - width - 6
                y: 6
            }
            Rectangle {
                objectName: "tv-card-title-bar"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: tvBar.visible ? tvBar.top : parent.bottom
                height: tvTitle.height + 8
                color: Qt.rgba(0, 0, 0, 0.62)
                OutsideText {
                    id: tvTitle
                    objectName: "tv-card-title"
                    anchors.centerIn: parent
                    width: parent.width - 8
                    text: tv.title
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: tv.form.titleSize
                    font.weight: tv.form.boldTitle ? Font.Bold : Font.Medium
                    maximumLineCount: tv.form.titleLines
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                }
            }
            Rectangle {
                id: tvBar
                objectName: "card-bar"
                visible: tv.barValue >= 0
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
                    width: parent.width * Math.max(0, tv.barValue)
                    color: GalleryGeometry.barColor(false)
                }
            }
        }
    }
}

import QtQuick
import Tavero

// A gallery card (desktop and phone form): the picture with its badges and
// bar, and the title under it, in a FocusTile. The model fields are those of
// GalleryItemsModel. The TV form is GalleryCard.Tv below (the shelf picks
// it on a TV).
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
            // show them: most cards carry none, and each holds a canvas. An
            // idle loader stays hidden, out of every frame's rendering.
            Loader {
                active: card.rating >= 0
                visible: active
                x: LayoutMirroring.enabled ? parent.width - width - 6 : 6
                y: 6
                sourceComponent: RatingBadge {
                    rating: Math.max(0, card.rating)
                    small: card.cardWidth < 150
                }
            }
            Loader {
                active: card.rating < 0 && card.live
                visible: active
                x: LayoutMirroring.enabled ? parent.width - width - 6 : 6
                y: 6
                sourceComponent: LiveBadge { Accessible.name: L10n.m.playerLiveTooltip }
            }
            Loader {
                active: card.watched || card.watchedEpisodes > 0
                visible: active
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

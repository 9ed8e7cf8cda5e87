import QtQuick
import Tavero

// A card of the category grid, drawn as a GalleryCard: the picture with its
// badges and bar, the title and a second line under it. It binds the values
// the grid's model made for the card (texts, the picture's address, the
// badge's text and colours, the bar), so a card handed to another item
// while scrolling evaluates no script that builds strings. The picture keeps
// its own aspect: it covers the box or fits inside it, as CardImage does.
// Until `ready` the card is its placeholder (the letter on the backdrop):
// a view that hands many cards new items at once makes them ready a few
// at a time, so that no frame waits for a whole screen of texts and
// pictures. A card that is not ready keeps its lines and picture hidden,
// as they were, and takes the new ones when it becomes ready: going back
// to the placeholder lays out nothing.
FocusTile {
    id: card
    property string title: ""
    property string titleLine: ""
    property string subtitle: ""
    property string initial: "?"
    /// An "image://net/…" address, "" without a picture.
    property string picture: ""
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
    readonly property real pictureHeight: poster ? cardWidth * 1.5 : cardWidth * 9 / 16
    readonly property real titleSize: compact ? 13 : 14
    readonly property real subtitleSize: compact ? 11.5 : 12.5
    property real textHeight: 0
    /// The lines, the picture, the badges and the bar are shown.
    property bool ready: true
    onReadyChanged: if (ready) showValues()
    onTitleLineChanged: if (ready) titleText.text = titleLine
    onSubtitleChanged: if (ready) subtitleText.text = subtitle
    onPictureChanged: if (ready) pictureImage.source = card.picture
    Component.onCompleted: if (ready) showValues()
    function showValues() {
        titleText.text = card.titleLine
        subtitleText.text = card.subtitle
        pictureImage.source = card.picture
    }

    width: cardWidth + 14
    height: pictureHeight + textHeight + 14

    Item {
        id: pictureArea
        objectName: "card-image"
        width: card.cardWidth
        height: card.pictureHeight
        clip: true
        // Width ÷ height of the decoded frame, 0 until one arrived.
        property real aspect: 0
        readonly property bool shown: card.ready && card.picture.length > 0 && aspect > 0
        readonly property bool covers: GalleryGeometry.pictureCovers(card.poster, aspect)
        // "cover", "fit" or "letter": what the box shows now (tests read it).
        readonly property string showing: !shown ? "letter" : (covers ? "cover" : "fit")

        // The diagonal backdrop: drawn turned, which costs the software
        // renderer much, so it goes while a picture covers the box.
        Rectangle {
            visible: !(pictureArea.shown && pictureArea.covers)
            readonly property real side: Math.sqrt(pictureArea.width * pictureArea.width
                                                   + pictureArea.height * pictureArea.height)
            width: side
            height: side
            anchors.centerIn: parent
            rotation: -45
            gradient: Gradient {
                GradientStop { position: 0.0; color: "#3A2A6E" }
                GradientStop { position: 1.0; color: "#101838" }
            }
        }
        Image {
            id: pictureImage
            readonly property real margin: pictureArea.covers ? 0 : 0.05 * Math.min(pictureArea.width,
                                                                                  pictureArea.height)
            readonly property real boxWidth: Math.max(0, pictureArea.width - 2 * margin)
            readonly property real boxHeight: Math.max(0, pictureArea.height - 2 * margin)
            readonly property bool widerThanBox: pictureArea.aspect * boxHeight > boxWidth
            width: pictureArea.aspect <= 0 ? boxWidth
                   : (widerThanBox === pictureArea.covers ? boxHeight * pictureArea.aspect : boxWidth)
            height: pictureArea.aspect <= 0 ? boxHeight
                    : (widerThanBox === pictureArea.covers ? boxHeight : boxWidth / pictureArea.aspect)
            x: (pictureArea.width - width) / 2
            y: (pictureArea.height - height) / 2
            asynchronous: true
            cache: false
            smooth: true
            visible: pictureArea.shown
            fillMode: Image.Stretch
            onSourceChanged: pictureArea.aspect = 0
            onStatusChanged: {
                if (status === Image.Ready && sourceSize.height > 0)
                    pictureArea.aspect = sourceSize.width / sourceSize.height
                else if (status !== Image.Ready)
                    pictureArea.aspect = 0
            }
        }
        PlainText {
            anchors.centerIn: parent
            visible: !pictureArea.shown
            text: card.initial
            color: Qt.rgba(AppTheme.mutedText.r, AppTheme.mutedText.g, AppTheme.mutedText.b, 0.55)
            font.pixelSize: Math.max(8, 0.42 * Math.min(pictureArea.width, pictureArea.height))
            font.weight: Font.ExtraBold
        }
        // The badges and the mark are made only for the cards that show
        // them: most cards carry none, and each holds a canvas.
        Loader {
            active: card.ready && card.ratingText.length > 0
            x: LayoutMirroring.enabled ? parent.width - width - 6 : 6
            y: 6
            sourceComponent: Rectangle {
                objectName: "card-rating"
                readonly property bool small: card.cardWidth < 150
                radius: 10
                color: card.ratingColor
                implicitWidth: ratingRow.implicitWidth + 12
                implicitHeight: ratingRow.implicitHeight + 4
                Row {
                    id: ratingRow
                    anchors.centerIn: parent
                    spacing: 3
                    GalleryIcon {
                        name: "star"
                        width: parent.parent.small ? 12 : 15
                        height: width
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    PlainText {
                        text: card.ratingText
                        color: "white"
                        font.pixelSize: parent.parent.small ? 11 : 13
                        font.weight: Font.ExtraBold
                    }
                }
            }
        }
        Loader {
            active: card.ready && card.ratingText.length === 0 && card.live
            x: LayoutMirroring.enabled ? parent.width - width - 6 : 6
            y: 6
            sourceComponent: LiveBadge { Accessible.name: L10n.m.playerLiveTooltip }
        }
        Loader {
            active: card.ready && (card.watched || card.watchedEpisodes > 0)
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
            visible: card.ready && card.barValue >= 0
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
                color: card.barColor
            }
        }
    }
    Column {
        visible: card.ready
        x: 2
        y: card.pictureHeight + 6
        width: card.cardWidth - 4
        OutsideText {
            id: titleText
            objectName: "grid-card-line"
            width: parent.width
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
            id: subtitleText
            width: parent.width
            visible: text.length > 0
            color: AppTheme.mutedText
            font.pixelSize: card.subtitleSize
            maximumLineCount: 1
            elide: Text.ElideRight
            lineHeightMode: Text.FixedHeight
            lineHeight: card.subtitleSize * 1.25
        }
    }
}

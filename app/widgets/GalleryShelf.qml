import QtQuick
import QtQuick.Controls
import Tavero

// One shelf of the gallery: a heading (with a see-all link when the row has
// a view) over a horizontal list of cards. Arrows page by 0.85 of the
// viewport in 260 ms while the cards overflow; they follow the layout, so a
// window that narrows gets them without any scrolling.
// On a TV the cards are fixed tiles (GalleryCard.Tv) that a held select
// favourites, the heading is a plain title, there are no arrows (the focus
// scrolls the list), and a category shelf ends with a see-all card.
Column {
    id: shelf
    property string title: ""
    property int view: -1
    property var cards: null
    property bool large: false
    // The featured shelf on a TV: its first card takes the first focus.
    property bool autofocusFirst: false
    property bool television: AppMode.television
    signal open(var row, int index)
    signal openView(int view)
    signal toggleFavorite(var row, int index)

    readonly property var window: Window.window
    readonly property bool compact: !television && (window ? window.width < 600 : false)
    readonly property bool poster: cards ? cards.poster : false
    readonly property var metrics: GalleryGeometry.cardMetrics(large, poster, window ? window.width : 1280,
                                                               window ? window.height : 720)
    readonly property real textHeight: GalleryGeometry.textHeight(compact)
    readonly property size tile: GalleryGeometry.tileSize(large, 0, 0, true)
    readonly property bool seeAllCard: GalleryTv.seeAllCard(television, large, view)
    readonly property alias cardList: list
    // Logical offset from the start edge (the right one when mirrored).
    readonly property real maxExtent: Math.max(0, list.contentWidth - list.width)
    readonly property real offset: list.effectiveLayoutDirection === Qt.RightToLeft ? maxExtent - (list.contentX - list.originX)
                                                           : list.contentX - list.originX
    readonly property bool backArrow: !television && GalleryGeometry.shelfBackArrow(offset, maxExtent)
    readonly property bool forwardArrow: !television && GalleryGeometry.shelfForwardArrow(offset, maxExtent)
    spacing: 4

    // Where the reader left the shelf: at its start, else the card at its
    // start edge. A mirrored list reads a card's place from its left edge
    // and its width, so cards that change width in place (another row's
    // cards at this place, a resized window) shift the whole row by the
    // difference: the first card partly off the right edge, both arrows
    // shown. Once their widths have settled the shelf goes back to where
    // the reader left it.
    property bool atStart: true
    property int startIndex: 0
    readonly property real slotWidth: metrics.width + 14
    onSlotWidthChanged: settle.restart()
    onCardsChanged: {
        atStart = true
        startIndex = 0
        showCards()
        settle.restart()
    }
    Component.onCompleted: showCards()
    // Slots are reused while the shelf pages, but never across rows: a slot
    // pooled from one row's cards and taken up by another row's (a tab
    // switch puts another row at a shelf's place) kept showing the old
    // row's card. The old row's slots go to the pool, the pool is emptied,
    // then the new row's slots are made.
    function showCards() {
        if (list.model === cards) return
        list.model = null
        list.reuseItems = false
        list.reuseItems = true
        list.model = cards
    }
    function notePlace() {
        atStart = offset <= 1
        const mirrored = list.effectiveLayoutDirection === Qt.RightToLeft
        const edge = mirrored ? list.contentX + list.width - 1 : list.contentX + 1
        startIndex = Math.max(0, list.indexAt(edge, list.height / 2))
    }
    function keepPlace() {
        if (television || list.count === 0) return
        if (atStart) list.positionViewAtBeginning()
        else list.positionViewAtIndex(startIndex, ListView.Beginning)
    }

    // A timer of the shelf's own, not a deferred call: it goes with the
    // shelf when another row replaces it before it fires.
    Timer {
        id: settle
        interval: 0
        onTriggered: shelf.keepPlace()
    }

    function page(direction) {
        const target = GalleryGeometry.shelfPageTarget(offset, direction, list.width, maxExtent)
        paging.to = list.originX + (list.effectiveLayoutDirection === Qt.RightToLeft ? maxExtent - target : target)
        paging.restart()
    }

    Item {
        width: shelf.width
        height: (shelf.television ? 28 : heading.implicitHeight) + 8
        OutsideText {
            objectName: "shelf-title-" + shelf.title
            visible: shelf.television
            x: LayoutMirroring.enabled ? parent.width - width - 8 : 8
            width: Math.min(implicitWidth, shelf.width - 16)
            text: shelf.title
            color: shelf.large ? AppTheme.text
                               : Qt.rgba(AppTheme.text.r, AppTheme.text.g, AppTheme.text.b, 0.74)
            font.pixelSize: 20
            font.weight: Font.Bold
            maximumLineCount: 1
            elide: Text.ElideRight
        }
        Row {
            id: heading
            visible: !shelf.television
            objectName: shelf.view >= 0 ? "shelf-see-all-" + shelf.title : ""
            x: LayoutMirroring.enabled ? parent.width - width - 8 : 8
            spacing: 2
            OutsideText {
                text: shelf.title
                color: Qt.rgba(AppTheme.text.r, AppTheme.text.g, AppTheme.text.b, 0.74)
                font.pixelSize: shelf.compact ? 19 : 22
                font.weight: Font.Medium
                elide: Text.ElideRight
                width: Math.min(implicitWidth, shelf.width - 60)
            }
            Chevron {
                visible: shelf.view >= 0
                pointsLeft: LayoutMirroring.enabled
                size: shelf.compact ? 24 : 28
                color: Qt.rgba(AppTheme.text.r, AppTheme.text.g, AppTheme.text.b, 0.74)
                anchors.verticalCenter: parent.verticalCenter
            }
            TapHandler {
                enabled: shelf.view >= 0
                onTapped: shelf.openView(shelf.view)
            }
            HoverHandler { id: headingHover }
            // Made on the first hover: a tooltip is a popup, too much to
            // make with every shelf that scrolls into view.
            Loader {
                active: headingHover.hovered && shelf.view >= 0
                sourceComponent: GuardedToolTip {
                    hovered: headingHover.hovered
                    text: L10n.m.gallerySeeAll
                }
            }
        }
    }
    Item {
        width: shelf.width
        height: list.height
        ListView {
            id: list
            width: parent.width
            height: shelf.television ? GalleryTv.shelfListHeight(shelf.large)
                                     : shelf.metrics.imageHeight + shelf.metrics.textHeight + 14
            orientation: ListView.Horizontal
            // Mirrored layouts turn it to right-to-left.
            layoutDirection: Qt.LeftToRight
            spacing: shelf.compact ? 8 : 12
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            // The shelf's cards, set by showCards.
            model: null
            reuseItems: true
            // The remote's navigation moves between the cards on a TV.
            keyNavigationEnabled: !shelf.television
            delegate: shelf.television ? tvCard : desktopCard
            footer: shelf.seeAllCard ? seeAll : null
            // Half a page ahead on each side is made before it slides in;
            // the rest of a page comes as it slides, in slots of the card's
            // size whose cards are made over the following frames. A larger
            // buffer keeps more cards of every shelf in each frame's
            // rendering.
            cacheBuffer: Math.max(0, Math.round(width / 2))
            NumberAnimation on contentX {
                id: paging
                running: false
                duration: 260
                easing.type: Easing.OutCubic
                onFinished: shelf.notePlace()
            }
            onMovementEnded: shelf.notePlace()
        }
        Component {
            id: desktopCard
            // A slot of the card's size whose card is made over the next
            // frames (an asynchronous loader): a shelf that comes into view,
            // or a page of cards that slides in, never makes all its cards
            // in one frame. The slot takes the model's values as they are
            // (required properties, set again when the slot is reused).
            Item {
                id: slot
                required property int index
                required property string cardName
                required property string titleLine
                required property string subtitle
                required property string initial
                required property string pictureKey
                required property string ratingText
                required property color ratingColor
                required property bool live
                required property real barValue
                required property color barColor
                required property bool watched
                required property int watchedEpisodes
                required property int episodeCount
                width: shelf.slotWidth
                height: list.height
                Loader {
                    asynchronous: true
                    sourceComponent: GalleryCard {
                        objectName: slot.cardName
                        titleLine: slot.titleLine
                        subtitle: slot.subtitle
                        initial: slot.initial
                        pictureKey: slot.pictureKey
                        ratingText: slot.ratingText
                        ratingColor: slot.ratingColor
                        live: slot.live
                        barValue: slot.barValue
                        barColor: slot.barColor
                        watched: slot.watched
                        watchedEpisodes: slot.watchedEpisodes
                        episodeCount: slot.episodeCount
                        poster: shelf.poster
                        compact: shelf.compact
                        cardWidth: shelf.metrics.width
                        textHeight: shelf.textHeight
                        onTapped: shelf.open(shelf.cards, slot.index)
                        onLongPressed: shelf.toggleFavorite(shelf.cards, slot.index)
                        onFocused: if (activeFocus) list.positionViewAtIndex(slot.index, ListView.Center)
                    }
                }
            }
        }
        Component {
            id: tvCard
            GalleryCard.Tv {
                required property int index
                required property var model
                title: model.title
                image: model.image
                progress: model.progress
                rating: model.rating
                watched: model.watched
                watchedEpisodes: model.watchedEpisodes
                episodeCount: model.episodeCount
                objectName: "card-" + model.title
                poster: shelf.poster
                large: shelf.large
                cardWidth: shelf.tile.width
                cardHeight: shelf.tile.height
                autofocusFirst: GalleryTv.autofocus(shelf.television, shelf.autofocusFirst, index)
                TvHoldToFavorite.enabled: true
                TvHoldToFavorite.onHeld: shelf.toggleFavorite(shelf.cards, index)
                onTapped: shelf.open(shelf.cards, index)
                onLongPressed: shelf.toggleFavorite(shelf.cards, index)
                onFocused: if (activeFocus) ListView.view.positionViewAtIndex(index, ListView.Center)
            }
        }
        Component {
            id: seeAll
            Item {
                width: seeAllTile.width + list.spacing
                height: seeAllTile.height
                SeeAllCard {
                    id: seeAllTile
                    // The list's spacing stays on the side of the last card.
                    anchors.right: parent.right
                    cardWidth: shelf.tile.width
                    cardHeight: shelf.tile.height
                    label: L10n.m.gallerySeeAll
                    objectName: "shelf-see-all-card-" + shelf.title
                    onTapped: shelf.openView(shelf.view)
                }
            }
        }
        ShelfArrow {
            objectName: "shelf-left-" + shelf.title
            visible: shelf.backArrow
            icon: "chevronLeft"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            onActivated: shelf.page(-1)
        }
        ShelfArrow {
            objectName: "shelf-right-" + shelf.title
            visible: shelf.forwardArrow
            icon: "chevronRight"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            onActivated: shelf.page(1)
        }
    }

    // The TV shelf's last tile: a framed box with the see-all text and a
    // chevron, which opens the row's full view.
    component SeeAllCard: FocusTile {
        id: card
        property real cardWidth: 130
        property real cardHeight: 195
        property string label: ""
        width: cardWidth + 14
        height: cardHeight + 14
        Rectangle {
            width: card.cardWidth
            height: card.cardHeight
            radius: 10
            color: "transparent"
            border.width: 1
            border.color: AppTheme.outline
            Column {
                anchors.centerIn: parent
                width: parent.width - 16
                spacing: 6
                PlainText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: card.label
                    color: AppTheme.text
                    font.pixelSize: 14
                    font.weight: Font.Medium
                }
                GalleryIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 28
                    height: 28
                    name: LayoutMirroring.enabled ? "chevronLeft" : "chevronRight"
                }
            }
        }
    }

    // A chevron of two rounded strokes (the icon set's chevron, drawn as
    // two turned rectangles): a shelf shows up to three, and a canvas for
    // each would run its painting script on the GUI thread as the shelf
    // comes into view.
    component Chevron: Item {
        id: chevron
        property real size: 24
        property bool pointsLeft: false
        property color color: "white"
        // On the icon's 24-unit grid: strokes from (9, 5) to (16, 12) and on
        // to (9, 19), 2.4 wide with round ends.
        readonly property real unit: size / 24
        readonly property real strokeLength: (7 * Math.SQRT2 + 2.4) * unit
        width: size
        height: size
        Rectangle {
            width: chevron.strokeLength
            height: 2.4 * chevron.unit
            radius: height / 2
            antialiasing: true
            color: chevron.color
            x: (chevron.pointsLeft ? 11.5 : 12.5) * chevron.unit - width / 2
            y: 8.5 * chevron.unit - height / 2
            rotation: chevron.pointsLeft ? -45 : 45
        }
        Rectangle {
            width: chevron.strokeLength
            height: 2.4 * chevron.unit
            radius: height / 2
            antialiasing: true
            color: chevron.color
            x: (chevron.pointsLeft ? 11.5 : 12.5) * chevron.unit - width / 2
            y: 15.5 * chevron.unit - height / 2
            rotation: chevron.pointsLeft ? 45 : -45
        }
    }

    component ShelfArrow: Rectangle {
        id: arrow
        property string icon: ""
        signal activated()
        width: 40
        height: 40
        radius: 20
        anchors.margins: 6
        color: Qt.rgba(0, 0, 0, 0.6)
        Chevron {
            anchors.centerIn: parent
            size: 28
            // Mirrored layouts turn the arrows with the list.
            pointsLeft: (arrow.icon === "chevronLeft") !== LayoutMirroring.enabled
        }
        TapHandler { onTapped: arrow.activated() }
    }
}

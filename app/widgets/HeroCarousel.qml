import QtQuick
import Tavero

// The featured row as a swipeable carousel of its first six cards (`pages`),
// with page dots when there are two or more. A tap hands the page's card
// and the whole featured row (`row`, up to twelve cards) to open. It turns
// only when the user swipes or drags it.
Column {
    id: hero
    property var row: null
    property var pages: null
    signal open(var row, int index)
    signal toggleFavorite(var row, int index)
    readonly property var window: Window.window
    readonly property bool compact: window ? window.width < 600 : false
    readonly property int currentPage: pager.currentIndex
    readonly property int pageCount: pager.count
    spacing: 8

    ListView {
        id: pager
        objectName: "hero-pager"
        width: hero.width
        height: GalleryGeometry.heroHeight(hero.window ? hero.window.width : 1280,
                                           hero.window ? hero.window.height : 720, hero.width)
        orientation: ListView.Horizontal
        // Mirrored layouts turn it to right-to-left.
        layoutDirection: Qt.LeftToRight
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        model: hero.pages
        delegate: HeroPage {
            required property int index
            required property var model
            title: model.title
            nowTitle: model.nowTitle
            group: model.group
            image: model.image
            nowProgress: model.nowProgress
            objectName: "hero-page-" + index
            width: pager.width
            height: pager.height
            compact: hero.compact
            liveLabel: L10n.m.galleryLiveBadge
            onTapped: hero.open(hero.row, index)
            onLongPressed: hero.toggleFavorite(hero.row, index)
        }
    }
    Row {
        objectName: "hero-dots"
        visible: pager.count >= 2
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6
        Repeater {
            model: pager.count >= 2 ? pager.count : 0
            delegate: Rectangle {
                required property int index
                readonly property bool current: index === pager.currentIndex
                height: 7
                radius: 3.5
                width: current ? 22 : 7
                color: current ? "white" : Qt.rgba(1, 1, 1, 0.38)
                Behavior on width { NumberAnimation { duration: 180 } }
                Behavior on color { ColorAnimation { duration: 180 } }
            }
        }
    }
}

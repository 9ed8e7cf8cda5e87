import QtQuick
import Tavero

// The gallery's shelves page: category chips, the featured row (a hero
// carousel) and one shelf per row, in a lazily built vertical list; only
// the centred empty text when there is nothing at all. The rows are list
// models updated in place, so shelf offsets and the carousel's page
// survive refreshes.
Item {
    id: gallery
    property var featured: null
    property var heroPages: null
    property var rows: null
    property string emptyText: ""
    // The open view's full page (a see-all, a chip, the rail's search or
    // favourites): its category grid shows in place of the shelves.
    property var grid: null
    property bool gridShown: false
    signal open(var row, int index)
    signal openView(int view)
    signal toggleFavorite(var row, int index)

    readonly property bool hasChips: !AppTheme.television && rows !== null && rows.chips.length > 0
    readonly property bool hasFeatured: featured !== null && featured.count > 0
    readonly property bool empty: !hasChips && !hasFeatured && (rows === null || rows.count === 0)

    ListView {
        id: galleryList
        objectName: "gallery-list"
        anchors.fill: parent
        visible: !gallery.empty && !gallery.gridShown
        spacing: 12
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 400
        header: Column {
            width: galleryList.width
            spacing: 12
            CategoryChips {
                objectName: "gallery-chips"
                visible: gallery.hasChips
                width: parent.width
                height: visible ? (compact ? 52 : 56) : 0
                chips: gallery.rows ? gallery.rows.chips : []
                onSelect: view => gallery.openView(view)
            }
            HeroCarousel {
                objectName: "gallery-hero"
                visible: gallery.hasFeatured
                width: parent.width
                row: gallery.featured
                pages: gallery.heroPages
                onOpen: (row, index) => gallery.open(row, index)
                onToggleFavorite: (row, index) => gallery.toggleFavorite(row, index)
            }
        }
        footer: Item { width: 1; height: 32 }
        model: gallery.rows
        delegate: GalleryShelf {
            // The row's roles under other names: the shelf has its own
            // title and view properties, which these set.
            required property int index
            required property var model
            title: model.title
            view: model.view
            objectName: "shelf-" + model.title
            width: galleryList.width
            // A role: another row at this place brings its own cards.
            cards: model.cards
            onOpen: (row, i) => gallery.open(row, i)
            onOpenView: v => gallery.openView(v)
            onToggleFavorite: (row, i) => gallery.toggleFavorite(row, i)
        }
    }
    PlainText {
        objectName: "gallery-empty"
        anchors.centerIn: parent
        visible: gallery.empty && !gallery.gridShown
        width: Math.min(parent.width - 48, 480)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: gallery.emptyText
        color: AppTheme.mutedText
        font.pixelSize: 15
    }
    Loader {
        objectName: "gallery-grid"
        anchors.fill: parent
        active: gallery.gridShown && gallery.grid !== null
        sourceComponent: CategoryGrid { model: gallery.grid }
    }
}

import QtQuick
import Tavero

// The gallery's shelves page: category chips, the featured row (a hero
// carousel) and one shelf per row, in a lazily built vertical list; only
// the centred empty text when there is nothing at all. The rows are list
// models updated in place, so shelf offsets and the carousel's page
// survive refreshes. On a TV the featured row is a shelf of large tiles
// whose first card takes the first focus, and there are no chips.
Item {
    id: gallery
    property var featured: null
    property string featuredTitle: ""
    property var heroPages: null
    property var rows: null
    property string emptyText: ""
    property bool television: AppMode.television
    // The open view's full page (a see-all, a chip, the rail's search or
    // favourites): its category grid shows in place of the shelves.
    property var grid: null
    property bool gridShown: false
    signal open(var row, int index)
    signal openView(int view)
    signal toggleFavorite(var row, int index)

    readonly property bool hasChips: !television && rows !== null && rows.chips.length > 0
    readonly property string featuredForm: GalleryTv.featuredForm(television, featured !== null ? featured.count : 0)
    readonly property bool hasFeatured: featuredForm.length > 0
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
        // No current shelf: a current item would be given the focus, taking
        // it from the card that holds it (the first featured card on a TV).
        currentIndex: -1
        // On a TV the arrows move the focus from card to card (the remote's
        // navigation), not the list's current shelf.
        keyNavigationEnabled: !gallery.television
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
                objectName: gallery.featuredForm === "carousel" ? "gallery-hero" : ""
                visible: gallery.featuredForm === "carousel"
                width: parent.width
                row: gallery.featured
                pages: gallery.television ? null : gallery.heroPages
                onOpen: (row, index) => gallery.open(row, index)
                onToggleFavorite: (row, index) => gallery.toggleFavorite(row, index)
            }
            GalleryShelf {
                objectName: gallery.featuredForm === "shelf" ? "gallery-hero" : ""
                visible: gallery.featuredForm === "shelf"
                width: parent.width
                television: gallery.television
                title: gallery.featuredTitle
                large: true
                autofocusFirst: true
                cards: visible ? gallery.featured : null
                onOpen: (row, index) => gallery.open(row, index)
                onToggleFavorite: (row, index) => gallery.toggleFavorite(row, index)
            }
        }
        footer: Item { width: 1; height: 32 }
        model: gallery.rows
        // Each shelf in a scope: the list makes the delegate that takes the
        // focus its current one and gives it the focus, which a scope keeps
        // on the card inside.
        delegate: FocusScope {
            id: row
            required property int index
            required property var model
            width: galleryList.width
            height: rowShelf.height
            GalleryShelf {
                id: rowShelf
                // The row's roles under other names: the shelf has its own
                // title and view properties, which these set.
                title: row.model.title
                view: row.model.view
                objectName: "shelf-" + row.model.title
                width: galleryList.width
                television: gallery.television
                // A role: another row at this place brings its own cards.
                cards: row.model.cards
                onOpen: (cards, i) => gallery.open(cards, i)
                onOpenView: v => gallery.openView(v)
                onToggleFavorite: (cards, i) => gallery.toggleFavorite(cards, i)
            }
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

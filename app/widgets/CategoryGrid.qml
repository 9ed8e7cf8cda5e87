import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavero

// The full view of one home view in the gallery: every item of it as a
// grid of cards or a list of rows, with a text filter, five orders and, on
// windows at least 600 px wide, a panel about the item under focus or
// pointer. The state (query, order, presentation, search, selection) is the
// model's; it lives as long as the model shows a view with the same key.
// Under 240 px of height (not on TV) the panel, header, search field and a
// 240 px content box scroll together, and the header hides while searching.
Item {
    id: grid
    objectName: "category-grid"
    property var model: null
    /// Hands the panel of a film or series its details (none: the panel
    /// shows what the item has).
    property MediaInfoController mediaInfo: null
    readonly property var window: Window.window
    readonly property real windowWidth: window ? window.width : width
    readonly property real windowHeight: window ? window.height : height
    readonly property bool television: AppTheme.television
    readonly property bool shortLayout: !television && height < 240
    readonly property bool phone: GalleryGeometry.phoneGrid(windowWidth, television)
    readonly property bool searching: model !== null && model.searching
    readonly property bool listMode: model !== null && model.listMode
    readonly property bool infoShown: model !== null && model.selectedRow >= 0 && windowWidth >= 600
    readonly property bool headerShown: !(shortLayout && searching)
    readonly property bool empty: model === null || model.count === 0
    // A view with another key starts with the search as it asks.
    readonly property string viewKey: model ? model.key : ""
    onViewKeyChanged: focusSearchLater.restart()
    onSearchingChanged: if (searching) focusSearchLater.restart()
    Component.onCompleted: focusSearchLater.restart()
    // Cards handed other items show their placeholders, then their content
    // a few per turn of the event loop.
    CardPacer { id: cardPacer }
    Timer {
        id: focusSearchLater
        interval: 0
        // Not on TV: there the first cell takes the focus.
        onTriggered: if (grid.searching && !grid.television && searchField.visible) searchField.forceActiveFocus()
    }

    Flickable {
        id: page
        objectName: "grid-page"
        anchors.fill: parent
        interactive: grid.shortLayout
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: width
        contentHeight: infoPanel.height + header.height + searchBox.height + content.height

        Column {
            id: column
            width: page.width
            spacing: 0

            GridInfo {
                id: infoPanel
                objectName: "grid-info"
                visible: grid.infoShown
                width: parent.width
                height: visible ? 250 : 0
                item: grid.model ? grid.model.selected : ({})
                mediaInfo: grid.mediaInfo
            }

            Item {
                id: header
                objectName: "grid-header"
                visible: grid.headerShown
                width: parent.width
                height: visible ? 56 : 0
                // The title at the start edge, the buttons at the end: anchors
                // and the row follow the interface's direction. The title's
                // box is as wide as its text, so a title in another script
                // still stands at the start edge.
                OutsideText {
                    objectName: "grid-title"
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, Math.max(0, parent.width - 24 - headerButtons.width - 8))
                    text: grid.model ? grid.model.title : ""
                    color: AppTheme.text
                    font.pixelSize: 22
                    font.weight: Font.ExtraBold
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                Row {
                    id: headerButtons
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    height: 44
                    spacing: 4
                    HeaderButton {
                        objectName: "grid-view"
                        icon: grid.listMode ? "grid" : "list"
                        tip: grid.listMode ? L10n.m.galleryViewGrid : L10n.m.galleryViewList
                        onActivated: grid.model.listMode = !grid.model.listMode
                    }
                    HeaderButton {
                        id: sortButton
                        objectName: "grid-sort"
                        icon: "sort"
                        tip: L10n.m.gallerySort
                        onActivated: sortMenu.open()
                        Menu {
                            id: sortMenu
                            objectName: "grid-sort-menu"
                            y: sortButton.height
                            Repeater {
                                model: grid.model ? grid.model.sortEntries : []
                                MenuItem {
                                    required property var modelData
                                    objectName: "grid-sort-" + modelData.sort
                                    height: 48
                                    text: modelData.label
                                    checkable: true
                                    checked: modelData.current
                                    onTriggered: grid.model.sort = modelData.sort
                                }
                            }
                        }
                    }
                    HeaderButton {
                        objectName: "grid-search"
                        icon: grid.searching ? "close" : "search"
                        tip: L10n.m.gallerySearch
                        onActivated: grid.model.searching = !grid.model.searching
                    }
                }
            }

            Item {
                id: searchBox
                visible: grid.searching
                width: parent.width
                height: visible ? 48 : 0
                TextField {
                    id: searchField
                    objectName: "grid-search-field"
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: grid.shortLayout ? 56 : 12
                    anchors.topMargin: 4
                    anchors.bottomMargin: 4
                    leftPadding: 40
                    placeholderText: L10n.m.gallerySearch
                    font.pixelSize: 15
                    color: AppTheme.text
                    text: grid.model ? grid.model.query : ""
                    onTextEdited: grid.model.query = text
                    background: Rectangle {
                        radius: 8
                        color: AppTheme.surface
                        border.width: searchField.activeFocus ? 2 : 1
                        border.color: searchField.activeFocus ? AppTheme.pink : AppTheme.outline
                    }
                    GalleryIcon {
                        name: "search"
                        color: AppTheme.mutedText
                        width: 20
                        height: 20
                        x: LayoutMirroring.enabled ? parent.width - width - 12 : 12
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                HeaderButton {
                    objectName: "grid-search-close"
                    visible: grid.shortLayout
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "close"
                    tip: qsTranslate("QPlatformTheme", "Close")
                    onActivated: grid.model.searching = false
                }
            }

            Item {
                id: content
                width: parent.width
                height: grid.shortLayout ? 240 : Math.max(0, grid.height - y)

                PlainText {
                    objectName: "grid-empty"
                    anchors.centerIn: parent
                    visible: grid.empty
                    width: Math.min(parent.width - 48, 480)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: grid.model ? grid.model.message : ""
                    color: AppTheme.mutedText
                    font.pixelSize: 15
                }

                GridView {
                    id: cells
                    objectName: "grid-cells"
                    readonly property bool poster: grid.model ? grid.model.poster : false
                    readonly property real startInset: grid.phone ? 10 : 0
                    readonly property real extent: Math.max(0, parent.width - startInset - 12)
                    // TV: cells of at most 168 across, 4 apart, 1 ÷ 0.64 high.
                    readonly property var layout: grid.television
                        ? ({ columns: Math.max(1, Math.ceil((extent + 4) / 172)),
                             cellWidth: (extent - (Math.max(1, Math.ceil((extent + 4) / 172)) - 1) * 4)
                                        / Math.max(1, Math.ceil((extent + 4) / 172)) })
                        : GalleryGeometry.gridLayout(poster, grid.windowWidth, grid.windowHeight, extent, false)
                    readonly property real cardCellWidth: layout.cellWidth
                    readonly property real cardCellHeight: grid.television ? layout.cellWidth / 0.64 : layout.cellHeight
                    visible: !grid.empty && !grid.listMode
                    x: LayoutMirroring.enabled ? 12 : startInset
                    width: extent + 4
                    height: parent.height
                    cellWidth: cardCellWidth + 4
                    cellHeight: cardCellHeight + 4
                    bottomMargin: 32
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    reuseItems: true
                    cacheBuffer: 0
                    model: visible ? grid.model : null
                    // What every card shares, read once here.
                    readonly property bool compact: grid.windowWidth < 600
                    readonly property real textHeight: GalleryGeometry.textHeight(compact)
                    readonly property int pictureWidth: Math.max(1, Math.round((cardCellWidth - 14)
                                                                                * Screen.devicePixelRatio))
                    // The width the model's picture addresses ask for.
                    Binding {
                        target: grid.model
                        when: grid.model !== null
                        property: "pictureWidth"
                        value: cells.pictureWidth
                    }
                    // Cards bind the model's plain values (required
                    // properties, no script) and are reused while scrolling
                    // and jumping; only the cells in view have one. A card
                    // made with the view shows its item at once; one handed
                    // another item (the index changes before the values)
                    // shows its placeholder until the pacer's turn, so a
                    // jump does not lay out a screen of texts in one go.
                    delegate: Item {
                        id: cell
                        required property int index
                        required property string cardName
                        required property string title
                        required property string titleLine
                        required property string subtitle
                        required property string initial
                        required property string picture
                        required property string ratingText
                        required property color ratingColor
                        required property bool live
                        required property real barValue
                        required property color barColor
                        required property bool watched
                        required property int watchedEpisodes
                        required property int episodeCount
                        width: cells.cardCellWidth
                        height: cells.cardCellHeight
                        onIndexChanged: {
                            card.ready = false
                            cardPacer.queue(card)
                        }
                        GridCard {
                            id: card
                            anchors.centerIn: parent
                            objectName: cell.cardName
                            title: cell.title
                            titleLine: cell.titleLine
                            subtitle: cell.subtitle
                            initial: cell.initial
                            picture: cell.picture
                            ratingText: cell.ratingText
                            ratingColor: cell.ratingColor
                            live: cell.live
                            barValue: cell.barValue
                            barColor: cell.barColor
                            watched: cell.watched
                            watchedEpisodes: cell.watchedEpisodes
                            episodeCount: cell.episodeCount
                            poster: cells.poster
                            compact: cells.compact
                            textHeight: cells.textHeight
                            cardWidth: cells.cardCellWidth - 14
                            autofocusFirst: grid.television && cell.index === 0
                            onTapped: grid.model.open(cell.index)
                            onLongPressed: grid.model.toggleFavorite(cell.index)
                            onFocused: grid.model.select(cell.index)
                        }
                    }
                }

                ListView {
                    id: rows
                    objectName: "grid-list"
                    visible: !grid.empty && grid.listMode
                    anchors.fill: parent
                    anchors.leftMargin: grid.phone ? 10 : 0
                    anchors.rightMargin: 12
                    bottomMargin: 32
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    reuseItems: true
                    model: visible ? grid.model : null
                    // Rows bind the model's plain values (required
                    // properties, no script), like the cards.
                    delegate: GridRow {
                        width: rows.width
                        autofocusFirst: grid.television && index === 0
                        onTapped: grid.model.open(index)
                        onLongPressed: grid.model.toggleFavorite(index)
                        onFocused: grid.model.select(index)
                    }
                }
            }
        }
    }

    component HeaderButton: Rectangle {
        id: button
        property string icon: ""
        property string tip: ""
        signal activated()
        width: 44
        height: 44
        radius: 22
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        color: hover.hovered || activeFocus ? AppTheme.raisedSurface : "transparent"
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: tip
        GridIcon { anchors.centerIn: parent; name: button.icon; width: 24; height: 24 }
        TapHandler { onTapped: button.activated() }
        HoverHandler { id: hover }
        Keys.onReturnPressed: button.activated()
        Keys.onEnterPressed: button.activated()
        Keys.onSpacePressed: button.activated()
        GuardedToolTip { hovered: hover.hovered; text: button.tip }
    }

    // The header's icons: grid, list, sort and close drawn here, search
    // from the gallery's set.
    component GridIcon: Canvas {
        id: gicon
        property string name: ""
        property color color: AppTheme.text
        onNameChanged: requestPaint()
        onColorChanged: requestPaint()
        // The list and sort marks read from the start edge.
        readonly property bool mirrored: LayoutMirroring.enabled && (name === "list" || name === "sort")
        onMirroredChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const s = Math.min(width, height) / 24
            if (gicon.mirrored) {
                ctx.translate(width, 0)
                ctx.scale(-1, 1)
            }
            ctx.scale(s, s)
            ctx.strokeStyle = gicon.color
            ctx.fillStyle = gicon.color
            ctx.lineWidth = 2.2
            ctx.lineCap = "round"
            const line = (x1, y1, x2, y2) => { ctx.beginPath(); ctx.moveTo(x1, y1); ctx.lineTo(x2, y2); ctx.stroke() }
            switch (gicon.name) {
            case "grid":
                for (const x of [4, 13]) for (const y of [4, 13]) { ctx.strokeRect(x, y, 7, 7) }
                break
            case "list":
                for (const y of [6, 12, 18]) { line(9, y, 20, y); ctx.fillRect(3.5, y - 1.5, 3, 3) }
                break
            case "sort":
                line(4, 6, 20, 6); line(4, 12, 15, 12); line(4, 18, 10, 18)
                break
            case "close":
                line(6, 6, 18, 18); line(18, 6, 6, 18)
                break
            case "search":
                ctx.beginPath(); ctx.arc(10.5, 10.5, 6, 0, 2 * Math.PI); ctx.stroke(); line(15, 15, 20, 20)
                break
            }
        }
    }

    // The panel about the selected item. A film or a series (through its
    // first episode) shows the film and series panel with its details and
    // download button; a live channel, or a series without episodes, its
    // poster, title and group, and its rating when it has one.
    component GridInfo: Item {
        id: info
        property var item: ({})
        property MediaInfoController mediaInfo: null
        readonly property bool vod: info.item.vod === true
        clip: true
        // Each form made only when it is needed.
        Loader {
            anchors.fill: parent
            anchors.margins: 12
            active: info.vod && info.visible
            sourceComponent: VodInfo {
                objectName: "grid-info-vod"
                homeState: null
                mediaInfo: info.mediaInfo
                current: info.vod ? info.item.current : ({})
                showFavorite: false
            }
        }
        Loader {
            anchors.fill: parent
            anchors.margins: 12
            active: !info.vod && info.visible
            sourceComponent: Row {
                spacing: 16
                PosterImage {
                    id: infoPoster
                    width: 140
                    height: Math.min(210, info.height - 24)
                    url: info.item.image !== undefined ? info.item.image : ""
                    icon: infoPoster.tvIcon
                }
                Column {
                    width: parent.width - infoPoster.width - parent.spacing
                    spacing: 6
                    // As wide as its text (at most the column), at the start
                    // edge: a title in another script stands beside the poster.
                    OutsideText {
                        objectName: "grid-info-title"
                        anchors.left: parent.left
                        width: Math.min(implicitWidth, parent.width)
                        text: info.item.title !== undefined ? info.item.title : ""
                        color: AppTheme.text
                        font.pixelSize: 24
                        font.weight: Font.ExtraBold
                        maximumLineCount: 3
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                    }
                    OutsideText {
                        anchors.left: parent.left
                        width: Math.min(implicitWidth, parent.width)
                        visible: text.length > 0
                        text: info.item.group !== undefined ? info.item.group : ""
                        color: AppTheme.mutedText
                        font.pixelSize: 15
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                    RatingBadge {
                        anchors.left: parent.left
                        visible: info.item.rating !== undefined && info.item.rating >= 0
                        rating: info.item.rating !== undefined ? Math.max(0, info.item.rating) : 0
                    }
                }
            }
        }
    }
}

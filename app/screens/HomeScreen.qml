import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tavero

// The main screen once a playlist source exists. In its gallery layout
// (not lite, the "enhanced" home view; always on TV): a header, the rail
// (from 720 px) or the bottom bar, and the gallery's pages (shelves, a
// category's page, history, guide, a card's detail); everything plays in
// the full-screen player route. In its classic layout: the
// top bar with the tabs, the category sidebar (a drawer below 900 px), the
// player pane (at least 300 px high beside the sidebar when wide, growing
// with the window up to half the body; at most 45 % of the height when
// narrow; see HomeLayout) and the list of the selected view. While the playlist
// loads, or after its load failed, only that state shows under the top bar.
// In lite mode there is no player pane: the sidebar (wide) and the list, and
// every selection plays in the full-screen player route.
// Everything it shows comes from HomeScreenState: its browse state (tabs,
// views, list) and its playback state (what plays).
Rectangle {
    id: home
    objectName: "home-screen"
    property QtObject controller: null   // AppController
    property QtObject library: null      // LibraryController
    property QtObject parental: null     // ParentalController
    property QtObject mediaInfo: null    // MediaInfoController
    // The root view's pop-out launcher, kept beyond this screen.
    property QtObject popOut: null       // PopOutLauncher
    // The download queue; null: the home offers no downloads.
    property QtObject downloads: null    // DownloadController
    // What the download buttons below read (DownloadButton finds it).
    readonly property DownloadsScope downloadsScope: DownloadsScope {
        controller: home.downloads
        sourceId: home.controller ? home.controller.selectedId : ""
        conversion: conversionDialogs
        onSay: (text) => snackbar.show(text)
    }
    readonly property bool wide: width >= 900
    readonly property int sidebarWidth: AppMode.television ? 232 : 296
    // The player pane's height, from the home's own size (which anchors set)
    // rather than from sizes the layouts set while they arrange the pane.
    readonly property real paneHeight: HomeLayout.paneHeight(width - (wide ? sidebarWidth + 1 : 0),
                                                             height - topBar.implicitHeight - 1, wide)
    readonly property alias screenState: screenState
    // The settings button of the top bar or the gallery header.
    signal settingsRequested()
    // The update notice's install action: the settings on their about section.
    signal updateSettingsRequested()
    // The gallery layout: not in lite mode and the "enhanced" home view
    // (which the controller gives always on TV).
    readonly property bool gallery: !AppMode.lite && controller !== null
                                    && controller.homeView === AppController.Enhanced
    color: AppTheme.ground

    HomeScreenState {
        id: screenState
        app: home.controller
        library: home.library
        parental: home.parental
        popOut: home.popOut
        playback.hasPreview: !AppMode.lite && !home.gallery
        gallery.active: home.gallery
        gallery.mediaInfo: home.mediaInfo
        gallery.windowWidth: home.width
        gallery.windowHeight: home.height
        gallery.television: AppMode.television
    }
    Component.onDestruction: {
        home.closePlayerFullscreen()
        screenState.leave()
    }
    Connections {
        target: L10n
        function onLanguageChanged() { screenState.languageChanged() }
    }

    readonly property bool loaded: controller !== null && controller.phase === AppController.Loaded && screenState.browse.ready
    readonly property bool failed: controller !== null && controller.phase === AppController.Error

    // Anchored, not laid out: the bar's height and the pane's follow the
    // window's size, and a layout drops a size hint that changes while it
    // arranges the very item (the pane kept its old height after a resize).
    Item {
        id: classicLayout
        anchors.fill: parent
        visible: !home.gallery
        // On TV the page keeps clear of the screen's edges (overscan).
        anchors.leftMargin: AppMode.television ? 32 : 0
        anchors.rightMargin: AppMode.television ? 32 : 0
        anchors.topMargin: AppMode.television ? 12 : 0
        anchors.bottomMargin: AppMode.television ? 12 : 0
        HomeTopBar {
            id: topBar
            anchors { left: parent.left; right: parent.right; top: parent.top }
            app: home.controller
            parental: home.parental
            downloads: home.downloads
            tab: screenState.browse.tab
            wide: home.wide
            showMenu: !home.wide && home.loaded
            onTabChosen: (tab) => screenState.browse.tab = tab
            onMenuRequested: drawer.open()
            onAddSourceRequested: home.controller.requestSourceDialog("")
            onSettingsRequested: home.settingsRequested()
            onDownloadsRequested: home.openDownloads()
            onLockToggled: screenState.toggleParentalLock()
        }
        Rectangle {
            id: barDivider
            anchors { left: parent.left; right: parent.right; top: topBar.bottom }
            height: 1
            color: AppTheme.outline
        }

        Item {
            id: body
            anchors { left: parent.left; right: parent.right; top: barDivider.bottom; bottom: parent.bottom }

            HomeListLoading {
                anchors.fill: parent
                visible: !home.loaded && !home.failed
                app: home.controller
            }
            HomeLoadError {
                anchors.fill: parent
                visible: home.failed
                app: home.controller
            }
            RowLayout {
                anchors.fill: parent
                visible: home.loaded
                spacing: 0
                CategorySidebar {
                    objectName: "sidebar-" + screenState.browse.tabName
                    visible: home.wide
                    Layout.preferredWidth: home.sidebarWidth
                    Layout.fillHeight: true
                    model: screenState.browse.sidebar
                    onChosen: (viewIndex) => screenState.browse.chooseView(viewIndex)
                }
                Rectangle { visible: home.wide; Layout.preferredWidth: 1; Layout.fillHeight: true; color: AppTheme.outline }
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    PlayerArea {
                        id: playerArea
                        visible: screenState.playback.hasPreview && !home.gallery
                        anchors { left: parent.left; right: parent.right; top: parent.top }
                        height: visible ? home.paneHeight : 0
                        homeState: screenState.playback
                        app: home.controller
                        mediaInfo: home.mediaInfo
                        wide: home.wide
                        favoriteFor: home.favoriteToggle
                    }
                    Rectangle {
                        id: paneDivider
                        visible: screenState.playback.hasPreview
                        anchors { left: parent.left; right: parent.right; top: playerArea.bottom }
                        height: visible ? 1 : 0
                        color: AppTheme.outline
                    }
                    Item {
                        id: listArea
                        anchors { left: parent.left; right: parent.right; top: paneDivider.bottom; bottom: parent.bottom }
                        // The continue-watching row only fits a list area of 460 px or more.
                        Binding { target: screenState.browse; property: "listTall"; value: listArea.height >= 460 }
                        Loader {
                            anchors.fill: parent
                            active: !home.gallery
                            sourceComponent: home.listPanel === HomeBrowseState.Locked ? lockedPanel
                                           : home.listPanel === HomeBrowseState.Empty ? emptyPanel
                                           : home.listPanel === HomeBrowseState.History ? historyPanel
                                           : home.listPanel === HomeBrowseState.Series ? seriesPanel
                                           : home.listPanel === HomeBrowseState.Movies ? moviePanel
                                           : channelPanel
                        }
                    }
                }
            }
        }
    }

    // The gallery layout.
    Item {
        id: galleryLayout
        objectName: "gallery-layout"
        anchors.fill: parent
        visible: home.gallery
        anchors.leftMargin: AppMode.television ? 32 : 0
        anchors.rightMargin: AppMode.television ? 32 : 0
        anchors.topMargin: AppMode.television ? 12 : 0
        anchors.bottomMargin: AppMode.television ? 12 : 0
        readonly property QtObject state: screenState.gallery
        GalleryHeader {
            id: galleryHeader
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: implicitHeight
            app: home.controller
            parental: home.parental
            title: galleryLayout.state.headerTitle
            narrow: !galleryLayout.state.wide
            showBack: galleryLayout.state.headerBackShown
            showSearch: galleryLayout.state.headerSearchShown
            onBack: galleryLayout.state.headerBack()
            onSearch: galleryLayout.state.openFullKind("all")
            onLockToggled: screenState.toggleParentalLock()
            onSettingsRequested: home.settingsRequested()
            onAddSourceRequested: home.controller.requestSourceDialog("")
        }
        GalleryRail {
            id: galleryRail
            visible: galleryLayout.state.wide
            anchors { left: parent.left; top: galleryHeader.bottom; bottom: parent.bottom }
            width: visible ? implicitWidth : 0
            entries: galleryLayout.state.railEntries
            onChosen: (key) => galleryLayout.state.chooseRail(key)
        }
        GalleryBottomBar {
            id: galleryBar
            visible: !galleryLayout.state.wide
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: visible ? GalleryGeometry.bottomBarHeight : 0
            labels: galleryLayout.state.barLabels
            currentIndex: galleryLayout.state.barIndex
            onChosen: (index) => galleryLayout.state.chooseBar(index)
        }
        Item {
            id: galleryBody
            objectName: "gallery-body"
            anchors { left: galleryRail.right; right: parent.right; top: galleryHeader.bottom; bottom: galleryBar.top }
            clip: true
            HomeListLoading {
                anchors.fill: parent
                visible: home.gallery && !home.loaded && !home.failed
                app: home.controller
            }
            HomeLoadError {
                anchors.fill: parent
                visible: home.gallery && home.failed
                app: home.controller
            }
            Loader {
                id: galleryPage
                anchors.fill: parent
                active: home.gallery && home.loaded
                sourceComponent: galleryLayout.state.detailOpen ? galleryDetailPage
                               : galleryLayout.state.historyPage ? galleryHistoryPage
                               : galleryLayout.state.guidePage ? galleryGuidePage
                               : galleryLayout.state.viewPage
                                 ? (galleryLayout.state.viewLocked ? galleryLockedPage : galleryViewPage)
                               : galleryShelvesPage
            }
        }
    }
    Component {
        id: galleryShelvesPage
        Gallery {
            featured: screenState.gallery.featured
            featuredTitle: screenState.gallery.featuredTitle
            heroPages: screenState.gallery.heroPages
            rows: screenState.gallery.rows
            emptyText: screenState.gallery.emptyText
            onOpen: (row, index) => screenState.gallery.openItem(row, index)
            onOpenView: (view) => screenState.gallery.openFullView(view)
            onToggleFavorite: (row, index) => screenState.gallery.toggleFavoriteItem(row, index)
        }
    }
    Component {
        id: galleryHistoryPage
        Gallery {
            objectName: "gallery-history"
            rows: screenState.gallery.historyRows
            emptyText: L10n.m.libraryHistoryEmpty
            onOpen: (row, index) => screenState.gallery.openItem(row, index)
            onToggleFavorite: (row, index) => screenState.gallery.toggleFavoriteItem(row, index)
        }
    }
    // The live tab's guide: the channel panel in guide mode, remembered per
    // source.
    Component {
        id: galleryGuidePage
        ChannelPanel {
            objectName: "gallery-guide"
            homeState: screenState.browse
            app: home.controller
            viewKey: screenState.gallery.guideKey
            eventsView: true
        }
    }
    // An adult category's page once the lock closed again over it: the PIN
    // opens its grid again.
    Component {
        id: galleryLockedPage
        LockedLibrary {
            label: screenState.browse.viewLabel
            onUnlock: screenState.gallery.openFullView(screenState.browse.viewIndex)
        }
    }
    // A category's own page (a see-all, a chip, the search or the
    // favourites): the category grid of the open view.
    Component {
        id: galleryViewPage
        CategoryGrid {
            objectName: "gallery-view-page"
            model: screenState.gallery.grid
            mediaInfo: home.mediaInfo
        }
    }
    Component {
        id: galleryDetailPage
        GalleryDetail {
            objectName: "gallery-detail"
            page: screenState.gallery.detailPage
        }
    }
    // Back closes the gallery's layers one at a time (the detail, then the
    // history or guide page, then a category's page); the player route and
    // dialogs handle their own keys.
    Shortcut {
        sequences: ["Escape", "Back"]
        enabled: home.gallery && home.fullscreenPage === null
        onActivated: if (!home.covered()) screenState.gallery.back()
    }

    // Which panel shows the selected view: the lock, an empty view's text,
    // the history, the series or films of the view, or the channel list.
    readonly property int listPanel: screenState.browse.listPanel
    Component {
        id: lockedPanel
        LockedLibrary {
            label: screenState.browse.viewLabel
            onUnlock: screenState.browse.chooseView(screenState.browse.viewIndex)
        }
    }
    Component { id: emptyPanel; EmptyLibrary { message: home.emptyText } }
    Component { id: historyPanel; HistoryPanel { homeState: screenState.browse } }
    Component { id: seriesPanel; SeriesPanel { homeState: screenState.browse } }
    Component { id: moviePanel; MoviePanel { homeState: screenState.browse } }
    Component { id: channelPanel; ChannelPanel { homeState: screenState.browse; app: home.controller } }

    // The text of an empty view, or "" when the panel shows its own.
    readonly property string emptyText: {
        var kind = screenState.browse.viewKind, tab = screenState.browse.tab
        if (screenState.browse.openShow !== "") return ""
        if (kind === "history") return L10n.m.libraryHistoryEmpty
        if (kind === "favorites")
            return tab === 0 ? L10n.m.favoritesEmptyChannels : tab === 1 ? L10n.m.favoritesEmptyMovies : L10n.m.favoritesEmptySeries
        if (tab === 1) return L10n.m.libraryNoMovies
        if (tab === 2) return L10n.m.libraryNoSeries
        return ""
    }

    Drawer {
        id: drawer
        objectName: "category-drawer"
        width: Math.min(320, home.width * 0.85)
        height: home.height
        interactive: !home.wide && home.loaded
        background: Rectangle { color: "#0D0F2B" }
        CategorySidebar {
            objectName: "drawer-" + screenState.browse.tabName
            anchors.fill: parent
            model: screenState.browse.drawerSidebar
            onChosen: (viewIndex) => { drawer.close(); screenState.browse.chooseView(viewIndex) }
        }
    }

    // The favourite toggle the player views read: { isFavorite(), toggle(),
    // addLabel, removeLabel, library }, or null without an item or a source.
    // An episode's star stands for its whole series; the source and the key
    // are fixed when the toggle is made.
    function favoriteToggle(item) {
        const target = item ? screenState.playback.favoriteFor(item) : null
        if (!target) return null
        return {
            isFavorite: function () { return screenState.playback.isFavoriteKey(target.sourceId, target.key) },
            toggle: function () { screenState.playback.toggleFavoriteKey(target.sourceId, target.key) },
            addLabel: target.addLabel,
            removeLabel: target.removeLabel,
            library: home.library
        }
    }

    // The full-screen player route of the layout without a pane. The state
    // asks for it once (a selection inside it only changes what plays) and
    // hears when it has gone, however it went.
    property Item fullscreenPage: null
    Component {
        id: fullscreenPageComponent
        PlayerFullscreenPage {}
    }
    function openPlayerFullscreen() {
        const win = home.Window.window
        const page = win ? fullscreenPageComponent.createObject(win.contentItem, {
            player: screenState.playback.player,
            channel: screenState.playback.current,
            favoriteFor: home.favoriteToggle,
            playItem: function (item) { screenState.playback.playItem(item) },
            zap: AppMode.television ? function (step) { screenState.playback.zap(step) } : null,
            upNextFor: function (item) { return screenState.playback.upNextFor(item) },
            enhanced: home.gallery,
            television: AppMode.television,
            hostWindow: win
        }) : null
        if (!page) {
            screenState.playback.fullscreenClosed()
            return
        }
        home.fullscreenPage = page
        page.closed.connect(function () {
            if (home.fullscreenPage === page) home.fullscreenPage = null
            screenState.playback.fullscreenClosed()
        })
        PlayerViewLogic.enterNativeFullscreen(win)
        Qt.callLater(function () { if (page && page.playerView) page.playerView.focusPlayer() })
    }
    function closePlayerFullscreen() {
        if (home.fullscreenPage) home.fullscreenPage.close()
        if (playerArea && playerArea.playerView) playerArea.playerView.closeFullscreenRoutes()
    }

    // The home's dialogs below are made on their first use, not with the
    // home's first frame; once made, each stays.
    function dialogOf(loader) {
        loader.active = true
        return loader.item
    }
    // Whether the dialog of `loader` is made and open.
    function dialogOpen(loader) { return loader.item !== null && loader.item.opened }
    Loader {
        id: pinDialog
        active: false
        sourceComponent: PinDialog { parental: home.parental }
    }
    Connections {
        target: screenState
        function onPinRequested(message) {
            home.dialogOf(pinDialog).ask(message, function (accepted) { screenState.pinFinished(accepted) })
        }
        // A right PIN opens the lock by itself.
        function onLockPinRequested(message) { home.dialogOf(pinDialog).ask(message, function (accepted) {}) }
        function onCompleteListOffered(sourceId, sourceName) {
            const dialog = home.dialogOf(completeListDialog)
            dialog.sourceId = sourceId
            dialog.sourceName = sourceName
            dialog.open()
        }
        function onPanelGuideOffered(sourceId, sourceName) {
            const dialog = home.dialogOf(panelGuideDialog)
            dialog.sourceId = sourceId
            dialog.sourceName = sourceName
            dialog.open()
        }
    }
    Connections {
        target: screenState.playback
        function onOpenWindowFailed(message) { snackbar.show(message) }
        function onFullscreenRequested() { home.openPlayerFullscreen() }
        function onCloseFullscreenRequested() { home.closePlayerFullscreen() }
    }

    // Downloads: the dialog of the top bar's button and the conversion
    // component's questions (their notices go to the message bar).
    ConversionFlowDialogs {
        id: conversionDialogs
        onSay: (text) => snackbar.show(text)
    }
    Loader {
        id: downloadsDialog
        active: false
        sourceComponent: DownloadsDialog {
            controller: home.downloads
            conversion: conversionDialogs
        }
    }
    function openDownloads() {
        if (home.downloads) dialogOf(downloadsDialog).open()
    }
    // A download button for a view below the home made in code: null without
    // a controller or a selected source.
    Component { id: downloadButtonComponent; DownloadButton {} }
    function downloadButtonFor(parentItem, item, compact) {
        if (!home.downloads || home.downloadsScope.sourceId === "") return null
        return downloadButtonComponent.createObject(parentItem, {
            scope: home.downloadsScope, item: item, compact: compact === undefined ? true : compact })
    }

    // Short notices at the bottom (a pop-out window that did not start, a
    // download refused).
    Rectangle {
        id: snackbar
        objectName: "home-snackbar"
        property alias text: snackText.text
        function show(message) { text = message; visible = true; snackTimer.restart() }
        visible: false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: snackText.implicitWidth + 40
        height: 44
        radius: 10
        color: AppTheme.raisedSurface
        border.color: AppTheme.outline
        PlainText { id: snackText; anchors.centerIn: parent; color: AppTheme.text }
        Timer { id: snackTimer; interval: 4000; onTriggered: snackbar.visible = false }
    }

    // A newer version, announced once per version.
    UpdateNotice {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 80
        controller: home.controller
        onSettingsRequested: home.updateSettingsRequested()
    }

    // First-run offers for an M3U link that points at a panel. Only their two
    // buttons close them.
    Loader {
        id: completeListDialog
        active: false
        sourceComponent: ReaderAlertDialog {
            id: completeListOffer
            objectName: "complete-list-dialog"
            parent: Overlay.overlay
            tone: ReaderTone.Info
            icon: "\u2630"
            title: L10n.m.homeCompleteListTitle
            closePolicy: Popup.NoAutoClose
            property string sourceId: ""
            property string sourceName: ""
            PlainText {
                Layout.fillWidth: true
                text: L10n.m.homeCompleteListBody(completeListOffer.sourceName)
                color: ReaderKit.mutedText
                wrapMode: Text.Wrap
                font.pixelSize: 14
            }
            actions: [
                ReaderButton { kind: "text"; text: L10n.m.homeCompleteListKeep
                    onClicked: { completeListOffer.close(); home.controller.keepBasicList(completeListOffer.sourceId) } },
                ReaderButton { text: L10n.m.homeCompleteListAccept
                    onClicked: { completeListOffer.close(); home.controller.acceptCompleteList(completeListOffer.sourceId) } }
            ]
        }
    }
    Loader {
        id: panelGuideDialog
        active: false
        sourceComponent: ReaderAlertDialog {
            id: panelGuideOffer
            objectName: "panel-guide-dialog"
            parent: Overlay.overlay
            tone: ReaderTone.Info
            icon: "\u25A4"
            title: L10n.m.homePanelGuideTitle
            closePolicy: Popup.NoAutoClose
            property string sourceId: ""
            property string sourceName: ""
            PlainText {
                Layout.fillWidth: true
                text: L10n.m.homePanelGuideBody(panelGuideOffer.sourceName)
                color: ReaderKit.mutedText
                wrapMode: Text.Wrap
                font.pixelSize: 14
            }
            actions: [
                ReaderButton { kind: "text"; text: L10n.m.homePanelGuideDecline
                    onClicked: { panelGuideOffer.close(); home.controller.declinePanelGuide(panelGuideOffer.sourceId) } },
                ReaderButton { text: L10n.m.homePanelGuideAccept
                    onClicked: { panelGuideOffer.close(); home.controller.acceptPanelGuide(panelGuideOffer.sourceId) } }
            ]
        }
    }
    // The panel offers (each source once on this home, see
    // HomeScreenState), then the layout question.
    function askOffers() {
        if (!controller || dialogOpen(completeListDialog) || dialogOpen(panelGuideDialog) || dialogOpen(homeViewDialog))
            return
        screenState.askOffersIfNeeded()
        home.askHomeViewIfNeeded()
    }
    // The one-time question which layout to use, once a playlist with at
    // least one channel is shown, the layout choice is offered and nothing is
    // stored yet, and no panel offer waits. Asked only while nothing else
    // covers the home; otherwise tried again later.
    Loader {
        id: homeViewDialog
        active: false
        sourceComponent: HomeViewChoiceDialog {}
    }
    property bool askingHomeView: false
    function covered() {
        if (home.fullscreenPage) return true
        const overlay = home.Overlay.overlay
        if (!overlay) return false
        for (let i = 0; i < overlay.children.length; ++i) {
            const child = overlay.children[i]
            // A tooltip shows for as long as the pointer rests on its control.
            if (child.visible && child.objectName !== "guarded-tooltip") return true
        }
        return false
    }
    function askHomeViewIfNeeded() {
        if (askingHomeView || !controller || !controller.needsHomeViewChoice) return
        if (controller.phase !== AppController.Loaded || controller.channelCount < 1) return
        if (controller.completeListOfferId !== "" || controller.panelGuideOfferId !== "") return
        askingHomeView = true
        Qt.callLater(function () {
            if (!home.controller || home.covered()) {
                home.askingHomeView = false
                offerRetry.restart()
                return
            }
            home.dialogOf(homeViewDialog).ask(function (style) {
                if (home.controller) home.controller.setHomeView(style)
                home.askingHomeView = false
            })
        })
    }
    Timer { id: offerRetry; interval: 2000; onTriggered: home.askOffers() }
    // After the home's next frame on screen: a rebuild never opens a dialog
    // midway, and a home that has just come up shows its rows before a
    // dialog covers them.
    NextFrame { id: offerLater; window: home.Window.window; onShown: home.askOffers() }
    Connections {
        target: home.controller
        function onOffersChanged() { offerLater.arm() }
        function onCatalogChanged() { offerLater.arm() }
        function onPhaseChanged() { offerLater.arm() }
    }
    Component.onCompleted: offerLater.arm()
}

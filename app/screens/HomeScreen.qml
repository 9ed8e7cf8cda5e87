import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The main screen once a playlist source exists, in its classic layout: the
// top bar with the tabs, the category sidebar (a drawer below 900 px), the
// player pane (300 px high beside the sidebar when wide, at most 45 % of the
// height when narrow) and the list of the selected view. While the playlist
// loads, or after its load failed, only that state shows under the top bar.
// Everything it shows comes from HomeScreenState.
Rectangle {
    id: home
    objectName: "home-screen"
    property QtObject controller: null   // AppController
    property QtObject library: null      // LibraryController
    property QtObject parental: null     // ParentalController
    property QtObject mediaInfo: null    // MediaInfoController
    readonly property bool wide: width >= 900
    readonly property alias screenState: screenState
    color: AppTheme.ground

    HomeScreenState {
        id: screenState
        app: home.controller
        library: home.library
        parental: home.parental
    }
    Component.onDestruction: screenState.leave()
    Connections {
        target: L10n
        function onLanguageChanged() { screenState.languageChanged() }
    }

    readonly property bool loaded: controller !== null && controller.phase === AppController.Loaded && screenState.ready
    readonly property bool failed: controller !== null && controller.phase === AppController.Error

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        HomeTopBar {
            Layout.fillWidth: true
            app: home.controller
            parental: home.parental
            tab: screenState.tab
            wide: home.wide
            showMenu: !home.wide && home.loaded
            onTabChosen: (tab) => screenState.tab = tab
            onMenuRequested: drawer.open()
            onAddSourceRequested: addSource.open()
            onLockToggled: {
                if (home.parental.locked) pinDialog.ask(L10n.m.parentalPinForAdultContent, function (accepted) {})
                else home.parental.lock()
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: AppTheme.outline }

        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true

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
                    objectName: "sidebar-" + screenState.tabName
                    visible: home.wide
                    Layout.preferredWidth: AppTheme.television ? 232 : 296
                    Layout.fillHeight: true
                    model: screenState.sidebar
                    onChosen: (viewIndex) => screenState.chooseView(viewIndex)
                }
                Rectangle { visible: home.wide; Layout.preferredWidth: 1; Layout.fillHeight: true; color: AppTheme.outline }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 0
                    PlayerArea {
                        Layout.fillWidth: true
                        Layout.preferredHeight: home.wide ? 300 : Math.min(body.height * 0.45, width * 9 / 16 + 24)
                        homeState: screenState
                        app: home.controller
                        mediaInfo: home.mediaInfo
                        wide: home.wide
                    }
                    Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: AppTheme.outline }
                    Item {
                        id: listArea
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        // The continue-watching row only fits a list area of 460 px or more.
                        Binding { target: screenState; property: "listTall"; value: listArea.height >= 460 }
                        Loader {
                            anchors.fill: parent
                            sourceComponent: home.listPanel === "locked" ? lockedPanel
                                           : home.listPanel === "empty" ? emptyPanel
                                           : home.listPanel === "history" ? historyPanel
                                           : home.listPanel === "series" ? seriesPanel
                                           : home.listPanel === "movies" ? moviePanel
                                           : channelPanel
                        }
                    }
                }
            }
        }
    }

    // Which panel shows the selected view: the lock, an empty view's text,
    // the history, the series or films of the view, or the channel list.
    readonly property string listPanel: screenState.listPanel
    Component {
        id: lockedPanel
        LockedLibrary {
            label: screenState.viewLabel
            onUnlock: screenState.chooseView(screenState.viewIndex)
        }
    }
    Component { id: emptyPanel; EmptyLibrary { message: home.emptyText } }
    Component { id: historyPanel; HistoryPanel { homeState: screenState } }
    Component { id: seriesPanel; SeriesPanel { homeState: screenState } }
    Component { id: moviePanel; MoviePanel { homeState: screenState } }
    Component { id: channelPanel; ChannelPanel { homeState: screenState } }

    // The text of an empty view, or "" when the panel shows its own.
    readonly property string emptyText: {
        var kind = screenState.viewKind, tab = screenState.tab
        if (screenState.openShow !== "") return ""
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
            objectName: "drawer-" + screenState.tabName
            anchors.fill: parent
            model: screenState.sidebar
            onChosen: (viewIndex) => { drawer.close(); screenState.chooseView(viewIndex) }
        }
    }

    PinDialog {
        id: pinDialog
        parental: home.parental
    }
    Connections {
        target: screenState
        function onPinRequested(message) {
            pinDialog.ask(message, function (accepted) { screenState.pinFinished(accepted) })
        }
        function onOpenWindowFailed(message) { snackbar.show(message) }
    }

    AddSourceDialog {
        id: addSource
        controller: home.controller
    }

    // Short notices at the bottom (a pop-out window that did not start).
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

    // First-run offers for an M3U link that points at a panel. Only their two
    // buttons close them.
    ReaderAlertDialog {
        id: completeListDialog
        objectName: "complete-list-dialog"
        parent: Overlay.overlay
        tone: ReaderTone.Info
        icon: "\u2630"
        title: L10n.m.homeCompleteListTitle
        closePolicy: Popup.NoAutoClose
        property string sourceId: ""
        PlainText {
            Layout.fillWidth: true
            text: L10n.m.homeCompleteListBody(home.sourceName(completeListDialog.sourceId))
            color: ReaderKit.mutedText
            wrapMode: Text.Wrap
            font.pixelSize: 14
        }
        actions: [
            ReaderButton { kind: "text"; text: L10n.m.homeCompleteListKeep
                onClicked: { completeListDialog.close(); home.controller.keepBasicList(completeListDialog.sourceId) } },
            ReaderButton { text: L10n.m.homeCompleteListAccept
                onClicked: { completeListDialog.close(); home.controller.acceptCompleteList(completeListDialog.sourceId) } }
        ]
    }
    ReaderAlertDialog {
        id: panelGuideDialog
        objectName: "panel-guide-dialog"
        parent: Overlay.overlay
        tone: ReaderTone.Info
        icon: "\u25A4"
        title: L10n.m.homePanelGuideTitle
        closePolicy: Popup.NoAutoClose
        property string sourceId: ""
        PlainText {
            Layout.fillWidth: true
            text: L10n.m.homePanelGuideBody(home.sourceName(panelGuideDialog.sourceId))
            color: ReaderKit.mutedText
            wrapMode: Text.Wrap
            font.pixelSize: 14
        }
        actions: [
            ReaderButton { kind: "text"; text: L10n.m.homePanelGuideDecline
                onClicked: { panelGuideDialog.close(); home.controller.declinePanelGuide(panelGuideDialog.sourceId) } },
            ReaderButton { text: L10n.m.homePanelGuideAccept
                onClicked: { panelGuideDialog.close(); home.controller.acceptPanelGuide(panelGuideDialog.sourceId) } }
        ]
    }
    function sourceName(id) {
        var list = controller ? controller.sources : []
        for (var i = 0; i < list.length; ++i) if (list[i].id === id) return list[i].name
        return ""
    }
    function askOffers() {
        if (!controller || completeListDialog.opened || panelGuideDialog.opened) return
        if (controller.completeListOfferId !== "") {
            completeListDialog.sourceId = controller.completeListOfferId
            completeListDialog.open()
        } else if (controller.panelGuideOfferId !== "") {
            panelGuideDialog.sourceId = controller.panelGuideOfferId
            panelGuideDialog.open()
        }
    }
    // After the frame, so a rebuild never opens a dialog midway.
    Timer { id: offerLater; interval: 0; onTriggered: home.askOffers() }
    Connections {
        target: home.controller
        function onOffersChanged() { offerLater.restart() }
    }
    Component.onCompleted: offerLater.restart()
}

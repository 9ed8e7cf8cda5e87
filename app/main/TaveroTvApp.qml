import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero
import Tavero.Tv

// Root view: the router (welcome screen while no playlist source is saved,
// home once one exists) inside the application frame, the minimum-version
// gate over every route, and the notice of the settings store when settings
// cannot be kept. Changing the language only changes texts: nothing here is
// built again.
Item {
    id: app
    // What start-up built (see Main.qml); each must be given, null standing
    // for a run without it.
    required property ShellContext shell
    required property AppController controller
    required property LibraryController library
    required property ParentalController parental
    required property MediaInfoController mediaInfo
    required property ForcedUpdateController forcedUpdate
    // The account controller, null without an account server.
    readonly property QtObject account: shell ? shell.account : null
    // The download queue, or null: the home then offers no downloads.
    property DownloadController downloads: null
    readonly property bool hasSources: controller !== null && controller.sources !== undefined
                                       && controller.sources.length > 0

    // Right-to-left languages mirror the whole interface: anchors, rows,
    // layouts and list views under this item, and the dialogs, which live in
    // the window's overlay outside it. Qt's own layout direction (standard
    // controls, text) is set with the language by L10n.
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    Binding {
        target: app.Overlay.overlay
        when: app.Overlay.overlay !== null
        property: "LayoutMirroring.enabled"
        value: L10n.rightToLeft
    }
    Binding {
        target: app.Overlay.overlay
        when: app.Overlay.overlay !== null
        property: "LayoutMirroring.childrenInherit"
        value: true
    }

    // TV mode: the remote-control navigation over every route and dialog,
    // its focus ring above the popups, and the lift of the window's content
    // (page and dialogs) above a floating on-screen keyboard. None of it
    // exists outside TV mode.
    Loader {
        id: tvNavigation
        objectName: "tv-navigation"
        anchors.fill: parent
        active: AppMode.television
        sourceComponent: TvFocusRoot {
            id: tvRoot
            objectName: "tv-root"
            Rectangle {
                objectName: "tv-focus-ring"
                parent: tvRoot.Overlay.overlay
                z: 1000000
                visible: tvRoot.ringVisible
                x: tvRoot.ringRect.x - 3
                y: tvRoot.ringRect.y - 3
                width: tvRoot.ringRect.width + 6
                height: tvRoot.ringRect.height + 6
                radius: 14
                color: "transparent"
                border.width: 4
                border.color: AppTheme.pink
            }
        }
    }

    ForcedUpdateGate {
        id: gate
        anchors.fill: parent
        forcedUpdate: app.forcedUpdate
        updates: app.controller ? app.controller.updates : null
        onUpdateRequested: app.updateNow()

        // The frame: on this platform the system's own frame, so only the route.
        Loader {
            id: route
            // "home" or "welcome", once its screen is asked for.
            property string shown: ""
            objectName: "route-" + (shown !== "" ? shown : "welcome")
            anchors.fill: parent
            onLoaded: if (app.shell) app.shell.routeShown(shown)
            // Made with the loader, before the gate above opens its page
            // over it (and takes the focus from it) when the build is too old.
            Component.onCompleted: app.showRoute()
            Connections {
                target: route.item
                ignoreUnknownSignals: true
                // The first time the home shows the rows of its playlist.
                function onLoadedChanged() { if (route.item.loaded && app.shell) app.shell.homeRowsShown() }
                function onSettingsRequested() { app.openSettings(route.shown === "home" ? 0 : -1) }
                function onUpdateSettingsRequested() { app.openSettings(5) }
            }
        }
    }

    // The screens and dialogs are loaded by address on first use instead of
    // being declared here: every type this file names is made ready before
    // the first window shows, so the welcome screen would wait for the home's
    // whole tree and every dialog. `getters` gives each property its value
    // at the start (required ones included) and then its binding.
    function loadView(loader, path, getters) {
        const initial = {}
        for (const name in getters)
            initial[name] = getters[name]()
        loader.setSource(Qt.resolvedUrl("../" + path), initial)
        if (loader.item) {
            for (const name in getters)
                loader.item[name] = Qt.binding(getters[name])
        }
    }
    function showRoute() {
        const wanted = hasSources ? "home" : "welcome"
        if (route.shown === wanted) return
        route.shown = wanted
        if (wanted === "home") {
            loadView(route, "screens/HomeScreen.qml", {
                controller: () => app.controller, library: () => app.library, parental: () => app.parental,
                mediaInfo: () => app.mediaInfo, downloads: () => app.downloads, popOut: () => popOuts
            })
        } else {
            loadView(route, "screens/WelcomeScreen.qml", {
                controller: () => app.controller, television: () => AppMode.television, account: () => app.account
            })
        }
    }
    onHasSourcesChanged: showRoute()

    // The dialogs below are made on their first use, not with the first
    // route: the first picture waits for none of them. Once made, each stays
    // (a dialog keeps what it holds between two openings, as before).
    function dialogOf(loader) {
        loader.active = true
        if (loader.item === null && loader.file)
            loadView(loader, loader.file, loader.getters)
        return loader.item
    }

    // The settings dialog of every screen: the home opens it on its default
    // section (account, shown as playlists without an account), the welcome
    // screen (-1) on the first section offered.
    function openSettings(section) {
        const settings = dialogOf(settingsDialog)
        settings.openOn(section >= 0 ? section : (settings.sections.length > 0 ? settings.sections[0] : 1))
    }
    Loader {
        id: settingsDialog
        active: false
        readonly property string file: "screens/SettingsDialog.qml"
        readonly property var getters: ({
            controller: () => app.controller, parental: () => app.parental,
            versionLabel: () => app.shell ? app.shell.versionLabel : "", shellLog: () => app.shell,
            account: () => app.account
        })
    }
    Connections {
        target: settingsDialog.item
        function onSignInRequested() { app.showAccountSignIn() }
        function onSiteLinkRequested(url, title) { app.openSiteLinkFor(url, title) }
    }

    // Sign-in: in TV mode the phone first, with the e-mail dialog on request;
    // on a desktop the e-mail dialog at once.
    function showAccountSignIn() {
        if (!app.account) return
        if (AppMode.television) dialogOf(accountConnect).openWith(app.account)
        else dialogOf(accountSignIn).openWith(app.account)
    }
    Loader {
        id: accountSignIn
        active: false
        readonly property string file: "widgets/AccountSignInDialog.qml"
        readonly property var getters: ({ parent: () => app.Overlay.overlay })
    }
    Loader {
        id: accountConnect
        active: false
        readonly property string file: "widgets/AccountConnectDialog.qml"
        readonly property var getters: ({})
    }
    Connections {
        target: accountConnect.item
        function onFinished(result) { if (result === "typeEmail") app.dialogOf(accountSignIn).openWith(app.account) }
    }
    // The server no longer knows this device: said once, then acknowledged
    // (the lists stay; only the session went).
    Loader {
        id: accountRemoved
        active: false
        sourceComponent: ReaderAlertDialog {
            id: removedDialog
            objectName: "account-removed-dialog"
            parent: Overlay.overlay
            icon: "\u26A0"
            tone: ReaderTone.Warning
            maxWidth: 460
            title: L10n.m.accountRemovedTitle
            PlainText {
                Layout.fillWidth: true
                text: L10n.m.readerRemovedBody
                color: ReaderKit.mutedText
                wrapMode: Text.Wrap
            }
            actions: [
                ReaderButton { kind: "filled"; text: L10n.m.commonClose; onClicked: removedDialog.close() }
            ]
        }
    }
    Connections {
        target: app.account
        function onChanged() {
            if (app.account.removedNotice && !(accountRemoved.item && accountRemoved.item.opened)) {
                app.account.acknowledgeRemoved()
                app.dialogOf(accountRemoved).open()
            }
        }
    }

    // The pop-out windows of the whole run: one launcher that every home
    // screen uses, so removing the last source and adding one again does not
    // forget windows that are still open. It starts nothing before the first
    // window; going with the root view, it stops watching them (they keep
    // playing).
    PopOutLauncher { id: popOuts }

    // The add-source dialog of every screen: the top bar's "Add playlist…"
    // and the settings ask for it through the controller
    // (requestSourceDialog), to add a source or to edit a saved one.
    Loader {
        id: sourceDialog
        active: false
        readonly property string file: "screens/AddSourceDialog.qml"
        readonly property var getters: ({ controller: () => app.controller })
    }
    Connections {
        target: app.controller
        function onSourceDialogRequested(sourceId) { app.dialogOf(sourceDialog).openFor(sourceId) }
    }

    Loader {
        id: storeNotice
        active: false
        sourceComponent: ReaderAlertDialog {
            id: noticeDialog
            objectName: "store-notice-dialog"
            parent: Overlay.overlay
            tone: ReaderTone.Warning
            icon: "!"
            title: "Tavero.TV"
            PlainText {
                Layout.fillWidth: true
                text: app.shell ? app.shell.storeNotice : ""
                color: ReaderKit.mutedText
                wrapMode: Text.Wrap
                font.pixelSize: 14
            }
            actions: [
                ReaderButton { text: L10n.m.commonClose; onClicked: noticeDialog.close() }
            ]
        }
    }
    Connections {
        target: app.shell
        function onStoreNoticeRaised() { app.showStoreNotice() }
    }
    // The gate's update action: installs in place when the running image
    // can be replaced and a newer release is (or may be) known; otherwise,
    // and after a failed install, the site's download page in the current
    // language, in the browser.
    function updateNow() {
        const updates = controller ? controller.updates : null
        if (updates && updates.installPossible) {
            pendingInstall = true
            updates.install()
            return
        }
        openDownloadPage()
    }
    property bool pendingInstall: false
    function openDownloadPage() {
        if (controller) controller.openSiteLink(SiteLinks.downloadFor(L10n.language))
    }
    Connections {
        target: app.controller ? app.controller.updates : null
        function onInstallAbandoned() {
            if (!app.pendingInstall) return
            app.pendingInstall = false
            app.openDownloadPage()
        }
    }
    // A link to the product's site: the browser on the desktop; on a TV,
    // which opens no web pages, the address as a QR code and as text.
    function openSiteLinkFor(uri, linkTitle) {
        if (AppMode.television) dialogOf(tvAddress).show(linkTitle, uri)
        else if (controller) controller.openSiteLink(uri)
    }
    Loader {
        id: tvAddress
        active: false
        readonly property string file: "widgets/TvAddressDialog.qml"
        readonly property var getters: ({})
    }
    function showStoreNotice() {
        if (shell && shell.storeNotice !== "") dialogOf(storeNotice).open()
    }
    Timer { interval: 0; running: true; onTriggered: app.showStoreNotice() }
}

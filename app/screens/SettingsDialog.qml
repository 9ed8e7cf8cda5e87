import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// Every setting in one modal dialog: a header, the navigation (a list beside
// the section from a 720 px body up, a row of icon segments above it below)
// and the shown section: playlists, playback, language, parental control and
// about. The selected section lives only while the dialog is open; each
// opening starts on the section the caller asks for (or the first one
// offered, when that one is not). A tap outside or the close button closes
// it; so does removing the last playlist. On a TV the focus moves into the
// navigation when it opens (onto the shown section's entry), and the section
// is scaled down to fit instead of scrolling.
Popup {
    id: dialog
    required property AppController controller
    required property ParentalController parental
    property string versionLabel: ""
    // The account section comes first, and only with an account controller.
    property QtObject account: null
    readonly property bool hasAccount: account !== null
    signal signInRequested()
    property bool television: AppMode.television
    readonly property var sections: logic.visibleSections(hasAccount)
    // SettingsSection numbers: 0 account, 1 playlists, 2 playback,
    // 3 language, 4 parental, 5 about.
    property int selected: 0
    readonly property int shown: logic.shownSection(selected, hasAccount)
    readonly property var sectionNames: ["account", "playlists", "playback", "language", "parental", "about"]
    readonly property var sectionIcons: ["\u263A", "\u2630", "\u25B6", "\u2637", "\u25C8", "\u2139"]

    function sectionLabel(section) {
        switch (section) {
        case 0: return L10n.m.settingsSectionAccount
        case 1: return L10n.m.settingsSectionPlaylists
        case 2: return L10n.m.settingsSectionPlayback
        case 3: return L10n.m.settingsSectionLanguage
        case 4: return L10n.m.settingsSectionParental
        default: return L10n.m.settingsSectionAbout
        }
    }
    // Opens on `section` (a SettingsSection number; account by default).
    function openOn(section) {
        selected = section === undefined ? 0 : section
        open()
    }
    function select(section) { selected = section }
    // A page of the product site: the root view opens it (the browser on
    // the desktop, the address as a QR code on a TV).
    signal siteLinkRequested(string url, string title)
    function openSiteLinkFor(url, title) { siteLinkRequested(url, title) }

    parent: Overlay.overlay
    modal: true
    // A dialog opened over it (a confirmation, the phone-connect panel)
    // gives the focus back to it when it closes, to the control it had.
    focus: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    readonly property int marginH: AppTheme.television ? 32 : 16
    width: Math.min(980, (parent ? parent.width : 980) - 2 * marginH)
    height: Math.min(760, (parent ? parent.height : 760) - 32)
    padding: 0
    Overlay.modal: Rectangle { color: "#99000000" }
    // Opaque: the sections are read over the screen behind.
    background: Rectangle {
        radius: AppTheme.dialogRadius
        color: Qt.rgba(AppTheme.dialogColor.r, AppTheme.dialogColor.g, AppTheme.dialogColor.b, 1)
        border.color: AppTheme.outline
    }
    onOpened: {
        if (shellLog) shellLog.routeShown("settings:" + sectionNames[shown])
        if (television) tvFocus.attempt()
    }
    onShownChanged: if (opened && shellLog) shellLog.routeShown("settings:" + sectionNames[shown])
    property QtObject shellLog: null

    SettingsLogic { id: logic }
    PinFormDialog { id: pinForm; parental: dialog.parental }
    LicensesDialog { id: licenses; versionLabel: dialog.versionLabel }

    ReaderAlertDialog {
        id: removeDialog
        objectName: "playlist-remove-dialog"
        property string sourceId: ""
        property string sourceName: ""
        parent: Overlay.overlay
        icon: "\u2716"
        tone: ReaderTone.Danger
        maxWidth: 460
        title: L10n.m.settingsPlaylistRemoveTitle
        PlainText {
            objectName: "playlist-remove-message"
            Layout.fillWidth: true
            text: L10n.m.settingsPlaylistRemoveMessage(removeDialog.sourceName)
            color: ReaderKit.mutedText
            wrapMode: Text.Wrap
            font.pixelSize: 14
        }
        actions: [
            ReaderButton {
                objectName: "playlist-remove-confirm"
                kind: "filled"
                tone: ReaderTone.Danger
                text: L10n.m.settingsPlaylistDelete
                onClicked: {
                    removeDialog.close()
                    dialog.controller.removeSource(removeDialog.sourceId)
                    logic.note("settings: playlist removed, " + dialog.controller.sources.length + " left")
                    // The welcome screen replaces the home: nothing is left
                    // to set here.
                    if (!dialog.controller.hasSources) dialog.close()
                }
            },
            ReaderButton {
                objectName: "playlist-remove-cancel"
                kind: "text"
                text: L10n.m.commonCancel
                onClicked: removeDialog.close()
            }
        ]
    }

    component Heading: PlainText {
        Layout.fillWidth: true
        color: AppTheme.text
        font.pixelSize: 18
        font.weight: Font.Bold
        wrapMode: Text.Wrap
    }
    component Panel: Rectangle {
        default property alias content: panelColumn.data
        Layout.fillWidth: true
        implicitHeight: panelColumn.implicitHeight + 28
        radius: AppTheme.cardRadius
        color: AppTheme.surface
        border.color: AppTheme.outline
        ColumnLayout {
            id: panelColumn
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 14 }
            spacing: 0
        }
    }

    // Named on its content: the popup itself is no item of the window.
    contentItem: ColumnLayout {
        objectName: "settings-dialog"
        spacing: 0
        // Only once opened: on the first frames the body has no width yet and
        // shows the narrow navigation, which would take the first focus.
        TvWindowFocus { id: tvFocus; active: dialog.television && dialog.opened }
        // Header: icon tile, title (and subtitle), close.
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 12
            Rectangle {
                implicitWidth: 40
                implicitHeight: 40
                radius: 10
                color: AppTheme.withAlpha(AppTheme.pink, 0.16)
                PlainText {
                    anchors.centerIn: parent
                    text: "\u2699"
                    color: AppTheme.pink
                    font.pixelSize: 22
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                PlainText {
                    objectName: "settings-title"
                    Layout.fillWidth: true
                    text: L10n.m.settingsTitle
                    color: AppTheme.text
                    font.pixelSize: 20
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                }
                PlainText {
                    visible: !AppTheme.television && !dialog.hasAccount
                    Layout.fillWidth: true
                    text: L10n.m.settingsSubtitle
                    color: AppTheme.mutedText
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
            }
            ToolButton {
                objectName: "settings-close"
                implicitWidth: 40
                implicitHeight: 40
                text: "\u2715"
                font.pixelSize: 16
                palette.buttonText: AppTheme.text
                background: Rectangle {
                    radius: 20
                    color: parent.hovered ? AppTheme.raisedSurface : "transparent"
                    border.color: AppTheme.outline
                }
                GuardedToolTip { text: L10n.m.commonClose }
                onClicked: dialog.close()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppTheme.outline }

        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property bool listNavigation: logic.navigationIsList(width)

            // Wide: the list of sections, a divider, the section.
            ListView {
                id: nav
                objectName: "settings-nav"
                visible: body.listNavigation
                // The first focus on a TV lands in the navigation.
                TvFocus.initial: dialog.television
                anchors { left: parent.left; top: parent.top; bottom: parent.bottom; margins: 8 }
                width: (AppTheme.television ? 210 : 240) - 16
                model: dialog.sections
                spacing: 2
                clip: true
                delegate: ItemDelegate {
                    id: tile
                    required property int modelData
                    readonly property bool current: dialog.shown === modelData
                    objectName: "settings-nav-" + dialog.sectionNames[modelData]
                    width: nav.width
                    height: 44
                    // Reachable by keys (a delegate takes no focus by itself).
                    focusPolicy: Qt.StrongFocus
                    highlighted: current
                    background: Rectangle {
                        radius: 10
                        color: tile.current ? AppTheme.raisedSurface
                                            : (tile.hovered ? AppTheme.withAlpha(AppTheme.raisedSurface, 0.5) : "transparent")
                    }
                    contentItem: RowLayout {
                        spacing: 12
                        PlainText {
                            Layout.preferredWidth: 22
                            text: dialog.sectionIcons[tile.modelData]
                            color: tile.current ? AppTheme.pink : AppTheme.mutedText
                            font.pixelSize: 18
                            horizontalAlignment: Text.AlignHCenter
                        }
                        PlainText {
                            Layout.fillWidth: true
                            text: dialog.sectionLabel(tile.modelData)
                            color: tile.current ? AppTheme.pink : AppTheme.text
                            font.pixelSize: 14
                            font.weight: tile.current ? Font.Bold : Font.Normal
                            elide: Text.ElideRight
                        }
                    }
                    onClicked: dialog.select(modelData)
                }
            }
            Rectangle {
                id: navDivider
                visible: body.listNavigation
                // Anchors follow right-to-left mirroring by themselves.
                anchors { left: parent.left; leftMargin: AppTheme.television ? 210 : 240; top: parent.top; bottom: parent.bottom }
                width: 1
                color: AppTheme.outline
            }
            // Narrow: one icon segment per section.
            Row {
                id: segments
                objectName: "settings-segments"
                visible: !body.listNavigation
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
                height: 40
                spacing: 0
                Repeater {
                    model: dialog.sections
                    delegate: Button {
                        id: segment
                        required property int modelData
                        required property int index
                        readonly property bool current: dialog.shown === modelData
                        objectName: "settings-segment-" + dialog.sectionNames[modelData]
                        width: segments.width / dialog.sections.length
                        height: 40
                        text: dialog.sectionIcons[modelData]
                        font.pixelSize: 18
                        palette.buttonText: current ? AppTheme.onPink : AppTheme.text
                        background: Rectangle {
                            color: segment.current ? AppTheme.pink : (segment.hovered ? AppTheme.raisedSurface : AppTheme.surface)
                            border.color: AppTheme.outline
                            radius: segment.index === 0 || segment.index === dialog.sections.length - 1 ? 20 : 0
                        }
                        GuardedToolTip { text: dialog.sectionLabel(segment.modelData) }
                        onClicked: dialog.select(modelData)
                    }
                }
            }

            Flickable {
                id: sectionArea
                objectName: "settings-section-" + dialog.sectionNames[dialog.shown]
                anchors {
                    top: body.listNavigation ? parent.top : segments.bottom
                    bottom: parent.bottom
                    left: parent.left
                    right: parent.right
                    leftMargin: body.listNavigation ? (AppTheme.television ? 211 : 241) : 0
                }
                clip: true
                contentWidth: width
                contentHeight: sectionFit.implicitHeight + 48
                boundsBehavior: Flickable.StopAtBounds
                // On a TV the section is scaled down to fit: nothing scrolls.
                interactive: !dialog.television
                ScrollBar.vertical: ScrollBar { visible: !dialog.television }
                TvFit {
                    id: sectionFit
                    objectName: "settings-section-fit"
                    x: 24
                    y: 24
                    width: sectionArea.width - 48
                    height: sectionArea.height - 48
                    alignment: Qt.AlignLeft
                    active: dialog.television
                    Loader {
                        id: sectionLoader
                        sourceComponent: [accountSection, playlistsSection, playbackSection, languageSection,
                                          parentalSection, aboutSection][dialog.shown]
                    }
                }
            }
        }
    }

    // Account: built afresh each time it is selected.
    Component {
        id: accountSection
        AccountSection {
            account: dialog.account
            onSignInRequested: dialog.signInRequested()
        }
    }

    // Playlists: one card per saved source, then the add button.
    Component {
        id: playlistsSection
        ColumnLayout {
            spacing: 10
            Repeater {
                model: dialog.controller ? dialog.controller.sources : []
                delegate: Rectangle {
                    id: sourceCard
                    required property var modelData
                    readonly property bool inUse: dialog.controller.selectedId !== ""
                                                  && modelData.id === dialog.controller.selectedId
                    objectName: "playlist-card-" + modelData.id
                    Layout.fillWidth: true
                    implicitHeight: 64
                    radius: AppTheme.cardRadius
                    color: AppTheme.surface
                    border.color: AppTheme.outline
                    RowLayout {
                        anchors { fill: parent; leftMargin: 16; rightMargin: 8 }
                        spacing: 12
                        Item {
                            implicitWidth: 22
                            implicitHeight: 22
                            PlainText {
                                anchors.centerIn: parent
                                visible: sourceCard.modelData.type === "xtream"
                                text: "\u2630"
                                color: AppTheme.pink
                                font.pixelSize: 20
                            }
                            GalleryIcon {
                                objectName: "playlist-link-icon-" + sourceCard.modelData.id
                                anchors.fill: parent
                                visible: sourceCard.modelData.type !== "xtream"
                                name: "link"
                                color: AppTheme.pink
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            PlainText {
                                Layout.fillWidth: true
                                text: sourceCard.modelData.name
                                color: AppTheme.text
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                            }
                            PlainText {
                                objectName: "playlist-subtitle-" + sourceCard.modelData.id + (sourceCard.inUse ? "-in-use" : "")
                                Layout.fillWidth: true
                                text: (sourceCard.modelData.type === "xtream" ? "Xtream Codes" : L10n.m.addSourceKindM3u)
                                      + (sourceCard.inUse ? " · " + L10n.m.settingsPlaylistInUse : "")
                                color: AppTheme.mutedText
                                font.pixelSize: 12
                                elide: Text.ElideRight
                            }
                        }
                        ToolButton {
                            objectName: "edit-playlist-" + sourceCard.modelData.id
                            implicitWidth: 40
                            implicitHeight: 40
                            text: "\u270E"
                            font.pixelSize: 18
                            palette.buttonText: AppTheme.text
                            background: Rectangle { radius: 8; color: parent.hovered ? AppTheme.raisedSurface : "transparent" }
                            GuardedToolTip { text: L10n.m.settingsEditPlaylist }
                            onClicked: dialog.controller.requestSourceDialog(sourceCard.modelData.id)
                        }
                        ToolButton {
                            objectName: "delete-playlist-" + sourceCard.modelData.id
                            implicitWidth: 40
                            implicitHeight: 40
                            Accessible.name: L10n.m.settingsPlaylistDelete
                            contentItem: Item {
                                GalleryIcon {
                                    anchors.centerIn: parent
                                    width: 20
                                    height: 20
                                    name: "trash"
                                    color: AppTheme.text
                                }
                            }
                            background: Rectangle { radius: 8; color: parent.hovered ? AppTheme.raisedSurface : "transparent" }
                            GuardedToolTip { text: L10n.m.settingsPlaylistDelete }
                            onClicked: {
                                removeDialog.sourceId = sourceCard.modelData.id
                                removeDialog.sourceName = sourceCard.modelData.name
                                removeDialog.open()
                            }
                        }
                    }
                }
            }
            Flow {
                Layout.fillWidth: true
                spacing: 12
                ReaderButton {
                    objectName: "settings-add-playlist"
                    kind: "filled"
                    text: "+  " + L10n.m.settingsAddPlaylist
                    onClicked: dialog.controller.requestSourceDialog("")
                }
                // Only on a TV with TV lists; elsewhere it takes no space.
                TvListsPhoneButton { controller: dialog.controller }
            }
        }
    }

    // Playback: the layout choice (when offered), autoplay and lite mode.
    Component {
        id: playbackSection
        ColumnLayout {
            spacing: 0
            Component.onCompleted: logic.note("settings: autoplay next " + (logic.autoplayNext ? "on" : "off")
                                                      + ", lite mode " + dialog.controller.liteModeSetting)
            Heading { text: L10n.m.settingsPlaybackTitle; Layout.bottomMargin: 14 }
            HomeViewPicker {
                visible: dialog.controller !== null && dialog.controller.homeViewChoiceEnabled
                Layout.fillWidth: true
                Layout.bottomMargin: visible ? 20 : 0
                controller: dialog.controller
            }
            Panel {
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        PlainText {
                            Layout.fillWidth: true
                            text: L10n.m.settingsAutoplayTitle
                            color: AppTheme.text
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            wrapMode: Text.Wrap
                        }
                        PlainText {
                            Layout.fillWidth: true
                            text: L10n.m.settingsAutoplayDescription
                            color: AppTheme.mutedText
                            font.pixelSize: 12
                            wrapMode: Text.Wrap
                        }
                    }
                    Switch {
                        id: autoplay
                        objectName: "autoplay-switch"
                        checked: logic.autoplayNext
                        onToggled: {
                            logic.autoplayNext = checked
                            logic.note("settings: autoplay next " + (logic.autoplayNext ? "on" : "off"))
                        }
                    }
                }
            }
            Panel {
                Layout.topMargin: 16
                PlainText {
                    Layout.fillWidth: true
                    text: L10n.m.settingsLiteModeTitle
                    color: AppTheme.text
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                PlainText {
                    Layout.fillWidth: true
                    Layout.topMargin: 2
                    Layout.bottomMargin: 10
                    text: L10n.m.settingsLiteModeDescription
                    color: AppTheme.mutedText
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: [["auto", L10n.m.settingsLiteModeAutomatic], ["on", L10n.m.settingsLiteModeOn],
                                ["off", L10n.m.settingsLiteModeOff]]
                        delegate: ReaderButton {
                            required property var modelData
                            readonly property bool current: dialog.controller !== null
                                                            && dialog.controller.liteModeSetting === modelData[0]
                            objectName: "lite-mode-" + modelData[0]
                            kind: current ? "filled" : "outlined"
                            text: (current ? "\u2713 " : "") + modelData[1]
                            onClicked: {
                                dialog.controller.setLiteModeSetting(modelData[0])
                                logic.note("settings: lite mode " + dialog.controller.liteModeSetting)
                            }
                        }
                    }
                }
                PlainText {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    text: L10n.m.settingsLiteModeNextStart
                    color: AppTheme.mutedText
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    // Language: the interface-language picker.
    Component {
        id: languageSection
        ColumnLayout {
            spacing: 0
            Heading { text: L10n.m.settingsLanguageTitle }
            PlainText {
                Layout.fillWidth: true
                Layout.topMargin: 2
                Layout.bottomMargin: 14
                text: L10n.m.settingsLanguageDescription
                color: AppTheme.mutedText
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
            LanguagePicker {
                objectName: "settings-language-picker"
                Layout.fillWidth: true
                focusSelected: false
            }
        }
    }

    // Parental control: status, the buttons, the protected categories.
    Component {
        id: parentalSection
        ColumnLayout {
            id: parentalColumn
            readonly property bool on: dialog.parental !== null && dialog.parental.enabled
            readonly property bool locked: dialog.parental !== null && dialog.parental.locked
            // Recomputed when the playlist changes.
            readonly property var detected: dialog.controller ? (dialog.controller.catalogRevision,
                                                                 logic.detectedCategories(dialog.controller)) : []
            spacing: 0
            Heading { text: L10n.m.settingsParentalTitle; Layout.bottomMargin: 14 }
            Panel {
                RowLayout {
                    spacing: 10
                    LockGlyph {
                        size: 18
                        opacity: parentalColumn.on && !parentalColumn.locked ? 0.55 : 1
                        color: parentalColumn.on ? "#4ADE9B" : "#9EA2D0"
                        holeColor: AppTheme.surface
                    }
                    PlainText {
                        objectName: "parental-status"
                        Layout.fillWidth: true
                        text: !parentalColumn.on ? L10n.m.settingsParentalOff
                                                 : parentalColumn.locked ? L10n.m.settingsParentalOnLocked
                                                                         : L10n.m.settingsParentalOnUnlocked
                        color: AppTheme.text
                        font.pixelSize: 15
                        font.weight: 700
                        wrapMode: Text.Wrap
                    }
                }
                PlainText {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    Layout.bottomMargin: 12
                    text: L10n.m.settingsParentalExplanation
                    color: AppTheme.mutedText
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    ReaderButton {
                        objectName: "parental-enable"
                        visible: !parentalColumn.on
                        kind: "filled"
                        text: L10n.m.settingsParentalEnable
                        onClicked: pinForm.openAs(0)
                    }
                    ReaderButton {
                        objectName: "parental-lock-now"
                        visible: parentalColumn.on && !parentalColumn.locked
                        kind: "outlined"
                        text: L10n.m.settingsParentalLockNow
                        onClicked: dialog.parental.lock()
                    }
                    ReaderButton {
                        objectName: "parental-change"
                        visible: parentalColumn.on
                        kind: "outlined"
                        text: L10n.m.settingsParentalChangePin
                        onClicked: pinForm.openAs(1)
                    }
                    ReaderButton {
                        objectName: "parental-disable"
                        visible: parentalColumn.on
                        kind: "outlined"
                        text: L10n.m.settingsParentalDisable
                        onClicked: pinForm.openAs(2)
                    }
                }
            }
            PlainText {
                Layout.fillWidth: true
                Layout.topMargin: 18
                Layout.bottomMargin: 8
                text: L10n.m.settingsParentalProtectedCategories
                color: AppTheme.text
                font.pixelSize: 14
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            PlainText {
                objectName: "parental-none"
                visible: parentalColumn.detected.length === 0
                Layout.fillWidth: true
                text: L10n.m.settingsParentalNoneDetected
                color: AppTheme.mutedText
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
            Flow {
                objectName: "parental-detected"
                visible: parentalColumn.detected.length > 0
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: parentalColumn.detected
                    delegate: Rectangle {
                        required property string modelData
                        objectName: "parental-chip-" + modelData
                        implicitWidth: chipText.implicitWidth + 20
                        implicitHeight: 30
                        radius: 15
                        color: AppTheme.raisedSurface
                        border.color: AppTheme.outline
                        PlainText {
                            id: chipText
                            anchors.centerIn: parent
                            text: parent.modelData
                            color: AppTheme.text
                            font.pixelSize: 13
                        }
                    }
                }
            }
            PlainText {
                Layout.fillWidth: true
                Layout.topMargin: 16
                text: L10n.m.settingsParentalForgotPin
                color: AppTheme.mutedText
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }
    }

    // About: device ID, version, disclaimer, legal links, licences.
    Component {
        id: aboutSection
        ColumnLayout {
            spacing: 0
            DeviceIdCard {
                Layout.fillWidth: true
                deviceId: dialog.controller ? dialog.controller.deviceId : ""
                stable: dialog.controller ? dialog.controller.deviceIdIsStable : true
                caption: L10n.m.deviceIdCaptionSupport
            }
            Rectangle {
                id: versionCard
                objectName: "version-card"
                // Self-update's state and buttons come from the update
                // controller; the card only lays them out.
                readonly property QtObject updates: dialog.controller ? dialog.controller.updates : null
                readonly property string state: updates ? updates.statusName : "idle"
                readonly property string statusText: {
                    switch (state) {
                    case "checking": return L10n.m.settingsUpdatesChecking
                    case "upToDate": return L10n.m.settingsUpdatesUpToDate
                    case "available": return L10n.m.settingsUpdatesAvailable(updates.latest)
                    case "downloading": return L10n.m.settingsUpdatesDownloading(updates.percent)
                    case "installing": return L10n.m.settingsUpdatesInstalling
                    case "installFailed": return L10n.m.settingsUpdatesInstallFailed
                    case "failed": return L10n.m.settingsUpdatesFailed
                    default: return ""
                    }
                }
                Layout.fillWidth: true
                Layout.topMargin: 16
                implicitHeight: Math.max(64, versionRow.implicitHeight + 28)
                radius: AppTheme.cardRadius
                color: AppTheme.surface
                border.color: AppTheme.outline
                RowLayout {
                    id: versionRow
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter
                              leftMargin: 16; rightMargin: 16 }
                    spacing: 12
                    PlainText {
                        Layout.alignment: Qt.AlignTop
                        text: "\u2139"
                        color: AppTheme.pink
                        font.pixelSize: 20
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        PlainText {
                            objectName: "version-line"
                            Layout.fillWidth: true
                            text: ("Tavero.TV " + dialog.versionLabel).trim()
                            color: AppTheme.text
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                        }
                        PlainText {
                            objectName: "update-status"
                            Layout.fillWidth: true
                            visible: text !== ""
                            text: versionCard.statusText
                            color: AppTheme.mutedText
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                        }
                    }
                    Flow {
                        id: updateActions
                        objectName: "update-actions"
                        // One row while it fits, else wrapped; aligned to the end.
                        // From the offers, not the buttons' visible (which
                        // reads false while this row is hidden).
                        readonly property real natural: {
                            const u = versionCard.updates
                            if (!u) return 0
                            var w = 0, n = 0
                            if (u.offersCheck) { w += checkButton.implicitWidth; n++ }
                            if (u.offersInstall) { w += installButton.implicitWidth; n++ }
                            if (u.offersDownload) { w += downloadButton.implicitWidth; n++ }
                            return n > 0 ? w + (n - 1) * spacing : 0
                        }
                        Layout.preferredWidth: Math.min(natural, versionCard.width * 0.55)
                        Layout.alignment: Qt.AlignVCenter
                        visible: natural > 0
                        spacing: 8
                        ReaderButton {
                            id: checkButton
                            objectName: "update-check"
                            visible: versionCard.updates !== null && versionCard.updates.offersCheck
                            kind: "outlined"
                            text: L10n.m.settingsUpdatesCheck
                            onClicked: versionCard.updates.checkNow()
                        }
                        ReaderButton {
                            id: installButton
                            objectName: "update-install"
                            visible: versionCard.updates !== null && versionCard.updates.offersInstall
                            text: L10n.m.settingsUpdatesInstall
                            onClicked: versionCard.updates.install()
                        }
                        ReaderButton {
                            id: downloadButton
                            objectName: "update-download"
                            visible: versionCard.updates !== null && versionCard.updates.offersDownload
                            kind: versionCard.updates !== null && versionCard.updates.downloadFilled ? "filled"
                                                                                                     : "outlined"
                            text: L10n.m.settingsUpdatesDownload
                            // The browser, on a TV as well.
                            onClicked: if (dialog.controller) dialog.controller.openSiteLink(SiteLinks.downloadFor(L10n.language))
                        }
                    }
                }
            }
            PlainText {
                Layout.fillWidth: true
                Layout.topMargin: 16
                text: L10n.m.settingsAboutDisclaimer
                color: AppTheme.mutedText
                font.pixelSize: 14
                wrapMode: Text.Wrap
            }
            Flow {
                Layout.fillWidth: true
                Layout.topMargin: 12
                spacing: 4
                Repeater {
                    model: [["legal-terms", L10n.m.settingsLegalTerms, SiteLinks.termsFor(L10n.language)],
                            ["legal-privacy", L10n.m.settingsLegalPrivacy, SiteLinks.privacyFor(L10n.language)],
                            ["legal-support", L10n.m.settingsLegalSupport, SiteLinks.supportFor(L10n.language)]]
                    delegate: ReaderButton {
                        required property var modelData
                        objectName: modelData[0]
                        kind: "text"
                        text: modelData[1]
                        onClicked: dialog.openSiteLinkFor(modelData[2], modelData[1])
                    }
                }
            }
            ReaderButton {
                objectName: "open-source-licenses"
                kind: "text"
                text: L10n.m.settingsOpenSourceLicenses
                onClicked: licenses.open()
            }
            // Only an ad gate whose service asks for the user's choices
            // shows it; this build starts with none.
            ReaderButton {
                objectName: "ad-privacy-options"
                kind: "text"
                visible: dialog.controller.adPrivacyOptionsVisible
                text: L10n.m.settingsAdPrivacyOptions
                onClicked: dialog.controller.showAdPrivacyOptions()
            }
        }
    }
}

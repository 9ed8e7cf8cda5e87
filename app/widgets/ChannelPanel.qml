import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tavero

// The channels of the live tab's selected view (films, series and the
// history have panels of their own), as a list or as a programme guide.
// List mode: a search field that narrows it (through the index's search),
// then rows of a fixed 60 px built lazily, so lists of hundreds of
// thousands scroll without measuring rows. Under each name one status line
// (the model's subtitle: another window, an event's status, the channel
// number or the programme on now), then the progress of the programme on
// now and, when wide, the next one. A row playing in another window says
// so and cannot be tapped. Names keep their own direction.
// Guide mode: the same search, the guide controls (hours, day, earlier /
// now / later) and the guide grid, or a message while the guide loads, is
// missing or failed. Which mode shows, the hours and the guide's range are
// ChannelPanelState's; the user's choices last as long as `viewKey`.
Item {
    id: panel
    required property HomeBrowseState homeState
    /// The application controller (guide, phase, clock, reloadEpg).
    property QtObject app: null
    /// The panel's identity (the list key, or "guide-<source>" on the
    /// gallery's guide page): a new one starts with the default mode.
    property string viewKey: homeState ? homeState.listKey : ""
    property bool eventsView: homeState ? homeState.viewKind === "events" : false
    readonly property QtObject model: homeState ? homeState.list : null
    property string emptyText: L10n.m.homeNoChannelMatches
    readonly property bool guideMode: panelState.guideMode
    readonly property alias gridController: gridController

    ChannelPanelState {
        id: panelState
        app: panel.app
        lite: AppMode.lite
        television: AppTheme.television
        windowWidth: panel.Window.width
        windowHeight: panel.Window.height
        panelWidth: panel.width
        eventsView: panel.eventsView
        viewKey: panel.viewKey
    }
    EpgGridController {
        id: gridController
        app: panel.app
        list: panel.model
        eventsOnly: panelState.derivedOnly
        spanHours: panelState.spanHours
        rangeStart: panelState.rangeStart
        rangeEnd: panelState.rangeEnd
        anchor: panelState.anchored
    }

    // A compact button of the guide's controls: plain text or an icon on a
    // transparent ground; `selected` fills it (the mode switch's segment).
    component GuideButton: Button {
        id: guideButton
        property bool selected: false
        implicitHeight: 36
        leftPadding: 10
        rightPadding: 10
        font.pixelSize: 13
        contentItem: Text {
            text: guideButton.text
            font: guideButton.font
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: guideButton.selected ? AppTheme.pink : AppTheme.text
        }
        background: Rectangle {
            radius: 8
            color: guideButton.selected ? AppTheme.surface : (guideButton.hovered ? "#141838" : "transparent")
            border.width: guideButton.selected || guideButton.activeFocus ? 1 : 0
            border.color: guideButton.activeFocus ? "white" : AppTheme.outline
        }
    }

    // Hours, day, earlier / now / later. `start` follows the grid's left edge.
    // Beside the search field the row is given its natural width: a Flow
    // sized by the layout wraps (and, mirrored, lays out against its old
    // width) when the day's text grows after the first layout.
    component GuideControls: Flow {
        id: controls
        readonly property var start: gridController.visibleStart.getTime() > 0 ? gridController.visibleStart
                                                                               : panelState.anchored
        readonly property real naturalWidth: {
            let sum = 0
            let shown = 0
            for (let i = 0; i < children.length; ++i) {
                if (!children[i].visible)
                    continue
                sum += children[i].implicitWidth
                ++shown
            }
            return sum + Math.max(0, shown - 1) * spacing
        }
        spacing: 4
        GuideButton {
            id: spanButton
            objectName: "epg-span"
            text: L10n.m.guideHoursCurrent(panelState.spanHours) + " \u25BE"
            font.pixelSize: 13
            onClicked: spanMenu.open()
            GuardedToolTip { text: L10n.m.guideVisibleHoursTooltip; covered: spanMenu.visible }
            Menu {
                id: spanMenu
                y: spanButton.height
                Repeater {
                    model: [4, 8, 12, 24]
                    MenuItem {
                        required property int modelData
                        objectName: "epg-span-" + modelData
                        height: 48
                        text: L10n.m.guideHoursOption(modelData)
                        onTriggered: panelState.chooseHours(modelData)
                    }
                }
            }
        }
        PlainText {
            objectName: "epg-day"
            height: spanButton.height
            verticalAlignment: Text.AlignVCenter
            text: panel.app ? panel.app.formatDayLabel(controls.start) : ""
            color: AppTheme.mutedText
            font.pixelSize: 12
        }
        GuideButton {
            objectName: "epg-earlier"
            // Points to where earlier lies: left, or right in a mirrored
            // grid. Bidi does not turn a chevron standing alone round, so
            // it is chosen here, held left-to-right between two marks.
            text: "\u200E" + (LayoutMirroring.enabled ? "\u203A" : "\u2039") + "\u200E"
            font.pixelSize: 20
            onClicked: gridController.shiftByHours(-panelState.shiftHours)
            GuardedToolTip { text: L10n.m.guideEarlierTooltip }
        }
        GuideButton {
            objectName: "epg-now"
            text: L10n.m.guideNowButton
            onClicked: gridController.goTo(panelState.anchored)
        }
        GuideButton {
            objectName: "epg-later"
            text: "\u200E" + (LayoutMirroring.enabled ? "\u2039" : "\u203A") + "\u200E"
            font.pixelSize: 20
            onClicked: gridController.shiftByHours(panelState.shiftHours)
            GuardedToolTip { text: L10n.m.guideLaterTooltip }
        }
    }

    // Stands in for the grid: a spinner, an icon, the text, an action.
    component GuideMessage: Column {
        property string message: ""
        property string icon: ""
        property bool busy: false
        property bool retry: false
        spacing: 10
        BusyIndicator { visible: parent.busy; running: visible; anchors.horizontalCenter: parent.horizontalCenter }
        Text {
            visible: parent.icon !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            text: parent.icon
            color: AppTheme.mutedText
            font.pixelSize: 40
        }
        PlainText {
            objectName: "epg-message"
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: parent.message
            color: AppTheme.mutedText
        }
        ReaderButton {
            objectName: "epg-retry"
            visible: parent.retry
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.m.commonRetry
            onClicked: if (panel.app) panel.app.reloadEpg()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 10
            spacing: 8
            TextField {
                id: search
                objectName: "channel-search"
                Layout.fillWidth: true
                placeholderText: "\u2315 " + L10n.m.homeChannelSearchHint
                placeholderTextColor: AppTheme.withAlpha(AppTheme.mutedText, 0.8)
                color: AppTheme.text
                font.pixelSize: 14
                leftPadding: 12
                text: panel.model ? panel.model.query : ""
                onTextEdited: if (panel.model) panel.model.query = text
                background: Rectangle { radius: 10; color: AppTheme.surface; border.color: search.activeFocus ? AppTheme.pink : AppTheme.outline }
            }
            Loader {
                // Always visible (empty and 0 wide while inactive): the row
                // left out a Loader that became visible with the panel already
                // in guide mode (a start with the guide cached), and the
                // search field ran under the controls.
                active: panel.guideMode && panelState.controlsInline
                Layout.preferredWidth: item ? item.naturalWidth : 0
                sourceComponent: GuideControls {}
            }
            PlainText {
                objectName: "channel-count"
                visible: !panel.guideMode
                text: panel.model ? L10n.m.homeChannelCount(panel.model.count) : ""
                color: AppTheme.mutedText
                font.pixelSize: 12
            }
            Row {
                objectName: "guide-mode-switch"
                visible: panelState.guideAvailable
                spacing: 0
                Repeater {
                    model: [false, true]
                    GuideButton {
                        required property bool modelData
                        objectName: modelData ? "guide-mode-guide" : "guide-mode-list"
                        selected: panel.guideMode === modelData
                        text: modelData ? "\u25A6" : "\u2630"
                        font.pixelSize: 16
                        onClicked: panelState.chooseMode(modelData)
                        GuardedToolTip { text: modelData ? L10n.m.guideModeGuideTooltip : L10n.m.guideModeListTooltip }
                    }
                }
            }
        }
        Loader {
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            active: panel.guideMode && !panelState.controlsInline
            visible: active
            sourceComponent: GuideControls {}
        }
        PlainText {
            objectName: "epg-derived-note"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            visible: panel.guideMode && panelState.derivedOnly
            text: L10n.m.guideDerivedNote
            wrapMode: Text.Wrap
            color: AppTheme.mutedText
            font.pixelSize: 12
        }
        RowLayout {
            objectName: "epg-refreshing"
            Layout.leftMargin: 12
            visible: panel.guideMode && panelState.refreshing
            spacing: 8
            BusyIndicator { Layout.preferredWidth: 18; Layout.preferredHeight: 18; running: parent.visible }
            PlainText { text: L10n.m.guideRefreshing; color: AppTheme.mutedText; font.pixelSize: 12 }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            // Guide mode: a message or the grid.
            GuideMessage {
                anchors.centerIn: parent
                visible: panel.guideMode && panel.model !== null && panel.model.count > 0 && message !== ""
                message: panelState.message === "loading" ? L10n.m.guideLoading
                       : panelState.message === "unavailable" ? L10n.m.guideUnavailable
                       : panelState.message === "error" ? L10n.m.guideDownloadFailed
                       : gridController.channelCount === 0 ? L10n.m.guideNoEventsInRange : ""
                busy: panelState.message === "loading"
                icon: panelState.message === "error" ? "\u2601" : panelState.message === "loading" ? "" : "\u25F7"
                retry: panelState.message === "error"
            }
            Loader {
                id: gridLoader
                anchors.fill: parent
                active: panel.guideMode && panelState.message === "" && gridController.channelCount > 0
                sourceComponent: EpgGrid {
                    controller: gridController
                    onChosen: (row) => panel.homeState.activateRow(gridController.listRowOf(row))
                }
            }
            PlainText {
                objectName: "channel-empty"
                anchors.centerIn: parent
                visible: panel.model !== null && panel.model.count === 0
                text: panel.emptyText
                color: AppTheme.mutedText
            }
            ListView {
                id: list
                objectName: "channel-list"
                anchors.fill: parent
                visible: !panel.guideMode
                clip: true
                model: panel.model
                reuseItems: true
                cacheBuffer: 240
                boundsBehavior: Flickable.StopAtBounds
                // On TV the list takes the first focus, and the remote moves
                // from row to row by focus (not by the list's current row).
                TvFocus.initial: true
                keyNavigationEnabled: !AppMode.television
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string name
                    required property string group
                    required property string logo
                    required property string kind
                    required property bool isCurrent
                    required property bool detached
                    required property bool favorite
                    required property string nowTitle
                    required property string nextTitle
                    required property double nowProgress
                    required property int episodeCount
                    required property string subtitle
                    required property bool subtitleLive
                    required property string contentKey
                    objectName: "channel-row-" + index
                    width: ListView.view.width
                    height: 60
                    // TV: select plays the row, holding select toggles its
                    // favourite (the star takes no focus there).
                    activeFocusOnTab: AppMode.television && !detached
                    TvFocus.onActivated: panel.homeState.activateRow(row.index)
                    TvHoldToFavorite.enabled: AppMode.television && !detached
                    TvHoldToFavorite.onHeld: panel.homeState.toggleFavoriteRow(row.index)
                    color: isCurrent ? "#1F2457" : (hover.hovered ? "#141838" : "transparent")
                    opacity: detached ? 0.6 : 1
                    Rectangle {
                        visible: row.isCurrent
                        width: 3; height: parent.height
                        color: AppTheme.pink
                    }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 8
                        spacing: 10
                        NetImage {
                            objectName: "channel-logo-" + row.index
                            Layout.preferredWidth: 40
                            Layout.preferredHeight: 40
                            url: row.logo
                            glyph: row.kind === "live" ? "\u25A3" : "\u25B6"
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            OutsideText {
                                objectName: "channel-name-" + row.index
                                atLayoutStart: true
                                Layout.fillWidth: true
                                text: row.name
                                elide: Text.ElideRight
                                color: row.isCurrent ? AppTheme.pink : AppTheme.text
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                            }
                            OutsideText {
                                objectName: "event-status"
                                atLayoutStart: true
                                Layout.fillWidth: true
                                visible: text !== ""
                                elide: Text.ElideRight
                                font.pixelSize: 12
                                font.weight: row.subtitleLive ? Font.Bold : Font.Normal
                                color: row.subtitleLive ? "#4ADE9B" : AppTheme.mutedText
                                text: row.subtitle
                            }
                            Rectangle {
                                visible: row.nowProgress >= 0 && !row.detached
                                Layout.preferredWidth: 120
                                Layout.preferredHeight: 3
                                radius: 1.5
                                color: AppTheme.surface
                                Rectangle {
                                    width: parent.width * Math.max(0, row.nowProgress)
                                    height: parent.height
                                    radius: 1.5
                                    color: AppTheme.pink
                                }
                            }
                        }
                        OutsideText {
                            Layout.maximumWidth: 220
                            visible: row.nextTitle !== "" && list.width > 560 && !row.detached
                            text: row.nextTitle
                            elide: Text.ElideRight
                            color: AppTheme.mutedText
                            font.pixelSize: 12
                        }
                        Text {
                            visible: row.detached
                            text: "\u2750"
                            color: "#7C6CFF"
                            font.pixelSize: 18
                        }
                        FavoriteButton {
                            objectName: "fav-" + row.contentKey
                            TvFocus.skip: AppMode.television
                            visible: !row.detached
                            size: 22
                            isFavorite: row.favorite
                            addTooltip: row.kind === "series" ? L10n.m.favoritesAddSeries : L10n.m.favoritesAdd
                            removeTooltip: row.kind === "series" ? L10n.m.favoritesRemoveSeries : L10n.m.favoritesRemove
                            onClicked: panel.homeState.toggleFavoriteRow(row.index)
                        }
                    }
                    HoverHandler { id: hover }
                    TapHandler {
                        enabled: !row.detached
                        onTapped: panel.homeState.activateRow(row.index)
                    }
                }
            }
        }
    }
}

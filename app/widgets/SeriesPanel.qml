import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The series of the selected view, or the episodes of one open series.
// The list: a search with the series count, the continue-watching row, then
// one row per series (seasons, episodes and watched episodes). An open
// series: a back button, its title and star, season chips when it has two
// or more seasons, then the episodes of the chosen season.
Item {
    id: panel
    objectName: "series-panel"
    required property HomeBrowseState homeState
    readonly property QtObject list: homeState ? homeState.list : null
    readonly property bool showOpen: homeState !== null && homeState.openShow !== ""

    ColumnLayout {
        anchors.fill: parent
        visible: !panel.showOpen
        spacing: 0
        LibrarySearchHeader {
            Layout.fillWidth: true
            Layout.margins: 10
            Layout.bottomMargin: 4
            list: panel.list
            hint: L10n.m.librarySeriesSearchHint
            countText: panel.list ? L10n.m.librarySeriesCount(panel.list.count) : ""
        }
        ContinueWatchingRow {
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            visible: panel.homeState !== null && panel.homeState.continueShown
            homeState: panel.homeState
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            PlainText {
                objectName: "library-no-matches"
                anchors.centerIn: parent
                visible: panel.list !== null && panel.list.count === 0
                text: L10n.m.libraryNoSeriesMatches
                color: AppTheme.mutedText
            }
            ListView {
                objectName: "series-list"
                anchors.fill: parent
                visible: !panel.showOpen
                clip: true
                model: panel.showOpen || !panel.homeState ? null : panel.homeState.rows
                reuseItems: true
                cacheBuffer: 304
                TvFocus.initial: true
                keyNavigationEnabled: !AppMode.television
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: LibraryItemRow {
                    width: ListView.view.width
                    homeState: panel.homeState
                }
            }
        }
    }

    ColumnLayout {
        objectName: "series-detail"
        anchors.fill: parent
        visible: panel.showOpen
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 6
            Layout.rightMargin: 8
            Layout.topMargin: 6
            spacing: 8
            ToolButton {
                objectName: "series-back"
                text: L10n.rightToLeft ? "\u2192" : "\u2190"
                font.pixelSize: 20
                palette.buttonText: AppTheme.text
                GuardedToolTip {
                    text: L10n.m.libraryBackToSeries
                }
                background: Rectangle { radius: 10; color: parent.hovered ? "#1A1E48" : "transparent" }
                onClicked: panel.homeState.closeShow()
            }
            OutsideText {
                Layout.fillWidth: true
                text: panel.homeState ? panel.homeState.openShow : ""
                color: AppTheme.text
                font.pixelSize: 17
                font.weight: Font.Bold
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            FavoriteButton {
                objectName: "fav-series-detail"
                size: 24
                isFavorite: panel.homeState !== null && panel.homeState.openShowFavorite
                addTooltip: L10n.m.favoritesAddSeries
                removeTooltip: L10n.m.favoritesRemoveSeries
                onClicked: panel.homeState.toggleOpenShowFavorite()
            }
        }
        ListView {
            objectName: "season-chips"
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            visible: panel.homeState !== null && panel.homeState.seasons.length >= 2
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            model: panel.homeState ? panel.homeState.seasons : []
            delegate: Rectangle {
                id: chip
                required property int modelData
                readonly property bool chosen: panel.homeState !== null && panel.homeState.season === modelData
                objectName: "season-" + modelData
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                width: chipText.implicitWidth + 28
                height: 34
                radius: 17
                color: chosen ? "#3A1F4F" : (chipHover.hovered ? "#1A1E48" : "transparent")
                border.color: chosen ? "#FF5FC8" : AppTheme.outline
                PlainText {
                    id: chipText
                    anchors.centerIn: parent
                    text: L10n.m.librarySeason(chip.modelData)
                    color: chip.chosen ? "#FF5FC8" : AppTheme.text
                    font.pixelSize: 13
                    font.weight: chip.chosen ? Font.DemiBold : Font.Normal
                }
                HoverHandler { id: chipHover }
                TapHandler { onTapped: panel.homeState.chooseSeason(chip.modelData) }
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: AppTheme.outline }
        ListView {
            objectName: "episode-list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: panel.showOpen && panel.homeState ? panel.homeState.rows : null
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: Rectangle {
                id: row
                required property int index
                required property string url
                required property string title
                required property string name
                required property string logo
                required property var headers
                required property string subtitle
                required property double progress
                required property string badge
                required property string badgeText
                required property string badgeTooltip
                required property int episodeNumber
                required property bool isCurrent
                required property bool detached
                objectName: "episode-" + url
                width: ListView.view.width
                height: 76
                color: isCurrent ? "#1F2457" : (hover.hovered ? "#141838" : "transparent")
                opacity: detached ? 0.7 : 1
                Rectangle { visible: row.isCurrent; width: 3; height: parent.height; color: AppTheme.pink }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 12
                    spacing: 12
                    Rectangle {
                        Layout.preferredWidth: 36
                        Layout.preferredHeight: 36
                        radius: 18
                        color: row.isCurrent ? "#FF5FC8" : "#1F2457"
                        PlainText {
                            anchors.centerIn: parent
                            text: row.episodeNumber >= 0 ? String(row.episodeNumber) : "\u25B6"
                            color: row.isCurrent ? "#0B0D24" : AppTheme.text
                            font.pixelSize: row.episodeNumber >= 0 ? 14 : 12
                            font.weight: Font.Bold
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        OutsideText {
                            Layout.fillWidth: true
                            text: row.title
                            atLayoutStart: true
                            elide: Text.ElideRight
                            color: row.isCurrent ? AppTheme.pink : AppTheme.text
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                        }
                        PlainText {
                            Layout.fillWidth: true
                            visible: text !== ""
                            text: row.subtitle
                            elide: Text.ElideRight
                            color: AppTheme.mutedText
                            font.pixelSize: 12
                        }
                    }
                    WatchedBadge {
                        visible: !row.detached && kind !== ""
                        kind: row.badge
                        text: row.badgeText
                        tooltip: row.badgeTooltip
                    }
                    Text {
                        visible: row.detached
                        text: "\u2750"
                        color: "#7C6CFF"
                        font.pixelSize: 18
                    }
                    DownloadButton {
                        compact: true
                        item: row.detached ? ({}) : { "name": row.name, "url": row.url, "logo": row.logo,
                                                                "headers": row.headers }
                    }
                }
                RowProgressStrip { fraction: row.detached ? -1 : row.progress }
                HoverHandler { id: hover }
                TapHandler {
                    enabled: !row.detached
                    onTapped: panel.homeState.activateRow(row.index)
                }
            }
        }
    }
}

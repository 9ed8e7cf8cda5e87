import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The list of the live tab's selected view (films, series and the history
// have panels of their own): a search field that narrows it (through the
// index's search), then rows of a fixed 60 px built lazily, so lists of
// hundreds of thousands scroll without measuring rows. Under each name one
// status line (the model's subtitle: another window, an event's status, the
// channel number or the programme on now), then the progress of the
// programme on now and, when wide, the next one. A row playing in another
// window says so and cannot be tapped. Names keep their own direction.
Item {
    id: panel
    required property HomeBrowseState homeState
    readonly property QtObject model: homeState ? homeState.list : null
    property string emptyText: L10n.m.homeNoChannelMatches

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
            PlainText {
                objectName: "channel-count"
                text: panel.model ? L10n.m.homeChannelCount(panel.model.count) : ""
                color: AppTheme.mutedText
                font.pixelSize: 12
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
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
                                Layout.fillWidth: true
                                text: row.name
                                elide: Text.ElideRight
                                color: row.isCurrent ? AppTheme.pink : AppTheme.text
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                            }
                            OutsideText {
                                objectName: "event-status"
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

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// One film or series row of the library panels (76 px): the poster, the
// name on up to two lines, the subtitle, then at the end the watched badge
// (films), the download button (films), the star, and for a series a
// chevron. Tapping plays the film or
// opens the series; a film playing in another window cannot be tapped.
Rectangle {
    id: row
    required property int index
    required property string name
    required property string logo
    required property string url
    required property string group
    required property var headers
    required property string kind
    required property string itemKey
    required property string subtitle
    required property double progress
    required property string badge
    required property string badgeText
    required property string badgeTooltip
    required property bool isCurrent
    required property bool detached
    required property bool favorite
    required property HomeBrowseState homeState
    readonly property bool isSeries: kind === "series"
    objectName: (isSeries ? "series-" : "movie-") + itemKey
    height: 76
    // TV: select opens the row, holding select toggles its favourite (the
    // star takes no focus there).
    activeFocusOnTab: AppMode.television && !detached
    TvFocus.onActivated: row.homeState.activateRow(row.index)
    TvHoldToFavorite.enabled: AppMode.television && !detached
    TvHoldToFavorite.onHeld: row.homeState.toggleFavoriteRow(row.index)
    color: isCurrent ? "#1F2457" : (hover.hovered ? "#141838" : "transparent")
    opacity: detached ? 0.7 : 1
    Rectangle { visible: row.isCurrent; width: 3; height: parent.height; color: AppTheme.pink }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 12
        PosterImage {
            Layout.preferredWidth: 44
            Layout.preferredHeight: 62
            url: row.logo
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            OutsideText {
                objectName: "library-name-" + row.itemKey
                atLayoutStart: true
                Layout.fillWidth: true
                text: row.name
                wrapMode: Text.Wrap
                maximumLineCount: 2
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
        // Films only; none for a title that can never be saved. Made only
        // where it can show, so series rows and rows in another window
        // build none.
        Loader {
            active: !row.isSeries && !row.detached
            // Out of the row's layout (no spacing) while the button hides.
            visible: item !== null && item.shown
            sourceComponent: DownloadButton {
                compact: true
                item: ({ "name": row.name, "url": row.url, "logo": row.logo, "group": row.group, "headers": row.headers })
            }
        }
        FavoriteButton {
            objectName: "fav-" + row.itemKey
            TvFocus.skip: AppMode.television
            visible: !row.detached
            isFavorite: row.favorite
            addTooltip: row.isSeries ? L10n.m.favoritesAddSeries : L10n.m.favoritesAdd
            removeTooltip: row.isSeries ? L10n.m.favoritesRemoveSeries : L10n.m.favoritesRemove
            onClicked: row.homeState.toggleFavoriteRow(row.index)
        }
        PlainText {
            objectName: "library-chevron-" + row.itemKey
            visible: row.isSeries
            // Points to the end edge: right, or left in a mirrored layout.
            // Bidi does not turn a chevron standing alone round, so it is
            // chosen here, held left-to-right between two marks.
            text: "\u200E" + (LayoutMirroring.enabled ? "\u2039" : "\u203A") + "\u200E"
            color: AppTheme.mutedText
            font.pixelSize: 22
        }
    }
    RowProgressStrip { fraction: row.detached ? -1 : row.progress }
    HoverHandler { id: hover }
    TapHandler {
        enabled: !row.detached
        onTapped: row.homeState.activateRow(row.index)
    }
}

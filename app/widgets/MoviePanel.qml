import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The films of the selected view: a search with the film count, the
// continue-watching row (while nothing is searched and there are cards),
// then one row per film with its poster, name, group, watched badge and
// star. Rows are 76 px and built lazily, so a category of any size scrolls
// without measuring.
Item {
    id: panel
    objectName: "movie-panel"
    required property HomeBrowseState homeState
    readonly property QtObject list: homeState ? homeState.list : null

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        LibrarySearchHeader {
            Layout.fillWidth: true
            Layout.margins: 10
            Layout.bottomMargin: 4
            list: panel.list
            hint: L10n.m.libraryMovieSearchHint
            countText: panel.list ? L10n.m.libraryMovieCount(panel.list.count) : ""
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
                text: L10n.m.libraryNoMovieMatches
                color: AppTheme.mutedText
            }
            ListView {
                id: rows
                objectName: "movie-list"
                anchors.fill: parent
                clip: true
                model: panel.homeState ? panel.homeState.rows : null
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
}

import QtQuick
import Tavero

// A row of the category grid's list: a 44 × 62 poster (a film or TV sign
// until its picture arrives), the title on at most two lines, then the
// watched mark and the rating badge when the item has them. It is the list's
// delegate: every value is a role the grid's model made for the row (the
// object name, the picture's address, the badge's text and colour), so a row
// handed to another item while scrolling builds no strings of its own.
FocusTile {
    id: row
    required property int index
    required property string rowName
    required property string title
    /// An "image://net/…" address, "" without a picture.
    required property string rowPicture
    required property bool poster
    required property string ratingText
    required property color ratingColor
    required property bool watched
    required property int watchedEpisodes
    required property int episodeCount

    objectName: rowName
    height: 62 + 12 + 14

    Row {
        x: 8
        y: 6
        width: row.width - 14 - 16
        spacing: 10
        Item {
            id: rowPoster
            objectName: "row-poster"
            width: 44
            height: 62
            readonly property bool loaded: picture.status === Image.Ready
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: "#1F2457"
                visible: !rowPoster.loaded
                PlainText {
                    objectName: "row-poster-sign"
                    anchors.centerIn: parent
                    // A film for posters, a television for channels.
                    text: row.poster ? "\u25B6" : "\u25A3"
                    color: AppTheme.mutedText
                    font.pixelSize: 22
                }
            }
            Image {
                id: picture
                anchors.fill: parent
                asynchronous: true
                cache: false
                fillMode: Image.Stretch
                source: row.rowPicture
            }
        }
        OutsideText {
            objectName: "row-title"
            // Beside the poster whatever its script (the right in Arabic).
            atLayoutStart: true
            width: parent.width - rowPoster.width - rowMarks.width - 2 * parent.spacing
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            color: AppTheme.text
            font.pixelSize: 15
            font.weight: Font.DemiBold
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
        Row {
            id: rowMarks
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            // Made only for the rows that show them.
            Loader {
                active: row.watched || row.watchedEpisodes > 0
                visible: active
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: WatchedMark {
                    watched: row.watched
                    watchedEpisodes: row.watchedEpisodes
                    episodeCount: row.episodeCount
                }
            }
            Loader {
                active: row.ratingText.length > 0
                visible: active
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: RatingBadge {
                    label: row.ratingText
                    color: row.ratingColor
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// A film's or a series' page in the gallery: poster, kicker and title,
// facts, genres, plot, director, the resume bar, the play and favourite
// buttons, the cast with photos or initials and, for a series, its season
// chips and episode rows. One vertical list ("detail-page") whose rows are
// the episodes, made only as they scroll into view; the rest is its header.
// Everything it shows comes from a GalleryDetailState. The page mirrors as a
// whole in a right-to-left layout: its blocks, the buttons row and every
// text stand at the reading side, a Latin title or plot in an Arabic view
// included. An outside text keeps its own direction and alignment inside
// its box (so a Latin "Time." never reads ".Time"), and the box, as wide as
// the text up to the block's width, stands at the reading side (`hug`).
// Outside texts are never read as markup.
Item {
    id: detail
    property GalleryDetailState page: null
    readonly property bool wide: width >= 640
    readonly property real posterWidth: wide ? 200 : 120
    // Explicit positions do not follow the mirrored layout: right to left,
    // a box at `x` of width `w` in `total` stands at the other side.
    function place(x, w, total) { return LayoutMirroring.enabled ? total - x - w : x }
    // The x of a box of width `w` at the reading side of a block `total` wide.
    function hug(w, total) { return LayoutMirroring.enabled ? total - w : 0 }
    // The download buttons' scope, found once for the page (as a
    // DownloadButton finds it); without one the page makes no buttons.
    readonly property DownloadsScope downloadsScope: findScope(parent)
    function findScope(from) {
        for (let p = from; p; p = p.parent) {
            if (p.downloadsScope !== undefined && p.downloadsScope !== null) return p.downloadsScope
        }
        return null
    }

    // After the first frame, if the page is still shown; another page
    // (another card) starts again.
    function startLater() {
        const page = detail.page
        Qt.callLater(function () { if (page && detail.page === page && detail.visible) page.start() })
    }
    Component.onCompleted: startLater()
    onPageChanged: startLater()

    component Chip: Rectangle {
        property alias text: chipText.text
        property bool selected: false
        implicitWidth: chipText.implicitWidth + 24
        implicitHeight: 32
        radius: 16
        color: selected ? AppTheme.pink : AppTheme.surface
        border.color: selected ? AppTheme.pink : AppTheme.outline
        OutsideText {
            id: chipText
            anchors.centerIn: parent
            color: parent.selected ? AppTheme.onPink : AppTheme.text
            font.pixelSize: 13
            font.weight: parent.selected ? Font.Bold : Font.Normal
        }
    }

    ListView {
        id: list
        objectName: "detail-page"
        anchors.fill: parent
        clip: true
        spacing: 6
        boundsBehavior: Flickable.StopAtBounds
        model: detail.page ? detail.page.episodes : null
        header: Item {
            id: head
            width: list.width
            height: content.height + 8
            Column {
                id: content
                x: 20
                y: 16
                width: head.width - 40
                spacing: 0
                Item {
                    id: top
                    width: content.width
                    height: detail.wide ? Math.max(poster.height, body.y + body.height)
                                        : body.y + body.height
                    PosterImage {
                        id: poster
                        objectName: "detail-poster"
                        x: detail.place(0, width, top.width)
                        width: detail.posterWidth
                        height: detail.posterWidth * 1.5
                        url: detail.page ? detail.page.image : ""
                    }
                    Column {
                        id: titleBlock
                        readonly property real start: detail.posterWidth + (detail.wide ? 24 : 14)
                        x: detail.place(start, width, top.width)
                        width: top.width - start
                        spacing: 4
                        PlainText {
                            width: parent.width
                            text: detail.page ? detail.page.kindLabel.toUpperCase() : ""
                            color: AppTheme.pink
                            font.pixelSize: 11
                            font.weight: Font.ExtraBold
                            font.letterSpacing: 1
                        }
                        OutsideText {
                            objectName: "detail-title"
                            width: Math.min(implicitWidth, parent.width)
                            x: detail.hug(width, parent.width)
                            text: detail.page ? detail.page.title : ""
                            color: AppTheme.text
                            font.pixelSize: detail.wide ? 28 : 22
                            font.weight: Font.ExtraBold
                            wrapMode: Text.Wrap
                        }
                    }
                    Column {
                        id: body
                        readonly property real start: detail.wide ? titleBlock.start : 0
                        x: detail.place(start, width, top.width)
                        y: detail.wide ? titleBlock.height + 10
                                       : Math.max(poster.height, titleBlock.height) + 14
                        width: top.width - start
                        spacing: 0
                        Flow {
                            width: parent.width
                            spacing: 10
                            RatingBadge {
                                visible: detail.page !== null && detail.page.rating > 0
                                rating: detail.page ? detail.page.rating : 0
                            }
                            PlainText {
                                visible: text !== ""
                                text: detail.page ? detail.page.factLine : ""
                                color: AppTheme.mutedText
                                font.pixelSize: 14
                            }
                            PlainText {
                                visible: text !== ""
                                text: detail.page ? detail.page.countLine : ""
                                color: AppTheme.mutedText
                                font.pixelSize: 14
                            }
                            PlainText {
                                objectName: "detail-watched"
                                visible: text !== ""
                                text: detail.page ? detail.page.watchedText : ""
                                color: "#4ADE80"
                                font.pixelSize: 14
                                font.weight: Font.Bold
                            }
                        }
                        Flow {
                            visible: detail.page !== null && detail.page.genres.length > 0
                            width: parent.width
                            topPadding: 10
                            spacing: 6
                            Repeater {
                                model: detail.page ? detail.page.genres : []
                                delegate: Chip { required property string modelData; text: modelData }
                            }
                        }
                        OutsideText {
                            objectName: "detail-plot"
                            visible: text !== ""
                            width: Math.min(implicitWidth, parent.width)
                            x: detail.hug(width, parent.width)
                            topPadding: 14
                            text: detail.page ? detail.page.plot : ""
                            color: Qt.rgba(AppTheme.text.r, AppTheme.text.g, AppTheme.text.b, 0.88)
                            font.pixelSize: 16
                            lineHeight: 1.4
                            wrapMode: Text.Wrap
                            maximumLineCount: detail.wide ? 16 : 12
                            elide: Text.ElideRight
                        }
                        RowLayout {
                            visible: detail.page !== null && detail.page.director !== ""
                            width: parent.width
                            spacing: 4
                            PlainText {
                                Layout.topMargin: 10
                                text: L10n.m.homeCreditDirector
                                color: AppTheme.mutedText
                                font.pixelSize: 13
                            }
                            OutsideText {
                                Layout.topMargin: 10
                                Layout.maximumWidth: body.width - 120
                                text: detail.page ? detail.page.director : ""
                                color: AppTheme.text
                                font.pixelSize: 13
                                elide: Text.ElideRight
                            }
                            Item { Layout.fillWidth: true }
                        }
                        PlainText {
                            objectName: "detail-loading"
                            visible: detail.page !== null && detail.page.loading
                            width: parent.width
                            topPadding: 10
                            text: L10n.m.homeSearchingInfo
                            color: AppTheme.mutedText
                            font.pointSize: 12
                        }
                        Item { width: 1; height: 18 }
                        ResumeBar {
                            objectName: "detail-resume"
                            visible: detail.page !== null && detail.page.resumable
                            x: detail.place(0, width, parent.width)
                            width: Math.min(parent.width, 420)
                            positionMs: detail.page ? detail.page.resumePositionMs : 0
                            durationMs: detail.page ? detail.page.resumeDurationMs : 0
                        }
                        Item { visible: detail.page !== null && detail.page.resumable; width: 1; height: 14 }
                        Row {
                            objectName: "detail-buttons"
                            x: detail.place(0, width, parent.width)
                            spacing: 12
                            Button {
                                id: playButton
                                objectName: "detail-play"
                                visible: detail.page !== null && detail.page.hasPrimary
                                height: 48
                                leftPadding: 22
                                rightPadding: 26
                                focus: AppTheme.television
                                Component.onCompleted: if (AppTheme.television && visible) forceActiveFocus()
                                contentItem: Row {
                                    spacing: 8
                                    PlainText {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: "\u25B6"
                                        color: AppTheme.onPink
                                        font.pixelSize: 18
                                    }
                                    PlainText {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: detail.page ? detail.page.playLabel : ""
                                        color: AppTheme.onPink
                                        font.pointSize: 16
                                        font.weight: Font.ExtraBold
                                    }
                                }
                                background: Rectangle {
                                    radius: 24
                                    color: playButton.down ? Qt.darker(AppTheme.pink, 1.2) : AppTheme.pink
                                    border.width: playButton.activeFocus ? 3 : 0
                                    border.color: AppTheme.text
                                }
                                onClicked: detail.page.play()
                            }
                            FavoriteButton {
                                objectName: "detail-favorite"
                                anchors.verticalCenter: parent.verticalCenter
                                size: 28
                                isFavorite: detail.page !== null && detail.page.favorite
                                addTooltip: detail.page ? detail.page.favoriteAddTooltip : ""
                                removeTooltip: detail.page ? detail.page.favoriteRemoveTooltip : ""
                                onClicked: detail.page.toggleFavorite()
                            }
                            // A film's full download button, beside the star,
                            // made after the page's first frame.
                            Loader {
                                anchors.verticalCenter: parent.verticalCenter
                                active: detail.downloadsScope !== null && detail.page !== null && !detail.page.series
                                asynchronous: true
                                visible: item !== null && item.shown
                                sourceComponent: DownloadButton {
                                    objectName: "detail-download"
                                    compact: false
                                    scope: detail.downloadsScope
                                    item: detail.page ? detail.page.downloadItem : ({})
                                }
                            }
                        }
                    }
                }
                // The cast: at most 16, photos once found, else initials.
                Column {
                    visible: detail.page !== null && detail.page.cast.length > 0
                    width: content.width
                    topPadding: 28
                    spacing: 14
                    PlainText {
                        width: parent.width
                        text: L10n.m.homeCreditCast.replace(/:/g, "")
                        color: AppTheme.text
                        font.pixelSize: 18
                        font.weight: Font.ExtraBold
                    }
                    Flow {
                        objectName: "detail-cast"
                        width: parent.width
                        spacing: 16
                        Repeater {
                            model: detail.page ? detail.page.cast : []
                            delegate: Column {
                                id: chip
                                required property var modelData
                                objectName: "cast-" + modelData.name
                                width: 96
                                spacing: 6
                                Rectangle {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    width: 60
                                    height: 60
                                    radius: 30
                                    color: AppTheme.surface
                                    clip: true
                                    PlainText {
                                        objectName: "cast-initials"
                                        anchors.centerIn: parent
                                        // A photo that then fails leaves the circle plain.
                                        visible: chip.modelData.photo === ""
                                        text: chip.modelData.initials
                                        color: "white"
                                        font.pointSize: 18
                                        font.weight: Font.ExtraBold
                                    }
                                    PosterImage {
                                        anchors.fill: parent
                                        visible: chip.modelData.photo !== "" && loaded
                                        url: chip.modelData.photo
                                        icon: ""
                                    }
                                }
                                OutsideText {
                                    width: parent.width
                                    horizontalAlignment: Text.AlignHCenter
                                    text: chip.modelData.name
                                    color: AppTheme.text
                                    font.pointSize: 12
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                            }
                        }
                    }
                }
                // A series: the episode-count heading, or one chip per season.
                Column {
                    visible: detail.page !== null && detail.page.series
                    width: content.width
                    topPadding: 28
                    bottomPadding: 8
                    PlainText {
                        objectName: "detail-episodes-heading"
                        width: parent.width
                        visible: text !== ""
                        text: detail.page ? detail.page.episodesHeading : ""
                        color: AppTheme.text
                        font.pixelSize: 18
                        font.weight: Font.ExtraBold
                    }
                    ListView {
                        objectName: "detail-seasons"
                        visible: detail.page !== null && detail.page.seasonChips.length > 0
                        width: parent.width
                        height: visible ? 52 : 0
                        orientation: ListView.Horizontal
                        spacing: 8
                        clip: true
                        model: detail.page ? detail.page.seasonChips : []
                        delegate: Item {
                            id: seasonItem
                            required property var modelData
                            width: seasonChip.implicitWidth
                            height: 52
                            Chip {
                                id: seasonChip
                                objectName: "season-" + seasonItem.modelData.season
                                anchors.verticalCenter: parent.verticalCenter
                                text: seasonItem.modelData.label
                                selected: seasonItem.modelData.selected
                                TapHandler { onTapped: detail.page.chooseSeason(seasonItem.modelData.season) }
                            }
                        }
                    }
                }
            }
        }
        delegate: FocusTile {
            id: row
            required property int index
            required property int number
            required property string firstLine
            required property string secondLine
            required property string image
            required property real rating
            required property string plot
            required property string url
            required property string watched
            required property real progress
            required property var downloadItem
            objectName: "episode-" + url
            x: 13
            width: list.width - 26
            height: rowContent.height + 14
            onTapped: detail.page.playEpisode(index)
            Column {
                id: rowContent
                width: row.width - 14
                spacing: 8
                RowLayout {
                    width: parent.width
                    spacing: 0
                    Item {
                        Layout.preferredWidth: row.image !== "" ? 168 : 44
                        Layout.preferredHeight: row.image !== "" ? 95 : 44
                        PosterImage {
                            anchors.fill: parent
                            visible: row.image !== ""
                            url: row.image
                            Loader {
                                x: LayoutMirroring.enabled ? parent.width - width - 5 : 5
                                y: 5
                                active: row.rating > 0
                                sourceComponent: RatingBadge { small: true; rating: row.rating }
                            }
                        }
                        Rectangle {
                            anchors.fill: parent
                            visible: row.image === ""
                            radius: 22
                            color: AppTheme.pink
                            PlainText {
                                anchors.centerIn: parent
                                text: row.number > 0 ? String(row.number) : "\u25B6"
                                color: "white"
                                font.pointSize: 16
                                font.weight: Font.ExtraBold
                            }
                        }
                    }
                    Item { Layout.preferredWidth: 14 }
                    Column {
                        Layout.fillWidth: true
                        spacing: 2
                        OutsideText {
                            width: Math.min(implicitWidth, parent.width)
                            x: detail.hug(width, parent.width)
                            text: row.firstLine
                            color: AppTheme.text
                            font.weight: Font.Bold
                            font.pixelSize: 15
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        OutsideText {
                            width: Math.min(implicitWidth, parent.width)
                            x: detail.hug(width, parent.width)
                            visible: text !== ""
                            text: row.secondLine
                            color: AppTheme.mutedText
                            font.pointSize: 13
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        OutsideText {
                            width: Math.min(implicitWidth, parent.width)
                            x: detail.hug(width, parent.width)
                            visible: text !== ""
                            topPadding: 4
                            text: row.plot
                            color: Qt.rgba(AppTheme.text.r, AppTheme.text.g, AppTheme.text.b, 0.7)
                            font.pointSize: 12
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                    }
                    // A row makes the parts it shows: most rows carry no
                    // rating and no mark, and the download button comes
                    // over the frames after the row's.
                    Loader {
                        active: row.image === "" && row.rating > 0
                        visible: active
                        Layout.rightMargin: 8
                        sourceComponent: RatingBadge { small: true; rating: row.rating }
                    }
                    Loader {
                        active: row.watched !== ""
                        visible: active
                        sourceComponent: WatchedBadge { kind: row.watched }
                    }
                    Loader {
                        active: detail.downloadsScope !== null
                        asynchronous: true
                        visible: item !== null && item.shown
                        Layout.leftMargin: 8
                        sourceComponent: DownloadButton { scope: detail.downloadsScope; item: row.downloadItem }
                    }
                    PlainText {
                        Layout.leftMargin: 8
                        text: "\u25B6"
                        color: "#8B7CFF"
                        font.pixelSize: 22
                    }
                }
                Rectangle {
                    visible: row.progress >= 0
                    width: parent.width
                    height: 3
                    radius: 1.5
                    color: Qt.rgba(1, 1, 1, 0.12)
                    Rectangle {
                        x: LayoutMirroring.enabled ? parent.width - width : 0
                        width: parent.width * Math.max(0, row.progress)
                        height: parent.height
                        radius: 1.5
                        color: AppTheme.pink
                    }
                }
            }
        }
        footer: Item { width: 1; height: 32 }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// What a film or an episode is: kind, title, group, a meta line (rating,
// year, runtime, country), genres, plot, director and cast beside a poster.
// The details come from the media information controller, asked once per
// item; while they load a "looking up" line shows, and an item the panel
// cannot describe keeps its header and poster only.
Flickable {
    id: vod
    objectName: "vod-info"
    /// The playing item's state: null for a panel about another item (then
    /// `current` is given and there is no favourite star or pop-out badge).
    required property HomePlaybackState homeState
    required property MediaInfoController mediaInfo
    /// The item described: {name, url, group, logo, kind, seriesTitle}.
    property var current: homeState ? homeState.current : ({})
    property bool showFavorite: true
    readonly property string url: current.url !== undefined ? current.url : ""
    readonly property string seriesTitle: current.seriesTitle !== undefined ? current.seriesTitle : ""
    property int revision: 0
    readonly property var details: (revision, mediaInfo && url !== "" ? mediaInfo.lookup(url, seriesTitle) : ({}))
    readonly property bool large: HomeLayout.vodLarge(width)
    contentHeight: column.implicitHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    onUrlChanged: ensureLater.restart()
    onSeriesTitleChanged: ensureLater.restart()
    // After the frame, and only while the view still shows the item.
    Timer {
        id: ensureLater
        interval: 0
        onTriggered: if (vod.mediaInfo && vod.url !== "" && vod.visible) vod.mediaInfo.ensure(vod.url, vod.seriesTitle)
    }
    onVisibleChanged: if (visible) ensureLater.restart()
    Connections {
        target: vod.mediaInfo
        function onChanged() { vod.revision++ }
    }

    function runtimeText(minutes) {
        var m = Math.floor(minutes)
        if (m < 60) return L10n.m.homeRuntimeMinutes(m)
        var h = Math.floor(m / 60), r = m % 60
        return r === 0 ? L10n.m.homeRuntimeHours(h) : L10n.m.homeRuntimeHoursMinutes(h, r)
    }
    readonly property var metaParts: {
        var parts = []
        if (details.year !== undefined && details.year !== "") parts.push(String(details.year))
        if (details.runtimeMinutes !== undefined && details.runtimeMinutes > 0) parts.push(runtimeText(details.runtimeMinutes))
        if (details.country !== undefined && details.country !== "") parts.push(details.country)
        return parts
    }

    ColumnLayout {
        id: column
        width: vod.width
        spacing: 8
        DetachedBadge {
            visible: vod.homeState !== null && vod.homeState.hasCurrent && vod.homeState.currentDetached
            Layout.bottomMargin: 4
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 14
            PosterImage {
                objectName: "vod-poster"
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: vod.large ? 140 : 92
                Layout.preferredHeight: vod.large ? 210 : 132
                url: vod.details.image !== undefined && vod.details.image !== "" ? vod.details.image
                     : (vod.current.logo !== undefined ? vod.current.logo : "")
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 4
                PlainText {
                    text: vod.current.kind === "series" ? L10n.m.homeKindSeries : L10n.m.homeKindMovie
                    color: AppTheme.pink
                    font.pixelSize: 12
                    font.weight: Font.ExtraBold
                }
                // As wide as its text (at most the column), at the start
                // edge: a title in another script stands beside the poster.
                OutsideText {
                    id: vodTitle
                    objectName: "vod-title"
                    Layout.fillWidth: true
                    Layout.maximumWidth: vodTitle.implicitWidth
                    Layout.alignment: Qt.AlignLeft
                    text: vod.current.name !== undefined ? vod.current.name : ""
                    color: AppTheme.text
                    font.pixelSize: 22
                    font.weight: Font.ExtraBold
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
                OutsideText {
                    id: vodGroup
                    Layout.fillWidth: true
                    Layout.maximumWidth: vodGroup.implicitWidth
                    Layout.alignment: Qt.AlignLeft
                    visible: text !== ""
                    text: vod.current.group !== undefined ? vod.current.group : ""
                    color: AppTheme.mutedText
                }
                RowLayout {
                    objectName: "vod-meta"
                    visible: vod.details.rating !== undefined || vod.metaParts.length > 0
                    spacing: 3
                    Text { visible: vod.details.rating !== undefined; text: "\u2605"; color: "#F6C85F"; font.pixelSize: 16 }
                    PlainText {
                        objectName: "vod-rating"
                        visible: vod.details.rating !== undefined
                        text: vod.details.rating !== undefined ? (Math.round(vod.details.rating * 10) / 10).toFixed(1) : ""
                        color: AppTheme.text
                        font.weight: Font.Bold
                        rightPadding: vod.metaParts.length > 0 ? 8 : 0
                    }
                    PlainText {
                        text: vod.metaParts.join(" · ")
                        color: AppTheme.mutedText
                        elide: Text.ElideRight
                    }
                }
                // The full download button of the title.
                DownloadButton {
                    Layout.topMargin: 4
                    compact: false
                    item: vod.url !== "" ? { "name": vod.current.name, "url": vod.url, "logo": vod.current.logo,
                                             "group": vod.current.group, "headers": vod.current.headers } : ({})
                }
                // Beside the poster on a wide panel.
                VodDetails {
                    Layout.fillWidth: true
                    visible: vod.large
                    details: vod.details
                }
            }
            ToolButton {
                visible: vod.showFavorite && vod.homeState !== null
                Layout.alignment: Qt.AlignTop
                text: vod.homeState && vod.homeState.currentFavorite ? "\u2605" : "\u2606"
                font.pixelSize: 22
                palette.buttonText: vod.homeState && vod.homeState.currentFavorite ? "#F6C85F" : AppTheme.mutedText
                GuardedToolTip {
                    text: vod.homeState && vod.homeState.currentFavorite
                          ? (vod.seriesTitle !== "" ? L10n.m.favoritesRemoveSeries : L10n.m.favoritesRemove)
                          : (vod.seriesTitle !== "" ? L10n.m.favoritesAddSeries : L10n.m.favoritesAdd)
                }
                background: Item {}
                onClicked: vod.homeState.toggleCurrentFavorite()
            }
        }
        // Under the poster row, at the full width, on a narrow panel.
        VodDetails {
            Layout.fillWidth: true
            visible: !vod.large
            details: vod.details
        }
    }
}

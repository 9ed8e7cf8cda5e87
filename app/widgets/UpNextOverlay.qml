import QtQuick
import QtQuick.Controls
import Tavero

// What to watch next, over the picture at the closing credits or the end of
// a film or episode: a card for the next item (which starts by itself after
// the countdown while autoplay is on), or a panel of suggestions.
//
// upNext: { next: {name, url} or null, title, position: {season, number} or
// null, subtitle, imageUrl, suggestions: [{channel: {name, url}, title,
// subtitle, imageUrl, isSeries, seasonCount, episodeCount}] }.
Item {
    id: overlay
    property var upNext: null
    /// function(channel): plays an item.
    property var playItem: null
    property var replay: null
    property bool autoplay: false
    property var disableAutoplay: null
    property bool ended: false
    property var hide: null
    property var cancelAutoNext: null
    property bool paused: false
    property int countdownMs: 30000
    readonly property alias countdown: countdown
    readonly property bool tall: height >= 460
    readonly property real marginSide: tall ? 12 : 8
    readonly property real marginBottom: tall ? 112 : 8
    readonly property var next: upNext && upNext.next ? upNext.next : null
    readonly property var suggestions: upNext && upNext.suggestions ? upNext.suggestions : []
    objectName: "upnext-overlay"

    UpNextCountdown {
        id: countdown
        hasNext: overlay.next !== null
        ended: overlay.ended
        autoplay: overlay.autoplay
        paused: overlay.paused
        totalSeconds: Math.floor(overlay.countdownMs / 1000)
        onPlayRequested: if (overlay.playItem && overlay.next) overlay.playItem(overlay.next)
        onCancelRequested: if (overlay.cancelAutoNext) overlay.cancelAutoNext()
    }

    function positionLabel(position) {
        if (!position) return ""
        if (position.season === null || position.season === undefined)
            return L10n.m.commonEpisode(position.number)
        return L10n.m.commonSeasonEpisode(position.season, position.number)
    }
    function suggestionDetail(s) {
        if (!s.isSeries) return s.subtitle ? s.subtitle : ""
        if (s.seasonCount < 2) return L10n.m.upNextSeriesEpisodes(s.episodeCount)
        return L10n.m.upNextSeriesSeasonsEpisodes(s.seasonCount, s.episodeCount)
    }

    component TextAction: AbstractButton {
        id: textAction
        property color tint: "white"
        implicitHeight: 36
        leftPadding: 12
        rightPadding: 12
        contentItem: Text {
            text: textAction.text
            color: textAction.tint
            font.pixelSize: 14
            font.bold: true
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 10
            color: textAction.hovered ? "#1FFFFFFF" : "transparent"
            border.width: textAction.activeFocus ? 2 : 0
            border.color: "white"
        }
    }

    component Poster: Rectangle {
        property string url: ""
        radius: 8
        color: "#26FFFFFF"
        clip: true
        PlayerIcon { anchors.centerIn: parent; width: parent.width / 2; height: width; name: "film"; color: "#9EA2D0" }
        Image {
            anchors.fill: parent
            // Through the "net" provider, decoded at twice the width: its
            // time-outs and size limit hold for a playlist's poster too.
            source: parent.url.length > 0
                    ? "image://net/" + Math.round(parent.width * 2) + "/" + encodeURIComponent(parent.url) : ""
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            cache: false
            visible: status === Image.Ready
        }
    }

    // The room inside the margins.
    Item {
        id: room
        anchors.fill: parent
        anchors.leftMargin: overlay.marginSide
        anchors.rightMargin: overlay.marginSide
        anchors.topMargin: overlay.marginSide
        anchors.bottomMargin: overlay.marginBottom
    }

    Rectangle {
        id: card
        objectName: "upnext-card"
        visible: overlay.next !== null
        readonly property real natural: 380
        width: Math.min(natural, room.width)
        height: cardBody.implicitHeight + 28
        // Content that does not fit the room is scaled down, never up.
        scale: Math.min(1, room.height / Math.max(1, height))
        transformOrigin: overlay.tall ? Item.BottomRight : Item.TopRight
        x: room.x + room.width - width
        y: overlay.tall ? room.y + room.height - height : room.y
        radius: 16
        color: "#F0141420"
        border.color: "#33FFFFFF"

        Row {
            id: cardBody
            x: 14
            y: 14
            width: card.width - 28
            spacing: 12
            Poster {
                id: cardPoster
                objectName: "upnext-poster"
                visible: overlay.tall && card.width >= 340
                width: 56
                height: 80
                url: overlay.upNext && overlay.upNext.imageUrl ? overlay.upNext.imageUrl : ""
            }
            Column {
                width: cardBody.width - (cardPoster.visible ? cardPoster.width + cardBody.spacing : 0)
                spacing: 6
                Item {
                    width: parent.width
                    height: Math.max(heading.implicitHeight, ring.visible ? ring.height : 0)
                    Text {
                        id: heading
                        objectName: "upnext-heading"
                        anchors.verticalCenter: parent.verticalCenter
                        text: countdown.counting ? L10n.m.upNextCountdownHeading : L10n.m.upNextHeading
                        color: "#FF5FC8"
                        font.pixelSize: 12
                        font.bold: true
                        font.letterSpacing: 1.2
                    }
                    Canvas {
                        id: ring
                        visible: countdown.counting
                        anchors.right: parent.right
                        width: 32
                        height: 32
                        readonly property real fraction: countdown.progress
                        onFractionChanged: requestPaint()
                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.reset()
                            ctx.lineWidth = 3
                            ctx.strokeStyle = "#33FFFFFF"
                            ctx.beginPath(); ctx.arc(16, 16, 13, 0, Math.PI * 2); ctx.stroke()
                            ctx.strokeStyle = "#FF5FC8"
                            ctx.beginPath(); ctx.arc(16, 16, 13, -Math.PI / 2, -Math.PI / 2 + Math.PI * 2 * fraction); ctx.stroke()
                        }
                        Text {
                            objectName: "upnext-seconds"
                            anchors.centerIn: parent
                            text: countdown.remaining
                            color: "white"
                            font.pixelSize: 12
                            font.bold: true
                        }
                    }
                }
                Text {
                    objectName: "upnext-title"
                    width: parent.width
                    text: overlay.upNext && overlay.upNext.title ? overlay.upNext.title
                                                                 : (overlay.next ? overlay.next.name : "")
                    color: "white"
                    font.pixelSize: 17
                    font.bold: true
                    wrapMode: Text.Wrap
                    maximumLineCount: overlay.tall ? 4 : 2
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "upnext-detail"
                    width: parent.width
                    text: overlay.upNext ? (overlay.upNext.position ? overlay.positionLabel(overlay.upNext.position)
                                                                    : (overlay.upNext.subtitle || "")) : ""
                    visible: text.length > 0
                    color: "#B3FFFFFF"
                    font.pixelSize: 13
                    elide: Text.ElideRight
                }
                Flow {
                    width: parent.width
                    spacing: 8
                    ReaderButton {
                        objectName: "upnext-play"
                        text: L10n.m.upNextContinue
                        implicitHeight: 40
                        onClicked: countdown.playNow()
                    }
                    TextAction {
                        objectName: countdown.counting ? "upnext-cancel" : (overlay.ended ? "upnext-replay" : "upnext-hide")
                        text: countdown.counting ? L10n.m.commonCancel
                                                 : (overlay.ended ? L10n.m.upNextReplay : L10n.m.upNextHide)
                        onClicked: {
                            if (countdown.counting) countdown.cancel()
                            else if (overlay.ended) { if (overlay.replay) overlay.replay() }
                            else if (overlay.hide) overlay.hide()
                        }
                    }
                }
                TextAction {
                    objectName: "upnext-disable-autoplay"
                    visible: countdown.counting && overlay.autoplay
                    text: L10n.m.upNextDisableAutoplay
                    tint: "#B3FFFFFF"
                    implicitHeight: 30
                    onClicked: {
                        countdown.cancel()
                        if (overlay.disableAutoplay) overlay.disableAutoplay()
                    }
                }
            }
        }
    }

    Rectangle {
        id: panel
        objectName: "upnext-suggestions"
        visible: overlay.upNext !== null && overlay.next === null
        width: Math.min(760, room.width)
        height: panelBody.implicitHeight + 28
        scale: Math.min(1, room.height / Math.max(1, height))
        transformOrigin: overlay.tall ? Item.Bottom : Item.Top
        x: room.x + (room.width - width) / 2
        y: overlay.tall ? room.y + room.height - height : room.y
        radius: 16
        color: "#F0141420"
        border.color: "#33FFFFFF"

        Column {
            id: panelBody
            x: 14
            y: 14
            width: panel.width - 28
            spacing: 10
            Item {
                width: parent.width
                height: replayButton.implicitHeight
                Text {
                    objectName: "upnext-suggestions-heading"
                    anchors.verticalCenter: parent.verticalCenter
                    text: overlay.suggestions.length === 0 ? L10n.m.upNextFinished : L10n.m.upNextSuggestionsHeading
                    color: "#FF5FC8"
                    font.pixelSize: 12
                    font.bold: true
                    font.letterSpacing: 1.2
                }
                TextAction {
                    id: replayButton
                    objectName: "upnext-replay"
                    anchors.right: parent.right
                    text: "\u21BA  " + L10n.m.upNextReplay
                    onClicked: if (overlay.replay) overlay.replay()
                }
            }
            ListView {
                id: tiles
                visible: overlay.suggestions.length > 0
                width: parent.width
                height: overlay.tall ? 176 : 54
                orientation: ListView.Horizontal
                spacing: 10
                clip: true
                model: overlay.suggestions
                delegate: AbstractButton {
                    id: tile
                    required property var modelData
                    objectName: "upnext-suggestion-" + modelData.channel.url
                    width: overlay.tall ? 104 : 150
                    height: tiles.height
                    onClicked: if (overlay.playItem) overlay.playItem(modelData.channel)
                    background: Rectangle {
                        radius: 10
                        color: tile.hovered ? "#1FFFFFFF" : "#0FFFFFFF"
                        border.width: tile.activeFocus ? 2 : 0
                        border.color: "white"
                    }
                    contentItem: Column {
                        spacing: 4
                        Poster {
                            visible: overlay.tall
                            width: 104
                            height: 100
                            url: tile.modelData.imageUrl || ""
                        }
                        Text {
                            width: tile.width - 8
                            x: 4
                            text: tile.modelData.title
                            color: "white"
                            font.pixelSize: 12
                            font.bold: true
                            wrapMode: Text.Wrap
                            maximumLineCount: overlay.tall ? 4 : 2
                            elide: Text.ElideRight
                        }
                        Text {
                            width: tile.width - 8
                            x: 4
                            text: overlay.suggestionDetail(tile.modelData)
                            visible: text.length > 0
                            color: "#B3FFFFFF"
                            font.pixelSize: 11
                            elide: Text.ElideRight
                        }
                    }
                }
            }
        }
    }
}

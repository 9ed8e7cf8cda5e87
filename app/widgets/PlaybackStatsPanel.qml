import QtQuick
import Tavero

// The playback statistics panel: the engine, the picture fit, the window's
// size in device pixels, the display's refresh rate, then every row the
// engine reports, refreshed every `intervalMs`. A frame counter that grew
// since the previous refresh shows "(+n)" in the highlight colour.
Rectangle {
    id: panel
    property var player: null
    property int intervalMs: 1000
    readonly property alias model: stats
    readonly property int labelWidth: 190
    readonly property string mono: "DejaVu Sans Mono"
    objectName: "playback-stats"
    width: 380
    height: content.implicitHeight + 20
    radius: 10
    color: "#D90A0A12"
    border.color: "#33FFFFFF"
    border.width: 1

    PlaybackStatsModel {
        id: stats
        player: panel.player
        intervalMs: panel.intervalMs
        active: panel.visible && panel.player !== null
    }

    readonly property string engineValue: {
        const kind = player ? player.engineKind : ""
        if (kind === "mpv") return "mpv (libmpv)"
        if (kind === "native") return L10n.m.engineNative
        return L10n.m.engineNone
    }
    readonly property string fitValue: {
        const name = PlayerViewLogic.fitName(player ? player.fit : PlayerController.Original)
        return L10n.m["videoFit" + name.charAt(0).toUpperCase() + name.slice(1)]
    }
    // Re-read with every refresh, so that a resized window shows its new size.
    readonly property string windowValue: { stats.refreshes; width; return PlayerViewLogic.windowPixels(panel.Window.window) }
    readonly property string refreshValue: { stats.refreshes; return PlayerViewLogic.refreshRate(panel.Window.window) }

    component Row_: Item {
        id: row
        property string label
        property string value
        property bool highlight: false
        width: content.width
        implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight)
        // Anchored, not placed by x, so that a right-to-left layout puts the
        // label at the right and its value to the left of it.
        Text {
            id: labelText
            anchors.left: parent.left
            width: panel.labelWidth
            text: row.label
            color: "#9EA2D0"
            font.family: panel.mono
            font.pixelSize: 12
            elide: Text.ElideRight
        }
        Text {
            id: valueText
            anchors.left: labelText.right
            anchors.right: parent.right
            text: row.value
            color: row.highlight ? "#F6C85F" : "white"
            font.family: panel.mono
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }

    Column {
        id: content
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 10
        width: panel.width - 20
        spacing: 3
        Text {
            text: L10n.m.statsTitle
            color: "white"
            font.family: panel.mono
            font.pixelSize: 12
            font.bold: true
            bottomPadding: 4
        }
        Row_ { objectName: "stats-engine"; label: L10n.m.statsEngine; value: panel.engineValue }
        Row_ { objectName: "stats-fit"; label: L10n.m.statsAspectRatio; value: panel.fitValue }
        Row_ { objectName: "stats-window"; label: L10n.m.statsWindow; value: panel.windowValue }
        Row_ { objectName: "stats-refresh"; label: L10n.m.statsRefreshRate; value: panel.refreshValue }
        Item { width: 1; height: 6; visible: stats.rows.length > 0 }
        Repeater {
            model: stats.rows
            Row_ {
                required property var modelData
                objectName: "stats-row-" + modelData.label
                label: modelData.label
                highlight: modelData.counter && modelData.delta > 0
                value: highlight ? modelData.value + " (+" + modelData.delta + ")" : modelData.value
            }
        }
        Text {
            objectName: "stats-no-more-data"
            visible: stats.rows.length === 0
            width: content.width
            wrapMode: Text.Wrap
            text: L10n.m.statsNoMoreData
            color: "#9EA2D0"
            font.family: panel.mono
            font.pixelSize: 12
            topPadding: 6
        }
    }
}

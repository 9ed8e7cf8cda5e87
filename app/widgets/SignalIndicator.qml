import QtQuick
import QtQuick.Controls
import Tavero

// The five-bar gauge of how well the stream plays, refreshed every second,
// with a tooltip (also its accessible name) that explains the rating, the
// buffer ahead and the automatic buffer adjustment.
Item {
    id: gauge
    property var player: null
    property int tick: 0
    readonly property int bars: { tick; return player ? player.signalBars() : 1 }
    readonly property int interruptions: { tick; return player ? player.recentInterruptions() : 0 }
    readonly property real bufferAheadMs: { tick; return player ? player.bufferAheadMs() : -1 }
    readonly property color rating: PlayerViewLogic.signalColorFor(bars)
    readonly property string explanation: {
        const lines = [L10n.m.playerSignalSummary(L10n.m.playerSignalLabel(String(bars)),
                                                  L10n.m.playerSignalDetail(String(bars), interruptions))]
        if (bufferAheadMs >= 0) lines.push(L10n.m.playerSignalBuffer(bufferAheadMs / 1000))
        if (player && player.bufferLevel !== 0) lines.push(L10n.m.playerSignalTuning(player.bufferWaitSeconds))
        return lines.join("\n")
    }
    objectName: "signal-bars-" + bars
    implicitWidth: 36
    implicitHeight: 44
    Accessible.role: Accessible.Indicator
    Accessible.name: explanation

    Timer { interval: 1000; running: gauge.visible; repeat: true; onTriggered: gauge.tick++ }

    Row {
        anchors.centerIn: parent
        spacing: 2
        Repeater {
            model: 5
            Rectangle {
                required property int index
                anchors.bottom: parent.bottom
                width: 4
                height: 5 + 3 * index
                radius: 1
                color: index < gauge.bars ? gauge.rating : "#40FFFFFF"
            }
        }
    }
    HoverHandler { id: hover }
    GuardedToolTip {
        hovered: hover.hovered
        text: explanation
        delay: 300
    }
}

import QtQuick
import QtQuick.Controls
import Tavero

// The seek bar of a film or episode: elapsed time (or the time being chosen),
// the slider with its floating preview, and the total time. It takes the
// keyboard focus as the "player-seekbar" node: arrows gather steps into one
// pending target (sought after 1.5 s of quiet, on Enter or on losing the
// focus), Escape drops it; every other key goes on to the player view.
FocusScope {
    id: bar
    property var player: null
    /// Runs on every interaction (the view shows its controls).
    signal activity()
    readonly property alias model: seek
    readonly property int labelWidth: 64
    objectName: "player-seekbar"
    implicitHeight: 32
    activeFocusOnTab: true

    SeekBarModel {
        id: seek
        positionMs: bar.player ? bar.player.positionMs : 0
        durationMs: bar.player ? bar.player.durationMs : 0
        onSeekRequested: (ms) => { if (bar.player) bar.player.seekTo(ms) }
        onInteracted: bar.activity()
    }

    onActiveFocusChanged: seek.focusChanged(activeFocus)

    // A pointer x on the track measured from the start edge (the right one
    // in a right-to-left layout).
    function fromStart(x) { return slider.mirrored ? track.width - x : x }

    Keys.onPressed: (event) => {
        const repeat = event.isAutoRepeat
        switch (event.key) {
        // Time runs from the start edge to the end edge, so in a
        // right-to-left layout the left arrow goes forward.
        case Qt.Key_Right: event.accepted = seek.arrow(slider.mirrored ? -1 : 1, repeat); break
        case Qt.Key_Left: event.accepted = seek.arrow(slider.mirrored ? 1 : -1, repeat); break
        case Qt.Key_Return:
        case Qt.Key_Enter:
        case Qt.Key_Select: event.accepted = seek.confirm(repeat); break
        case Qt.Key_Escape:
        case Qt.Key_Back: event.accepted = seek.cancel(); break
        default: event.accepted = false
        }
    }

    Text {
        id: elapsed
        objectName: "seek-elapsed"
        width: bar.labelWidth
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        color: "white"
        font.pixelSize: 13
        text: PlayerViewLogic.formatTime(seek.shownMs)
    }

    Item {
        id: track
        anchors.left: elapsed.right
        anchors.right: total.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom

        ThinSlider {
            id: slider
            objectName: "seek-slider"
            anchors.fill: parent
            focusedLook: bar.activeFocus
            value: seek.shownFraction
            onMoved: seek.dragFraction = value
            onPressedChanged: {
                if (pressed) return
                seek.release(value)
                // The control wrote its value while dragged: follow the model again.
                value = Qt.binding(() => seek.shownFraction)
            }
        }
        HoverHandler {
            id: hover
            onPointChanged: seek.hoverFraction = hovered ? seek.fractionAt(bar.fromStart(point.position.x), track.width) : -1
            onHoveredChanged: if (!hovered) seek.hoverFraction = -1
        }

        Item {
            // The preview's 64 px slot; its bottom sits 40 px above the bar's.
            objectName: "seek-preview-slot"
            visible: seek.previewFraction >= 0
            x: slider.mirrored ? track.width - width - seek.previewLeft(track.width) : seek.previewLeft(track.width)
            width: 64
            height: preview.height
            y: track.height - 40 - height
            Rectangle {
                id: preview
                objectName: "seek-preview"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.max(56, column.implicitWidth + 14)
                height: column.implicitHeight + 8
                radius: 8
                color: "#E6101018"
                border.color: "#33FFFFFF"
                Column {
                    id: column
                    anchors.centerIn: parent
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        color: "white"
                        font.pixelSize: 13
                        font.bold: true
                        text: seek.previewMs >= 0 ? PlayerViewLogic.formatTime(seek.previewMs) : ""
                    }
                    Text {
                        objectName: "seek-preview-delta"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: text.length > 0
                        color: "#CCFFFFFF"
                        font.pixelSize: 11
                        text: seek.previewDelta
                    }
                }
            }
        }
    }

    Text {
        id: total
        objectName: "seek-total"
        width: bar.labelWidth
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignRight
        color: "white"
        font.pixelSize: 13
        text: PlayerViewLogic.formatTime(seek.durationMs)
    }
}

import QtQuick
import Tavero

// How far a film or episode was watched (detail page): a 5 px bar at most
// 360 px wide, and "position of duration" under it.
Column {
    id: bar
    property real positionMs: 0
    property real durationMs: 0
    readonly property real fraction: durationMs > 0 ? Math.max(0, Math.min(1, positionMs / durationMs)) : 0
    spacing: 6
    width: Math.min(360, parent ? parent.width : 360)
    Rectangle {
        objectName: "detail-progress"
        width: bar.width
        height: 5
        radius: 2.5
        color: Qt.rgba(1, 1, 1, 0.12)
        // Fills from the start edge: the right one when mirrored.
        Rectangle {
            x: LayoutMirroring.enabled ? parent.width - width : 0
            width: parent.width * bar.fraction
            height: parent.height
            radius: 2.5
            color: "#FF5FC8"
        }
    }
    PlainText {
        width: bar.width
        text: GalleryGeometry.resumeText(bar.positionMs, bar.durationMs)
        color: AppTheme.mutedText
        font.pixelSize: 12
    }
}

import QtQuick
import QtQuick.Layouts
import Tavero

// Marks the item of the information pane as playing in a pop-out window: a
// violet pill with an open-in-new glyph and homeDetachedBadge.
Rectangle {
    id: badge
    objectName: "detached-badge"
    readonly property color accent: "#7C6CFF"
    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 8
    radius: height / 2
    color: AppTheme.withAlpha(accent, 0.15)
    border.color: AppTheme.withAlpha(accent, 0.6)
    border.width: 1
    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Text { text: "\u2750"; color: badge.accent; font.pixelSize: 14 }
        PlainText {
            text: L10n.m.homeDetachedBadge
            color: badge.accent
            font.pixelSize: 12
            font.weight: Font.ExtraBold
        }
    }
}

import QtQuick
import Tavero

// Round badge tinted by a tone, the icon glyph drawn in the accent colour at
// half the diameter; the icon "lock" is drawn as a padlock (LockGlyph).
// Decorative: hidden from accessibility.
Rectangle {
    id: badge
    property string icon: ""
    property int tone: ReaderTone.Brand
    property int diameter: 56
    readonly property color accent: ReaderKit.accent(tone)
    width: diameter
    height: diameter
    radius: diameter / 2
    border.width: 1.5
    border.color: AppTheme.withAlpha(accent, 0.55)
    Accessible.ignored: true
    gradient: Gradient {
        orientation: Gradient.Vertical
        GradientStop { position: 0.0; color: AppTheme.withAlpha(badge.accent, 0.34) }
        GradientStop { position: 1.0; color: AppTheme.withAlpha(badge.accent, 0.12) }
    }
    Text {
        visible: badge.icon !== "lock"
        anchors.centerIn: parent
        text: badge.icon
        color: badge.accent
        font.pixelSize: badge.diameter / 2
        font.bold: true
    }
    LockGlyph {
        visible: badge.icon === "lock"
        anchors.centerIn: parent
        size: badge.diameter / 2
        color: badge.accent
        holeColor: Qt.darker(badge.accent, 2.6)
    }
}

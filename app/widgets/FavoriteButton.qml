import QtQuick
import QtQuick.Controls
import Tavero

// The favourite star: filled gold while a favourite, else outlined in the
// idle colour; its tooltip says what a press does.
ToolButton {
    id: star
    property bool isFavorite: false
    property string addTooltip: L10n.m.favoritesAdd
    property string removeTooltip: L10n.m.favoritesRemove
    property int size: 22
    property color color: AppTheme.mutedText
    text: isFavorite ? "\u2605" : "\u2606"
    font.pixelSize: size
    implicitWidth: size + 14
    implicitHeight: size + 14
    palette.buttonText: isFavorite ? "#F6C85F" : color
    // Made only under the pointer: a list of rows holds many stars.
    Loader {
        active: star.hovered
        sourceComponent: GuardedToolTip {
            parent: star
            text: star.isFavorite ? star.removeTooltip : star.addTooltip
        }
    }
    background: Item {}
}

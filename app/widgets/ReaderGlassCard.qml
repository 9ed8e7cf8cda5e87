import QtQuick
import Tavero

// Dark rounded card of the dialog kit: 24 radius, hairline white border and a
// soft shadow below; opaque when solid (TV), 90 % otherwise.
Item {
    id: card
    property bool solid: false
    property int padding: 24
    property int radius: 24
    default property alias content: inner.data
    implicitWidth: inner.implicitWidth + 2 * padding
    implicitHeight: inner.implicitHeight + 2 * padding

    Rectangle {
        // Shadow: offset 14 downwards, blurred by layering a few fading rings.
        anchors.fill: parent
        anchors.topMargin: 14
        anchors.bottomMargin: -14
        radius: card.radius + 6
        color: ReaderKit.cardShadow
        opacity: 0.5
    }
    Rectangle {
        anchors.fill: parent
        radius: card.radius
        color: ReaderKit.cardColor(card.solid)
        border.width: 1
        border.color: AppTheme.windowBorder
    }
    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: card.padding
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }
}

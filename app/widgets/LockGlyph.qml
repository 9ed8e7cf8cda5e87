import QtQuick

// A padlock drawn from shapes, for places that show a lock: no font that every
// system carries has a lock glyph. `size` is the height of the square it
// fills; the keyhole takes `holeColor` (the background behind it).
Item {
    id: glyph
    property real size: 24
    property color color: "white"
    property color holeColor: "transparent"
    width: size
    height: size
    Accessible.ignored: true

    // The shackle: a rounded outline whose lower half the body covers.
    Rectangle {
        x: (glyph.size - width) / 2
        y: glyph.size * 0.04
        width: glyph.size * 0.56
        height: glyph.size * 0.62
        radius: width / 2
        color: "transparent"
        border.width: Math.max(1.5, glyph.size * 0.11)
        border.color: glyph.color
    }
    Rectangle {
        id: body
        x: (glyph.size - width) / 2
        y: glyph.size * 0.42
        width: glyph.size * 0.8
        height: glyph.size * 0.54
        radius: glyph.size * 0.1
        color: glyph.color
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: parent.height * 0.28
            width: glyph.size * 0.14
            height: parent.height * 0.44
            radius: width / 2
            color: glyph.holeColor
        }
    }
}

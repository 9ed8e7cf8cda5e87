import QtQuick
import Tavero

// The shared frame of every gallery card: the child sits 3 px inside a 4 px
// border (7 px a side, 14 in each direction), pink while focused. Focus
// scales the tile to 1.04. Click, tap, Enter and Space activate it; a long
// press calls longPressed; focus or the pointer entering calls focused.
// It is one control, not a scope, so remote navigation can focus it; on a
// TV the remote's select activates it on release (TvFocus.onActivated), and
// a held select is left to the favourite action.
Item {
    id: tile
    default property alias content: inner.data
    property bool autofocusFirst: false
    signal tapped()
    signal longPressed()
    signal focused()
    activeFocusOnTab: true
    implicitWidth: inner.childrenRect.width + 14
    implicitHeight: inner.childrenRect.height + 14
    scale: activeFocus ? 1.04 : 1.0
    Behavior on scale { NumberAnimation { duration: 120 } }
    Component.onCompleted: if (autofocusFirst) forceActiveFocus()
    onActiveFocusChanged: if (activeFocus) focused()

    // Shown only while focused: an unfocused frame would draw nothing, yet
    // every card on a page would carry it through each frame's rendering.
    Rectangle {
        anchors.fill: parent
        visible: tile.activeFocus
        radius: 12
        color: "transparent"
        border.width: 4
        border.color: "#FF5FC8"
    }
    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: 7
    }
    TapHandler {
        onTapped: tile.tapped()
        onLongPressed: tile.longPressed()
    }
    HoverHandler {
        onHoveredChanged: if (hovered) tile.focused()
    }
    TvFocus.onActivated: tile.tapped()
    Keys.onReturnPressed: event => {
        if (AppMode.television) event.accepted = false
        else tile.tapped()
    }
    Keys.onEnterPressed: event => {
        if (AppMode.television) event.accepted = false
        else tile.tapped()
    }
    Keys.onSpacePressed: tile.tapped()
}

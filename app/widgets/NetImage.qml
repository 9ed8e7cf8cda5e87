import QtQuick
import Tavero

// A picture from the network, decoded at `decodeWidth` pixels wide by the
// "net" image provider (http and https only). Until it loads, and when it
// fails, the placeholder shows: a box with a glyph in the muted colour.
Item {
    id: root
    property string url: ""
    property int decodeWidth: Math.round(width * 2)
    property string glyph: "\u25A3"
    property bool cover: false
    property color placeholderColor: "#1F2457"
    readonly property bool loaded: picture.status === Image.Ready

    Rectangle {
        anchors.fill: parent
        color: root.placeholderColor
        radius: 6
        visible: !root.loaded
        Text {
            anchors.centerIn: parent
            text: root.glyph
            color: AppTheme.mutedText
            font.pixelSize: Math.max(10, Math.min(root.width, root.height) / 2)
        }
    }
    Image {
        id: picture
        anchors.fill: parent
        asynchronous: true
        cache: false
        fillMode: root.cover ? Image.PreserveAspectCrop : Image.PreserveAspectFit
        source: root.url.length > 0 ? "image://net/" + root.decodeWidth + "/" + encodeURIComponent(root.url) : ""
        clip: root.cover
    }
}

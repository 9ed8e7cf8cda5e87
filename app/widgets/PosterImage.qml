import QtQuick
import Tavero

// A poster or cover: the picture at `url` cropped to cover the item (never
// distorted), corners rounded to 8, decoded at twice the item's size by the
// "net" image provider (http and https only; the cropping and rounding are
// done there, off the GUI thread). Without a URL, while loading and when
// the picture fails, the placeholder shows: a dark rounded box with `icon`
// (a film by default, a television for live channels) at half the width.
Item {
    id: poster
    property string url: ""
    property string icon: poster.filmIcon
    readonly property string filmIcon: "\u25B6"
    readonly property string tvIcon: "\u25A3"
    readonly property bool loaded: picture.status === Image.Ready

    Rectangle {
        objectName: "poster-placeholder"
        anchors.fill: parent
        radius: 8
        color: "#1F2457"
        visible: !poster.loaded
        Text {
            anchors.centerIn: parent
            text: poster.icon
            color: AppTheme.mutedText
            font.pixelSize: Math.max(8, poster.width / 2)
        }
    }
    Image {
        id: picture
        objectName: "poster-picture"
        anchors.fill: parent
        asynchronous: true
        cache: false
        fillMode: Image.Stretch
        source: poster.url.length > 0 && poster.width > 0 && poster.height > 0
                ? "image://net/" + Math.round(poster.width * 2) + "x" + Math.round(poster.height * 2) + "r16/"
                  + encodeURIComponent(poster.url)
                : ""
    }
}

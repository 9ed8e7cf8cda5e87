import QtQuick
import Tavero

// The red live badge: the label when given, else a live-signal icon.
Rectangle {
    id: badge
    property string label: ""
    objectName: "live-badge"
    color: "#E53935"
    radius: 4
    implicitWidth: (label.length > 0 ? text.implicitWidth : 14) + 10
    implicitHeight: (label.length > 0 ? text.implicitHeight : 14) + 4
    PlainText {
        id: text
        anchors.centerIn: parent
        visible: badge.label.length > 0
        text: badge.label
        color: "white"
        font.pixelSize: 13
        font.weight: Font.ExtraBold
    }
    GalleryIcon {
        anchors.centerIn: parent
        visible: badge.label.length === 0
        name: "live"
        width: 14
        height: 14
    }
}

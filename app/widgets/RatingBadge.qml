import QtQuick
import Tavero

// A rating pill: green from 7.0, amber from 5.5, red below, with a white
// star and the rating to one decimal.
Rectangle {
    id: badge
    property real rating: 0
    property bool small: false
    objectName: "card-rating"
    // A holder that has the text made already sets it (and the colour).
    property string label: GalleryGeometry.ratingText(rating)
    radius: 10
    color: GalleryGeometry.ratingColor(rating)
    implicitWidth: row.implicitWidth + 12
    implicitHeight: row.implicitHeight + 4
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 3
        GalleryIcon {
            name: "star"
            width: badge.small ? 12 : 15
            height: width
            anchors.verticalCenter: parent.verticalCenter
        }
        PlainText {
            text: badge.label
            color: "white"
            font.pixelSize: badge.small ? 11 : 13
            font.weight: Font.ExtraBold
        }
    }
}

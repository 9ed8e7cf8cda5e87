import QtQuick
import Tavero

// Watched: a green circle with a check. Some episodes watched: a dark pill
// with a green check and "watched/count".
Item {
    id: mark
    property bool watched: false
    property int watchedEpisodes: 0
    property int episodeCount: 0
    readonly property string form: GalleryGeometry.watchedForm(watched, watchedEpisodes)
    visible: form !== ""
    implicitWidth: form === "check" ? circle.width : pill.width
    implicitHeight: form === "check" ? circle.height : pill.height
    Rectangle {
        id: circle
        objectName: "card-watched"
        visible: mark.form === "check"
        width: 24
        height: 24
        radius: 12
        color: "#4ADE9B"
        GalleryIcon { anchors.centerIn: parent; name: "check"; width: 16; height: 16 }
    }
    Rectangle {
        id: pill
        objectName: "card-watched-count"
        visible: mark.form === "count"
        radius: 10
        color: Qt.rgba(0, 0, 0, 0.7)
        width: countRow.implicitWidth + 12
        height: countRow.implicitHeight + 4
        Row {
            id: countRow
            anchors.centerIn: parent
            spacing: 3
            GalleryIcon { name: "check"; color: "#4ADE9B"; width: 12; height: 12; anchors.verticalCenter: parent.verticalCenter }
            PlainText {
                objectName: "card-watched-count-text"
                text: mark.watchedEpisodes + "/" + mark.episodeCount
                color: "white"
                font.pixelSize: 11
                font.bold: true
            }
        }
    }
}

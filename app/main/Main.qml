import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: root
    objectName: "root-window"
    title: "Tavero.TV"
    width: 1280
    height: 720
    visible: true
    color: "#0f1115"

    Label {
        anchors.centerIn: parent
        text: "Tavero.TV"
        color: "#e8eaf0"
        font.pixelSize: 32
    }
}

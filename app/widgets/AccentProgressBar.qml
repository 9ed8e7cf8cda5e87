import QtQuick
import QtQuick.Controls
import Tavero

// A linear progress bar in the app's colours: the accent fill on a faint
// track, filling from the start edge (the right one in right-to-left), or a
// short piece running across while indeterminate.
ProgressBar {
    id: bar
    property int barHeight: 6
    property color trackColor: Qt.rgba(1, 1, 1, 0.12)
    from: 0
    to: 1
    implicitHeight: barHeight
    background: Rectangle {
        implicitHeight: bar.barHeight
        radius: bar.barHeight / 2
        color: bar.trackColor
    }
    contentItem: Item {
        implicitHeight: bar.barHeight
        clip: true
        Rectangle {
            id: fill
            property real runner: 0
            height: parent.height
            radius: bar.barHeight / 2
            color: AppTheme.pink
            width: bar.indeterminate ? parent.width * 0.3 : bar.visualPosition * parent.width
            x: bar.indeterminate ? runner : (bar.mirrored ? parent.width - width : 0)
            NumberAnimation on runner {
                running: bar.indeterminate && bar.visible
                from: -fill.parent.width * 0.3
                to: fill.parent.width
                duration: 1200
                loops: Animation.Infinite
            }
        }
    }
}

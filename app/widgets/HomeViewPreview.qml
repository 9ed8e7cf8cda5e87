import QtQuick
import Tavero

// The miniature of one home layout (0 gallery, 1 classic), looping every 8 s
// while shown; held at the still frame when the desktop asks for no
// animations. Drawn by HomeViewPainter into its own texture, so nothing
// around it repaints with it.
Item {
    id: preview
    property int style: 0
    readonly property bool running: loop.running

    HomeViewPainter {
        id: painter
        anchors.fill: parent
        style: preview.style
        // The loop only runs while the miniature can be seen.
        NumberAnimation on t {
            id: loop
            from: 0
            to: 1
            duration: 8000
            loops: Animation.Infinite
            running: !painter.still && preview.visible && preview.width > 0
        }
    }
}

import QtQuick
import Tavero
import Tavero.Tv

// Shows one child laid out at the full width with its own height, scaled
// down uniformly (never up) when it does not fit, so a TV page or dialog
// shows whole without scrolling. Horizontal alignment: Qt.AlignLeft (the
// start edge in right-to-left), Qt.AlignHCenter or Qt.AlignRight; always
// from the top. Outside TV mode (active false) the child just fills the
// width at its own height and nothing scales.
Item {
    id: fit
    default property Item content
    property int alignment: Qt.AlignHCenter
    property bool active: AppMode.television
    readonly property real factor: active && content
                                   ? TvFitting.scale(width, content.implicitHeight, width, height) : 1
    implicitHeight: content ? content.implicitHeight * factor : 0
    onContentChanged: if (content) content.parent = fit
    Binding { target: fit.content; property: "width"; value: fit.width }
    Binding { target: fit.content; property: "height"; value: fit.content ? fit.content.implicitHeight : 0 }
    Binding { target: fit.content; property: "transformOrigin"; value: Item.TopLeft }
    Binding { target: fit.content; property: "scale"; value: fit.factor }
    Binding {
        target: fit.content
        property: "x"
        value: {
            const spare = fit.width * (1 - fit.factor)
            const start = fit.LayoutMirroring.enabled ? spare : 0
            if (fit.alignment & Qt.AlignHCenter) return spare / 2
            if (fit.alignment & Qt.AlignRight) return fit.LayoutMirroring.enabled ? 0 : spare
            return start
        }
    }
}

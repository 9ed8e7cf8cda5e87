import QtQuick
import Tavero
import Tavero.Tv

// Lays one child out at a fixed width and scales it down uniformly, never
// up, until it fits the space it is given, aligned top centre. Used in every
// mode.
Item {
    id: fit
    default property Item content
    property real contentWidth: 640
    readonly property real factor: content ? TvFitting.scale(contentWidth, content.implicitHeight,
                                                             width > 0 ? width : contentWidth,
                                                             height > 0 ? height : content.implicitHeight) : 1
    implicitWidth: contentWidth
    implicitHeight: content ? content.implicitHeight * factor : 0
    onContentChanged: if (content) content.parent = fit
    Binding { target: fit.content; property: "width"; value: fit.contentWidth }
    Binding { target: fit.content; property: "height"; value: fit.content ? fit.content.implicitHeight : 0 }
    Binding { target: fit.content; property: "transformOrigin"; value: Item.TopLeft }
    Binding { target: fit.content; property: "scale"; value: fit.factor }
    Binding { target: fit.content; property: "x"; value: (fit.width - fit.contentWidth * fit.factor) / 2 }
}

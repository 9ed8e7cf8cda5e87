import QtQuick
import QtQuick.Window
import Tavero

// A card's picture on a diagonal gradient. The picture is decoded at the
// shown width times the device pixel ratio; its aspect, read from the
// decoded frame, decides between covering the box and fitting inside it
// (GalleryGeometry.pictureCovers). With no picture, while it loads and when
// it fails, the placeholder letter shows.
Item {
    id: root
    /// The picture's web address.
    property string image: ""
    /// Or the same address already percent-encoded (cards made by a model).
    property string pictureKey: ""
    property bool poster: false
    property string initial: "?"
    readonly property int decodeWidth: Math.max(1, Math.round(width * Screen.devicePixelRatio))
    // Width ÷ height of the decoded frame, 0 until one arrived; read once
    // per picture (the layout it decides must not feed back into it).
    property real aspect: 0
    readonly property bool shown: (pictureKey.length > 0 || image.length > 0) && aspect > 0
    readonly property bool covers: GalleryGeometry.pictureCovers(poster, aspect)
    // "cover", "fit" or "letter": what the box shows now (tests read it).
    readonly property string showing: !shown ? "letter" : (covers ? "cover" : "fit")
    clip: true

    Rectangle {
        // The diagonal: a vertical gradient turned by 45 degrees over a box
        // large enough to fill the card; hidden under a covering picture.
        visible: !(root.shown && root.covers)
        readonly property real side: Math.sqrt(root.width * root.width + root.height * root.height)
        width: side
        height: side
        anchors.centerIn: parent
        rotation: -45
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#3A2A6E" }
            GradientStop { position: 1.0; color: "#101838" }
        }
    }
    Image {
        id: picture
        // Placed by hand (stretched into a box of the picture's own aspect):
        // changing the fill mode of a loaded picture would load it again.
        readonly property real margin: root.covers ? 0 : 0.05 * Math.min(root.width, root.height)
        readonly property real boxWidth: Math.max(0, root.width - 2 * margin)
        readonly property real boxHeight: Math.max(0, root.height - 2 * margin)
        readonly property bool widerThanBox: root.aspect * boxHeight > boxWidth
        // Cover: the box's other side overflows (and is clipped); fit: it
        // falls short.
        width: root.aspect <= 0 ? boxWidth : (widerThanBox === root.covers ? boxHeight * root.aspect : boxWidth)
        height: root.aspect <= 0 ? boxHeight : (widerThanBox === root.covers ? boxHeight : boxWidth / root.aspect)
        x: (root.width - width) / 2
        y: (root.height - height) / 2
        asynchronous: true
        cache: false
        smooth: true
        visible: root.shown
        fillMode: Image.Stretch
        // Changing the width (not the height) asks for another decode.
        source: root.pictureKey.length > 0 ? "image://net/" + root.decodeWidth + "/" + root.pictureKey
                : root.image.length > 0 ? "image://net/" + root.decodeWidth + "/" + encodeURIComponent(root.image)
                : ""
        onSourceChanged: root.aspect = 0
        onStatusChanged: {
            if (status === Image.Ready && sourceSize.height > 0)
                root.aspect = sourceSize.width / sourceSize.height
            else if (status !== Image.Ready)
                root.aspect = 0
        }
    }
    PlainText {
        anchors.centerIn: parent
        visible: !root.shown
        text: root.initial
        // The muted colour at 55 %: the opacity of a single letter draws
        // the same, and the binding makes no colour objects per card.
        color: AppTheme.mutedText
        opacity: 0.55
        font.pixelSize: Math.max(8, 0.42 * Math.min(root.width, root.height))
        font.weight: Font.ExtraBold
    }
}

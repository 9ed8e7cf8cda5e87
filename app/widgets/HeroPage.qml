import QtQuick
import Tavero

// One page of the hero carousel: the card's picture under a gradient, and
// at the bottom the kicker, the big title and, with a programme on air, the
// live badge. The texts stand at the page's reading side (the right one when
// the layout is mirrored), whatever their script: each keeps its own
// direction and alignment inside a box as wide as the text (so a Latin
// title in an Arabic view reads as written), and the box stands at the
// reading side.
Item {
    id: page
    property string title: ""
    property string nowTitle: ""
    property string group: ""
    property string image: ""
    property real nowProgress: -1
    property bool compact: false
    property string liveLabel: ""
    signal tapped()
    signal longPressed()
    readonly property string bigTitle: nowTitle.length > 0 ? nowTitle : title
    readonly property string kicker: nowTitle.length > 0 ? title : group
    clip: true

    CardImage {
        anchors.fill: parent
        image: page.image
        poster: false
        initial: GalleryGeometry.initial(page.title)
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.35; color: "transparent" }
            GradientStop { position: 1.0; color: Qt.rgba(AppTheme.window.r, AppTheme.window.g, AppTheme.window.b, 0.9) }
        }
    }
    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: page.compact ? 16 : 24
        anchors.rightMargin: page.compact ? 16 : 24
        anchors.bottomMargin: 14
        spacing: 2
        OutsideText {
            width: Math.min(implicitWidth, parent.width)
            x: LayoutMirroring.enabled ? parent.width - width : 0
            visible: page.kicker.length > 0
            text: page.kicker.toUpperCase()
            color: Qt.rgba(1, 1, 1, 0.85)
            font.pixelSize: page.compact ? 11.5 : 13
            font.weight: Font.Medium
            elide: Text.ElideRight
            maximumLineCount: 1
            style: Text.Raised
            styleColor: Qt.rgba(0, 0, 0, 0.5)
        }
        OutsideText {
            objectName: "hero-title"
            width: Math.min(implicitWidth, parent.width)
            x: LayoutMirroring.enabled ? parent.width - width : 0
            text: page.bigTitle
            color: "white"
            font.pixelSize: page.compact ? 22 : 30
            font.weight: Font.ExtraBold
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            lineHeight: 1.15
            style: Text.Raised
            styleColor: Qt.rgba(0, 0, 0, 0.5)
        }
        Item { width: 1; height: 8; visible: page.nowProgress >= 0 }
        LiveBadge {
            x: LayoutMirroring.enabled ? parent.width - width : 0
            visible: page.nowProgress >= 0
            label: page.liveLabel
        }
    }
    TapHandler {
        onTapped: page.tapped()
        onLongPressed: page.longPressed()
    }
}

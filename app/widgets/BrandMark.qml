import QtQuick
import Tavero

// The product's brand mark: the logo (TaveroMark) of the given side and,
// when showText is set, "Tavero.TV" beside it after a 10 px gap in the large
// title style (22 px, weight 800). Without the text the mark is exactly as
// wide as the logo.
Row {
    id: mark
    property int size: 48
    property bool showText: true
    spacing: showText ? 10 : 0

    TaveroMark {
        objectName: "brand-logo"
        anchors.verticalCenter: parent.verticalCenter
        size: mark.size
    }
    PlainText {
        visible: mark.showText
        anchors.verticalCenter: parent.verticalCenter
        text: "Tavero.TV"
        color: AppTheme.text
        font.pixelSize: 22
        font.weight: Font.ExtraBold
    }
}

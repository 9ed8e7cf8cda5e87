import QtQuick
import Tavero

// The product's brand mark: the square logo of the given side and, when
// showText is set, "Tavero.TV" beside it after a 10 px gap.
Row {
    id: mark
    property int size: 48
    property bool showText: true
    spacing: 10

    Rectangle {
        // The logo: the brand gradient from purple to pink with a play sign.
        width: mark.size
        height: mark.size
        radius: mark.size * 0.29
        Accessible.name: "Tavero.TV"
        Accessible.role: Accessible.Graphic
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: AppTheme.purple }
            GradientStop { position: 1; color: AppTheme.pink }
        }
        Text {
            anchors.centerIn: parent
            text: "\u25B6"
            color: "white"
            font.pixelSize: mark.size * 0.46
        }
    }
    PlainText {
        visible: mark.showText
        anchors.verticalCenter: parent.verticalCenter
        text: "Tavero.TV"
        color: AppTheme.text
        font.pixelSize: 28
        font.weight: Font.ExtraBold
    }
}

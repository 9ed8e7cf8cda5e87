import QtQuick
import Tavero

// Six code cells over an invisible text field that takes the typing and
// pastes. The digit filter (`filter(oldText, start, end, newText)`, which
// returns the digits to keep) is the caller's C++ logic; the cells show
// `digits`. Cells run left to right in every language.
Item {
    id: field
    property string digits: ""
    property string fieldName: ""
    property string label: ""
    property bool hasError: false
    property bool active: true
    property var filter: null
    signal submitted()
    readonly property real cellWidth: Math.min((width - 40) / 6, 56)
    implicitHeight: cellWidth * 1.2
    implicitWidth: 6 * 56 + 40
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Row {
        anchors.centerIn: parent
        spacing: 8
        Repeater {
            model: 6
            delegate: Rectangle {
                required property int index
                readonly property bool current: input.activeFocus && index === Math.min(field.digits.length, 5)
                width: field.cellWidth
                height: field.cellWidth * 1.2
                radius: 14
                color: "#40000000"
                border.color: field.hasError ? "#FF6B7A" : current ? "#FF5FC8" : "#24FFFFFF"
                border.width: field.hasError || current ? 2.5 : 1.5
                Behavior on border.color { ColorAnimation { duration: 120 } }
                Text {
                    anchors.centerIn: parent
                    text: index < field.digits.length ? field.digits.charAt(index) : ""
                    color: ReaderKit.primaryText
                    font.pixelSize: 24
                    font.weight: Font.Black
                }
            }
        }
    }
    TextInput {
        id: input
        objectName: field.fieldName
        anchors.fill: parent
        color: "transparent"
        selectionColor: "transparent"
        selectedTextColor: "transparent"
        cursorVisible: false
        cursorDelegate: Item {}
        inputMethodHints: Qt.ImhDigitsOnly
        Accessible.name: field.label
        property string before: ""
        property int beforeStart: 0
        property int beforeEnd: 0
        onTextEdited: {
            var kept = field.filter ? field.filter(before, beforeStart, beforeEnd, text) : text
            if (kept !== text) text = kept
            cursorPosition = text.length
            before = text
            beforeStart = text.length
            beforeEnd = text.length
        }
        onSelectionStartChanged: { beforeStart = selectionStart; beforeEnd = selectionEnd }
        onSelectionEndChanged: { beforeStart = selectionStart; beforeEnd = selectionEnd }
        onAccepted: field.submitted()
    }
    // A cleared code (a new code step) empties the field too.
    onDigitsChanged: if (digits !== input.text) { input.text = digits; input.before = digits }
    onActiveChanged: if (active) input.forceActiveFocus()
    onHasErrorChanged: if (hasError) input.forceActiveFocus()
    MouseArea { anchors.fill: parent; onClicked: input.forceActiveFocus() }
}

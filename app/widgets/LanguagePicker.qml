pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavero

// The automatic entry and the eleven interface languages, each under its own
// name; the selected entry carries a check mark. Choosing an entry stores it
// through L10n (the whole application switches language at once) and then
// emits chosen().
Rectangle {
    id: picker

    // The selected entry takes the keyboard focus when the picker appears.
    property bool focusSelected: false
    // TV layout: entries flow in rows of three.
    property bool tvMode: false

    signal chosen()

    implicitWidth: 360
    implicitHeight: entries.implicitHeight
    radius: 16
    color: "#1b1e2e"
    clip: true

    Grid {
        id: entries
        width: parent.width
        columns: picker.tvMode ? 3 : 1

        Repeater {
            model: L10n.picker

            delegate: ItemDelegate {
                id: entry

                required property int index
                required property string key
                required property string code
                required property string title
                required property string subtitle
                required property bool selected
                required property bool rightToLeft

                objectName: key
                // A delegate takes no focus by itself; on a TV the remote
                // moves over the entries.
                focusPolicy: AppMode.television ? Qt.StrongFocus : Qt.NoFocus
                // The selected row, for the TV focus that opens on it.
                highlighted: selected
                width: entries.width / entries.columns
                implicitHeight: picker.tvMode ? 56 : (subtitle.length > 0 ? 64 : 48)
                Accessible.name: title

                background: Item {
                    // A thin divider before each language entry.
                    Rectangle {
                        visible: entry.index > 0 && !picker.tvMode
                        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 16; rightMargin: 16 }
                        height: 1
                        color: "#2b2f45"
                    }
                    // Inset so that the highlight stays inside the rounded surface.
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 4
                        radius: 12
                        color: entry.selected ? "#33FF5FC8" : (entry.hovered || entry.activeFocus ? "#24283c" : "transparent")
                        border.width: entry.activeFocus ? 2 : 0
                        border.color: "#FF5FC8"
                    }
                }

                Column {
                    anchors { left: parent.left; right: check.left; leftMargin: 20; rightMargin: 12; verticalCenter: parent.verticalCenter }
                    spacing: 2

                    PlainText {
                        objectName: entry.key + "-title"
                        width: parent.width
                        text: entry.title
                        // The autonym is written in its own direction (Arabic right
                        // to left) but aligned with the other entries.
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                        color: "#e8eaf0"
                        font.pixelSize: 16
                        font.weight: entry.selected ? Font.DemiBold : Font.Normal
                    }
                    PlainText {
                        visible: entry.subtitle.length > 0
                        width: parent.width
                        text: entry.subtitle
                        elide: Text.ElideRight
                        color: "#9EA2D0"
                        font.pixelSize: 13
                    }
                }

                PlainText {
                    id: check
                    objectName: entry.key + "-check"
                    anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                    visible: entry.selected
                    text: "\u2713"
                    color: "#FF5FC8"
                    font.pixelSize: 18
                    font.bold: true
                }

                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: {
                    L10n.choose(entry.code)
                    picker.chosen()
                }
                Component.onCompleted: {
                    if (picker.focusSelected && entry.selected)
                        entry.forceActiveFocus()
                }
            }
        }
    }
}

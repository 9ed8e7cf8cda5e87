import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The one-time question which home layout to use: the two layouts as cards
// with their miniatures, the gallery highlighted at first, and a confirm
// button that answers with the highlighted one. Only that button closes it;
// closed any other way the answer is the gallery.
Popup {
    id: dialog
    // The highlighted layout (AppController.Enhanced or Classic).
    property int highlighted: AppController.Enhanced
    property var pending: null
    readonly property real windowWidth: parent ? parent.width : 0
    readonly property bool sideBySide: windowWidth >= 760

    signal chosen(int style)

    parent: Overlay.overlay
    modal: true
    dim: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: Math.min(920, windowWidth - 32)
    height: Math.min(implicitHeight, (parent ? parent.height : 0) - 32)
    padding: 24
    Overlay.modal: Rectangle { color: "#99000000" }
    background: Rectangle {
        radius: AppTheme.dialogRadius
        color: Qt.rgba(AppTheme.dialogColor.r, AppTheme.dialogColor.g, AppTheme.dialogColor.b, 1)
        border.color: AppTheme.outline
    }

    // Opens the dialog; done(style) is called once with the answer.
    function ask(done) {
        highlighted = AppController.Enhanced
        pending = done
        open()
    }
    function answer(style) {
        viewLog.note("home: layout chosen: " + (style === AppController.Classic ? "classic" : "enhanced"))
        var done = pending
        pending = null
        close()
        chosen(style)
        if (typeof done === "function") done(style)
    }
    onOpened: {
        viewLog.note("home: layout offer shown")
        confirm.forceActiveFocus()
    }
    SettingsLogic { id: viewLog }
    // Closed without the button (never by the user here): the gallery.
    onClosed: if (pending !== null) answer(AppController.Enhanced)

    component ChoiceCard: Rectangle {
        id: card
        required property int style
        readonly property bool isHighlighted: dialog.highlighted === style
        readonly property string styleName: style === AppController.Classic ? "classic" : "enhanced"
        objectName: "home-view-" + styleName
        implicitHeight: cardColumn.implicitHeight + 28
        radius: AppTheme.cardRadius
        color: AppTheme.surface
        border.color: isHighlighted ? AppTheme.pink : AppTheme.outline
        border.width: isHighlighted ? 3 : 1
        Behavior on border.width { NumberAnimation { duration: 200 } }
        Behavior on border.color { ColorAnimation { duration: 200 } }
        Accessible.role: Accessible.Button
        Accessible.checked: isHighlighted
        Accessible.name: style === AppController.Classic ? L10n.m.homeViewClassicTitle : L10n.m.homeViewEnhancedTitle
        TapHandler { onTapped: dialog.highlighted = card.style }
        ColumnLayout {
            id: cardColumn
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 14 }
            spacing: 10
            HomeViewPreview {
                Layout.fillWidth: true
                Layout.preferredHeight: width / 1.6
                style: card.style === AppController.Classic ? 1 : 0
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Rectangle {
                    width: 18; height: 18; radius: 9
                    color: card.isHighlighted ? AppTheme.pink : "transparent"
                    border.color: card.isHighlighted ? AppTheme.pink : AppTheme.mutedText
                    border.width: 2
                    Rectangle {
                        visible: card.isHighlighted
                        anchors.centerIn: parent
                        width: 6; height: 6; radius: 3
                        color: AppTheme.onPink
                    }
                }
                PlainText {
                    Layout.fillWidth: true
                    text: card.style === AppController.Classic ? L10n.m.homeViewClassicTitle : L10n.m.homeViewEnhancedTitle
                    color: AppTheme.text
                    font.pixelSize: 16
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                }
                Rectangle {
                    visible: card.style === AppController.Enhanced
                    implicitWidth: badge.implicitWidth + 16
                    implicitHeight: badge.implicitHeight + 6
                    radius: height / 2
                    color: AppTheme.withAlpha(AppTheme.pink, 0.18)
                    PlainText {
                        id: badge
                        anchors.centerIn: parent
                        text: L10n.m.homeViewRecommended
                        color: AppTheme.pink
                        font.pixelSize: 12
                        font.weight: Font.Bold
                    }
                }
            }
            PlainText {
                Layout.fillWidth: true
                text: card.style === AppController.Classic ? L10n.m.homeViewClassicBody : L10n.m.homeViewEnhancedBody
                color: AppTheme.mutedText
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
        }
    }

    contentItem: Flickable {
        objectName: "home-view-dialog"
        implicitHeight: content.implicitHeight
        contentHeight: content.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: content
            width: parent.width
            spacing: 0
            PlainText {
                Layout.fillWidth: true
                text: L10n.m.homeViewChoiceTitle
                color: AppTheme.text
                font.pixelSize: 24
                font.weight: Font.ExtraBold
                wrapMode: Text.Wrap
            }
            PlainText {
                Layout.fillWidth: true
                Layout.topMargin: 6
                Layout.bottomMargin: 18
                text: L10n.m.homeViewChoiceSubtitle
                color: AppTheme.mutedText
                font.pixelSize: 14
                wrapMode: Text.Wrap
            }
            GridLayout {
                Layout.fillWidth: true
                columns: dialog.sideBySide ? 2 : 1
                columnSpacing: 16
                rowSpacing: 16
                ChoiceCard {
                    style: AppController.Enhanced
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                }
                ChoiceCard {
                    style: AppController.Classic
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                }
            }
            ReaderButton {
                id: confirm
                objectName: "home-view-confirm"
                Layout.alignment: Qt.AlignRight
                Layout.topMargin: 18
                kind: "filled"
                text: "\u2713  " + L10n.m.homeViewChoiceConfirm
                onClicked: dialog.answer(dialog.highlighted)
                Keys.onReturnPressed: dialog.answer(dialog.highlighted)
            }
        }
    }
}

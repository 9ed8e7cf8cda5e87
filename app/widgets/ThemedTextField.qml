import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// Filled text input of the theme: label above, hint inside, the border by
// focus and error state, and the field's message below when it fails.
ColumnLayout {
    id: field
    property alias text: input.text
    property alias echoMode: input.echoMode
    property alias input: input
    property string label: ""
    property string hint: ""
    property string errorText: ""
    property string fieldName: ""
    // An optional control inside the field at its end edge (a show/hide
    // button, say); the text stops before it.
    property Component trailing: null
    signal accepted()
    spacing: 4

    PlainText {
        text: field.label
        color: input.activeFocus ? AppTheme.pink : AppTheme.mutedText
        font.pixelSize: 13
    }
    TextField {
        id: input
        objectName: field.fieldName
        Layout.fillWidth: true
        placeholderText: field.hint
        placeholderTextColor: AppTheme.withAlpha(AppTheme.mutedText, 0.7)
        color: AppTheme.text
        selectionColor: AppTheme.purple
        font.pixelSize: 15
        // Anchors follow right-to-left mirroring by themselves; paddings do not.
        readonly property int endInset: trailingSlot.item ? trailingSlot.item.implicitWidth + 4 : 0
        leftPadding: AppTheme.inputPaddingH + (LayoutMirroring.enabled ? endInset : 0)
        rightPadding: AppTheme.inputPaddingH + (LayoutMirroring.enabled ? 0 : endInset)
        topPadding: AppTheme.inputPaddingV - 4
        bottomPadding: AppTheme.inputPaddingV - 4
        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
        onAccepted: field.accepted()
        background: Rectangle {
            radius: AppTheme.inputRadius
            color: AppTheme.surface
            border.color: AppTheme.inputBorderColor(input.activeFocus, field.errorText !== "")
            border.width: AppTheme.inputBorderWidth(input.activeFocus, field.errorText !== "")
        }
        Loader {
            id: trailingSlot
            sourceComponent: field.trailing
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    PlainText {
        visible: field.errorText !== ""
        objectName: field.fieldName + "-error"
        Layout.fillWidth: true
        text: field.errorText
        color: AppTheme.red
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
}

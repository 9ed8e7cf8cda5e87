import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The dialogs of the conversion flow: the question before the component is
// downloaded ("engine-ask") and the progress while it installs
// ("engine-installing"). Callers run
//
//     conversionDialogs.ensureConversionReady(view, component, function (ready) { ... })
//
// and show the texts of `say` in their notice area. The decisions live in
// ConversionFlow; these dialogs only follow its stage.
Item {
    id: root

    /// A notice for the calling view, already translated.
    signal say(string text)

    readonly property ConversionFlow flow: flowObject
    property var pending: null

    function ensureConversionReady(context, component, done) {
        flowObject.component = component
        if (!flowObject.start(context)) {
            if (typeof done === "function") done(false)
            return
        }
        pending = done
    }

    ConversionFlow {
        id: flowObject
        onNotice: function (messageKey) { root.say(L10n.m[messageKey]) }
        onFinished: function (ready) {
            var done = root.pending
            root.pending = null
            if (typeof done === "function") done(ready)
        }
    }

    ReaderAlertDialog {
        id: askDialog
        objectName: "engine-ask"
        parent: Overlay.overlay
        icon: "\u2B07"
        tone: ReaderTone.Info
        title: L10n.m.downloadEngineLabel
        maxWidth: 460
        visible: flowObject.stage === ConversionFlow.Asking
        // Closed by Escape or a tap outside: the answer is no.
        onClosed: if (flowObject.stage === ConversionFlow.Asking) flowObject.answer(false)
        onOpened: askYes.forceActiveFocus()

        PlainText {
            objectName: "engine-ask-text"
            Layout.fillWidth: true
            text: askDialog.visible ? L10n.m.downloadEngineAsk(flowObject.releaseSizeText) : ""
            color: ReaderKit.mutedText
            wrapMode: Text.Wrap
            font.pixelSize: 14
        }

        actions: [
            ReaderButton {
                objectName: "engine-ask-cancel"
                kind: "text"
                text: L10n.m.commonCancel
                onClicked: flowObject.answer(false)
            },
            ReaderButton {
                id: askYes
                objectName: "engine-ask-yes"
                kind: "filled"
                text: L10n.m.downloadEngineAskYes
                onClicked: flowObject.answer(true)
            }
        ]
    }

    ReaderAlertDialog {
        id: installingDialog
        objectName: "engine-installing"
        parent: Overlay.overlay
        icon: "\u21E9"
        tone: ReaderTone.Info
        title: L10n.m.downloadEngineLabel
        maxWidth: 460
        // Only the flow closes it, when the installation has ended.
        closePolicy: Popup.NoAutoClose
        visible: flowObject.stage === ConversionFlow.Installing
        readonly property real fraction: component ? component.progress : 0
        readonly property var component: flowObject.component

        PlainText {
            objectName: "engine-installing-text"
            Layout.fillWidth: true
            text: L10n.m.downloadEngineInstalling(Math.floor(installingDialog.fraction * 100))
            color: ReaderKit.mutedText
            wrapMode: Text.Wrap
            font.pixelSize: 14
        }
        AccentProgressBar {
            id: installingBar
            objectName: "engine-installing-bar"
            Layout.fillWidth: true
            Layout.topMargin: 12
            value: installingDialog.fraction
        }

        actions: [
            ReaderButton {
                objectName: "engine-installing-cancel"
                kind: "text"
                text: L10n.m.commonCancel
                onClicked: flowObject.cancelInstall()
            }
        ]
    }
}

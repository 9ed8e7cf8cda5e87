import QtQuick
import Tavero

// What the download buttons below the home screen read: the download
// controller (or null: no downloads), the selected playlist source ("" when
// none), the conversion flow's dialogs and where short notices go. The home
// screen holds one as its `downloadsScope`; a DownloadButton finds the
// nearest one among its parents.
QtObject {
    property QtObject controller: null
    property string sourceId: ""
    /// A ConversionFlowDialogs; null: converting needs nothing asked.
    property Item conversion: null
    /// Shows a short notice (the home's message bar).
    signal say(string text)

    function ensureConversionReady(context, done) {
        if (!conversion || !controller) { done(false); return }
        conversion.ensureConversionReady(context, controller.component, done)
    }
}

import QtQuick
import Tavero
import Tavero.Tv

// "From your phone": opens the TV-lists dialog. Offered only on a TV whose
// build has TV lists configured; anywhere else this is an empty item of size
// zero, which layouts and flows skip.
Item {
    id: slot
    objectName: "tv-lists-phone-slot"
    property var controller: null
    property bool available: TvListsAvailability.available
    visible: available
    implicitWidth: available && buttonLoader.item ? buttonLoader.item.implicitWidth : 0
    implicitHeight: available && buttonLoader.item ? buttonLoader.item.implicitHeight : 0

    // Opens the dialog; it is made on first use and kept while shown.
    function show() {
        dialogLoader.active = true
        dialogLoader.item.open()
    }

    Loader {
        id: buttonLoader
        active: slot.available
        sourceComponent: ReaderButton {
            objectName: "tv-lists-phone"
            kind: "outlined"
            text: "\u25A6  " + L10n.m.tvListsPhoneButton
            onClicked: slot.show()
        }
    }

    Loader {
        id: dialogLoader
        active: false
        sourceComponent: TvListsDialog {
            controller: slot.controller
            onClosed: dialogLoader.active = false
        }
    }
}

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

    // Opens the dialog over the window; it stays while shown, also when the
    // screen that holds this button goes away.
    function show() {
        TvListsAvailability.openDialog(slot, slot.controller)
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
}

import QtQuick
import Tavero

// The product's logo in a square of the given side (see tavero_mark.h).
TaveroMarkItem {
    property real size: 48
    width: size
    height: size
    Accessible.name: "Tavero.TV"
    Accessible.role: Accessible.Graphic
}

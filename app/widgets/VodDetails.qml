import QtQuick
import QtQuick.Layouts
import Tavero

// The details column of the film and series panel (VodInfo), each piece only
// when the panel's details have it: the genres as chips, the plot, the
// director and the cast as credit lines, and the "looking up" line while the
// details load. VodInfo places it beside the poster on a wide panel and under
// the poster row, at the full width, on a narrow one.
ColumnLayout {
    id: column
    /// The media information of the item (see VodInfo.details).
    property var details: ({})
    spacing: 8

    // A credit: the label in the muted colour, then the value, which wraps
    // onto a second line at most.
    component CreditLine: RowLayout {
        id: credit
        property string label
        property string value
        spacing: 4
        visible: value !== ""
        PlainText {
            Layout.alignment: Qt.AlignTop
            text: credit.label
            color: AppTheme.mutedText
            font.pixelSize: 12
        }
        OutsideText {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            text: credit.value
            color: AppTheme.text
            font.pixelSize: 12
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }

    Flow {
        objectName: "vod-genres"
        Layout.fillWidth: true
        visible: column.details.genres !== undefined && column.details.genres.length > 0
        spacing: 6
        Repeater {
            model: column.details.genres !== undefined ? column.details.genres : []
            delegate: Rectangle {
                required property string modelData
                radius: height / 2
                color: "#1F2457"
                border.color: "#2D3375"
                implicitWidth: chip.implicitWidth + 20
                implicitHeight: chip.implicitHeight + 8
                OutsideText { id: chip; anchors.centerIn: parent; text: parent.modelData; color: AppTheme.text; font.pixelSize: 12 }
            }
        }
    }
    OutsideText {
        objectName: "vod-plot"
        Layout.fillWidth: true
        visible: column.details.plot !== undefined && column.details.plot !== ""
        text: column.details.plot !== undefined ? column.details.plot : ""
        color: AppTheme.withAlpha("#EDEEFF", 0.85)
        wrapMode: Text.Wrap
        maximumLineCount: 6
        elide: Text.ElideRight
    }
    CreditLine {
        objectName: "vod-director"
        Layout.fillWidth: true
        label: L10n.m.homeCreditDirector
        value: column.details.director !== undefined ? column.details.director : ""
    }
    CreditLine {
        objectName: "vod-cast"
        Layout.fillWidth: true
        label: L10n.m.homeCreditCast
        value: column.details.cast !== undefined ? column.details.cast : ""
    }
    PlainText {
        objectName: "vod-info-loading"
        visible: column.details.status === "loading"
        text: L10n.m.homeSearchingInfo
        color: AppTheme.mutedText
        font.pixelSize: 12
    }
}

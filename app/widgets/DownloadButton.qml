import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The download control of a film or episode. Without a record: a start
// control (compact: an icon; full: "Download" with a format menu beside it).
// With one: the state's indicator (compact) or a chip with the indicator and
// the status (full), opening the menu of the record's actions. It reads the
// nearest DownloadsScope among its parents and shows nothing without one, a
// controller or a selected source. The compact form also hides for a title
// that can never be downloaded; the full one then says why when pressed.
// A row of a long list holds one, so only what shows is made: the forms
// not shown, the menus until first opened and the tooltips until hovered
// are not built.
//
//     DownloadButton { item: { "name": name, "url": url, "logo": logo }; compact: false }
Item {
    id: root
    /// The title: a map with name and url, and optionally logo and group.
    property var item: ({})
    property bool compact: true
    /// The scope; found among the parents unless given.
    property DownloadsScope scope: findScope(parent)

    readonly property QtObject controller: scope ? scope.controller : null
    readonly property string sourceId: scope ? scope.sourceId : ""
    readonly property bool available: controller !== null && sourceId !== "" && item !== undefined
                                      && item !== null && item.url !== undefined && item.url !== ""
    readonly property bool isBlocked: available && controller.blocked(item)
    readonly property string key: available ? controller.contentKeyOf(item) : ""
    readonly property var view: available ? (controller.revision, L10n.language, controller.recordOf(sourceId, item)) : ({})
    readonly property bool hasRecord: view.id !== undefined
    readonly property bool shown: available && !(compact && isBlocked)
    property bool alive: true

    visible: shown
    implicitWidth: shown ? (hasRecord ? statusButton.implicitWidth : (compact ? startCompact.implicitWidth : startFull.implicitWidth)) : 0
    implicitHeight: shown ? (hasRecord ? statusButton.implicitHeight : (compact ? startCompact.implicitHeight : startFull.implicitHeight)) : 0
    Component.onDestruction: alive = false

    function findScope(from) {
        for (var p = from; p; p = p.parent) {
            if (p.downloadsScope !== undefined && p.downloadsScope !== null) return p.downloadsScope
        }
        return null
    }

    // Starts the download; `chosen` is "" for the default format.
    function start(chosen) {
        if (!available) return
        var format = chosen !== "" ? chosen : controller.format
        if (format !== "mp4Compatible") return request(format)
        scope.ensureConversionReady(root, function (ready) {
            if (!ready) {
                if (chosen !== "") return  // the user's own choice: nothing without the component
                format = "original"
            }
            root.request(format)
        })
    }
    function request(format) {
        if (!alive || !available) return
        var refusal = controller.request(sourceId, item, format)
        if (refusal !== "") scope.say(refusal)
    }

    // Start, compact: an icon.
    ToolButton {
        id: startCompact
        // Names go with what shows: the status control takes them over.
        objectName: root.hasRecord ? "" : "download-" + root.key
        visible: root.shown && !root.hasRecord && root.compact
        anchors.centerIn: parent
        implicitWidth: 38
        implicitHeight: 38
        contentItem: Text {
            text: "\u2B07"
            color: "#9EA2D0"
            font.pixelSize: 22
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle { radius: 19; color: startCompact.hovered ? "#1F2457" : "transparent" }
        Loader {
            active: startCompact.hovered
            sourceComponent: GuardedToolTip { parent: startCompact; text: L10n.m.downloadActionTooltip }
        }
        onClicked: root.start("")
    }

    // Start, full: the button and the format menu.
    Loader {
        id: startFull
        active: root.shown && !root.hasRecord && !root.compact
        visible: active
        anchors.fill: parent
        sourceComponent: RowLayout {
            spacing: 4
            Button {
                id: startButton
                objectName: root.hasRecord ? "" : "download-info-" + root.key
                implicitHeight: 40
                leftPadding: 14
                rightPadding: 16
                contentItem: Row {
                    spacing: 8
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\u2B07"
                        color: AppTheme.text
                        font.pixelSize: 18
                    }
                    PlainText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.m.downloadStart
                        color: AppTheme.text
                        font.pixelSize: 14
                        font.weight: Font.Bold
                    }
                }
                background: Rectangle {
                    radius: 20
                    color: startButton.hovered ? "#1F2457" : "transparent"
                    border.width: 1
                    border.color: "#2D3375"
                }
                onClicked: root.start("")
            }
            ToolButton {
                id: formatButton
                objectName: root.hasRecord ? "" : "download-info-format-" + root.key
                implicitWidth: 36
                implicitHeight: 40
                contentItem: Text {
                    text: "\u25BE"
                    color: AppTheme.text
                    font.pixelSize: 16
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                readonly property bool menuOpen: formatMenu.item !== null && formatMenu.item.visible
                background: Rectangle { radius: 18; color: formatButton.hovered || formatButton.menuOpen ? "#1F2457" : "transparent" }
                Loader {
                    active: formatButton.hovered
                    sourceComponent: GuardedToolTip {
                        parent: formatButton
                        text: L10n.m.downloadFormatChoose
                        covered: formatButton.menuOpen
                    }
                }
                onClicked: {
                    formatMenu.active = true
                    formatMenu.item.popup(formatButton, 0, formatButton.height)
                }
                // Made when first opened.
                Loader {
                    id: formatMenu
                    active: false
                    sourceComponent: Menu {
                        objectName: "download-format-menu"
                        background: Rectangle {
                            implicitWidth: 320
                            color: AppTheme.menuColor
                            radius: AppTheme.menuRadius
                            border.color: AppTheme.outline
                        }
                        MenuItem {
                            objectName: "download-format-original"
                            height: 48
                            text: L10n.m.downloadFormatOriginal
                            contentItem: PlainText { text: parent.text; color: AppTheme.text; verticalAlignment: Text.AlignVCenter; elide: Text.ElideRight }
                            background: Rectangle { color: parent.highlighted ? "#1F2457" : "transparent" }
                            onTriggered: root.start("original")
                        }
                        MenuItem {
                            objectName: "download-format-mp4"
                            height: 48
                            text: L10n.m.downloadFormatMp4
                            contentItem: PlainText { text: parent.text; color: AppTheme.text; verticalAlignment: Text.AlignVCenter; elide: Text.ElideRight }
                            background: Rectangle { color: parent.highlighted ? "#1F2457" : "transparent" }
                            onTriggered: root.start("mp4Compatible")
                        }
                }
                }
            }
    }
    }

    // A record: the indicator (compact) or the chip (full) and its menu.
    ToolButton {
        id: statusButton
        objectName: root.hasRecord ? (root.compact ? "download-" : "download-info-") + root.key : ""
        visible: root.shown && root.hasRecord
        anchors.centerIn: root.compact ? parent : undefined
        anchors.verticalCenter: root.compact ? undefined : parent.verticalCenter
        padding: 0
        implicitWidth: root.compact ? 22 + 16 : chip.implicitWidth
        implicitHeight: root.compact ? 22 + 16 : chip.implicitHeight
        contentItem: Item {
            DownloadIndicator {
                visible: root.compact
                anchors.centerIn: parent
                size: 22
                kind: root.view.indicator !== undefined ? root.view.indicator : "ring"
                value: root.view.indicatorValue !== undefined ? root.view.indicatorValue : -1
            }
        }
        readonly property bool menuOpen: actionMenu.item !== null && actionMenu.item.visible
        background: Rectangle {
            id: chip
            radius: 20
            color: statusButton.hovered || statusButton.menuOpen ? "#1F2457" : "transparent"
            border.width: root.compact ? 0 : 1
            border.color: "#2D3375"
            implicitWidth: chipRow.implicitWidth + 28
            implicitHeight: Math.max(40, chipRow.implicitHeight + 20)
            Row {
                id: chipRow
                visible: !root.compact
                anchors.centerIn: parent
                spacing: 8
                DownloadIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    size: 18
                    kind: root.view.indicator !== undefined ? root.view.indicator : "ring"
                    value: root.view.indicatorValue !== undefined ? root.view.indicatorValue : -1
                }
                PlainText {
                    objectName: "download-status-text"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, 220)
                    text: root.view.statusText !== undefined ? root.view.statusText : ""
                    color: AppTheme.text
                    font.pixelSize: 14
                    elide: Text.ElideRight
                }
            }
        }
        Loader {
            active: statusButton.hovered
            sourceComponent: GuardedToolTip {
                objectName: "download-tooltip"
                parent: statusButton
                text: root.view.tooltip !== undefined ? root.view.tooltip : ""
                covered: statusButton.menuOpen
            }
        }
        onClicked: {
            actionMenu.active = true
            actionMenu.item.popup(statusButton, 0, statusButton.height)
        }
        // Made when first opened.
        Loader {
            id: actionMenu
            active: false
            sourceComponent: Menu {
                id: actionList
                objectName: "download-menu"
                background: Rectangle {
                    implicitWidth: 280
                    color: AppTheme.menuColor
                    radius: AppTheme.menuRadius
                    border.color: AppTheme.outline
                }
                Instantiator {
                    model: root.view.menu !== undefined ? root.view.menu : []
                    delegate: MenuItem {
                        required property var modelData
                        objectName: "download-action-" + modelData.action
                        height: 48
                        text: modelData.text
                        contentItem: PlainText { text: parent.text; color: AppTheme.text; verticalAlignment: Text.AlignVCenter; elide: Text.ElideRight }
                        background: Rectangle { color: parent.highlighted ? "#1F2457" : "transparent" }
                        onTriggered: root.controller.perform(root.view.id, modelData.action)
                    }
                    onObjectAdded: (index, object) => actionList.insertItem(index, object)
                    onObjectRemoved: (index, object) => actionList.removeItem(object)
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Tavero

// The programme guide grid: a time ruler over one 72 px row per channel,
// scrolled sideways as one piece, with the channel column, the ruler's
// header and the current-time marker pinned at the left edge of the view.
// All geometry (column width, scale, ticks, clamping, the kept left-edge
// time, goTo and shiftBy) is the controller's; each row's EpgGridRow places
// only the blocks that intersect the visible timeline. In a right-to-left
// language the whole grid mirrors (time runs leftwards, as on the seek bar)
// and every text and picture is mirrored back so it reads normally.
Item {
    id: grid
    required property EpgGridController controller
    /// A channel cell or block was tapped: the grid row.
    signal chosen(int row)
    readonly property bool rtl: L10n.rightToLeft
    readonly property real column: controller.columnWidth
    readonly property color accent: "#FF5FC8"
    readonly property color secondary: "#9EA2D0"
    clip: true
    transform: Scale { origin.x: grid.width / 2; xScale: grid.rtl ? -1 : 1 }

    // Mirrors a text or picture back in a mirrored grid.
    component FlipBack: Item {
        transform: Scale { origin.x: width / 2; xScale: grid.rtl ? -1 : 1 }
    }

    onWidthChanged: controller.gridWidth = width
    Component.onCompleted: {
        controller.gridWidth = width
        controller.attach(flick)
    }
    Component.onDestruction: controller.detach(flick)

    Flickable {
        id: flick
        objectName: "epg-horizontal"
        anchors.fill: parent
        contentWidth: grid.controller.contentWidth
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        pixelAligned: true
        onMovementStarted: grid.controller.stopAnimation()
        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }

        Item {
            id: ruler
            width: flick.contentWidth
            height: 32
            Repeater {
                // Dates are written in the interface's language: the labels
                // are made again when it changes.
                model: {
                    void L10n.language;
                    return grid.controller.ticks;
                }
                delegate: Item {
                    required property var modelData
                    x: modelData.x
                    height: 32
                    Rectangle { width: 1; height: 10; y: 0; color: grid.secondary }
                    FlipBack {
                        x: 0; y: 14
                        width: tickText.implicitWidth; height: tickText.implicitHeight
                        // A date hides the times it would run over.
                        visible: modelData.shown
                        PlainText {
                            id: tickText
                            objectName: modelData.day ? "epg-day-tick" : "epg-tick"
                            text: modelData.text
                            color: modelData.day ? grid.accent : grid.secondary
                            font.pixelSize: 11
                            font.bold: modelData.day
                        }
                    }
                }
            }
            Rectangle {
                x: flick.contentX
                width: grid.column
                height: 32
                color: "#0D0F2B"
                FlipBack {
                    anchors.fill: parent
                    PlainText {
                        // 12 in from the cell's start edge.
                        x: grid.rtl ? parent.width - 12 - width : 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.m.guideChannelsHeader
                        color: grid.secondary
                        font.pixelSize: 12
                    }
                }
            }
        }
        Rectangle { y: 32; width: flick.contentWidth; height: 1; color: AppTheme.outline }

        ListView {
            id: rows
            objectName: "epg-rows"
            y: 33
            width: flick.contentWidth
            height: flick.height - 33
            clip: true
            model: grid.controller.channelCount
            boundsBehavior: Flickable.StopAtBounds
            cacheBuffer: 144
            // A row scrolled out is kept for the next one in (its blocks
            // are fetched again for the new channel).
            reuseItems: true
            ScrollBar.vertical: ScrollBar {
                parent: grid
                anchors.right: parent.right
                y: 33
                height: grid.height - 33
                policy: ScrollBar.AsNeeded
            }
            delegate: Item {
                id: row
                required property int index
                objectName: "epg-row-" + index
                width: ListView.view.width
                height: 72
                readonly property bool selected: grid.controller.marks >= 0 && grid.controller.isSelected(index)
                readonly property bool detached: grid.controller.marks >= 0 && grid.controller.isDetached(index)
                readonly property string name: grid.controller.generation >= 0 ? grid.controller.channelName(index) : ""
                readonly property string logo: grid.controller.generation >= 0 ? grid.controller.logoUrl(index) : ""

                EpgGridRow { id: blocks; controller: grid.controller; row: row.index }

                Rectangle { anchors.fill: parent; visible: row.selected; color: "#1F2457"; opacity: 0.6 }
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 0.5; color: AppTheme.outline }

                // One drawn item per block: a scroll that brings blocks in
                // makes no tree of texts and layouts per block. Taps and
                // tooltips are the row's, found by the block under the
                // pointer.
                Repeater {
                    id: blockItems
                    model: blocks
                    delegate: EpgBlock {
                        required property real blockX
                        required property real blockWidth
                        // A spare slot kept for the row's next block.
                        required property bool shown
                        // The model's roles set the block's own properties.
                        required title
                        required timeRange
                        required live
                        objectName: !shown ? "epg-block-spare" : live ? "epg-block-live" : "epg-block"
                        visible: shown
                        x: blockX
                        y: 5
                        width: Math.max(1, blockWidth - 2)
                        height: 62
                        mirrored: grid.rtl
                    }
                }
                HoverHandler { id: blockHover }
                TapHandler {
                    enabled: !row.detached
                    onTapped: (point) => {
                        if (blocks.blockAt(point.position.x) >= 0)
                            grid.chosen(row.index)
                    }
                }
                // Made only once the pointer has rested on a block for a
                // moment: a tooltip per block would cost more than the block
                // itself, and blocks scrolled under a still pointer make
                // none. The rest counts towards the tooltip's delay.
                Timer {
                    id: tipRest
                    interval: 200
                    onTriggered: tipLoader.restingOn = tipLoader.block
                }
                Loader {
                    id: tipLoader
                    readonly property int block: blockHover.hovered ? blocks.blockAt(blockHover.point.position.x) : -1
                    property int restingOn: -1
                    onBlockChanged: {
                        restingOn = -1
                        if (block >= 0)
                            tipRest.restart()
                        else
                            tipRest.stop()
                    }
                    active: block >= 0 && restingOn === block
                    sourceComponent: GuardedToolTip {
                        parent: blockItems.itemAt(tipLoader.block)
                        hovered: tipLoader.block >= 0
                        delay: 400 - tipRest.interval
                        text: blocks.tipAt(tipLoader.block)
                    }
                }

                FlipBack {
                    visible: blocks.empty
                    x: flick.contentX + grid.column + 10
                    width: emptyText.implicitWidth
                    height: parent.height
                    PlainText {
                        id: emptyText
                        objectName: "epg-empty-row"
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.m.guideNoInfoAvailable
                        color: grid.secondary
                        font.pixelSize: 12
                    }
                }

                // The channel cell, pinned at the left edge of the view.
                Rectangle {
                    id: cell
                    objectName: "epg-channel-" + row.index
                    x: flick.contentX
                    width: grid.column
                    height: 72
                    color: "#0D0F2B"
                    readonly property bool hovered: cellHover.hovered
                    readonly property bool showLogo: row.logo !== "" && !row.detached
                    FlipBack {
                        anchors.fill: parent
                        Image {
                            id: logo
                            objectName: "epg-channel-logo"
                            visible: cell.showLogo && status === Image.Ready
                            anchors.fill: parent
                            asynchronous: true
                            cache: false
                            fillMode: Image.Stretch
                            source: cell.showLogo ? "image://net/400/" + encodeURIComponent(row.logo) : ""
                        }
                        Text {
                            objectName: "epg-channel-icon"
                            visible: !logo.visible
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: Math.max(0, (parent.height - band.height - height) / 2)
                            text: row.detached ? "\u2750" : "\u25A3"
                            color: row.detached ? "#7C6CFF" : grid.secondary
                            font.pixelSize: 26
                        }
                        Rectangle {
                            id: band
                            objectName: "epg-channel-band"
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: bandColumn.implicitHeight + 6
                            color: Qt.rgba(0, 0, 0, 0.62)
                            Column {
                                id: bandColumn
                                x: 6
                                y: 3
                                width: parent.width - 12
                                OutsideText {
                                    width: parent.width
                                    text: row.name
                                    color: "white"
                                    opacity: row.detached ? 0.6 : 1
                                    font.pixelSize: 12
                                    font.bold: true
                                    wrapMode: Text.Wrap
                                    maximumLineCount: row.detached ? 2 : 4
                                    elide: Text.ElideRight
                                }
                                PlainText {
                                    visible: row.detached
                                    width: parent.width
                                    text: L10n.m.libraryInOtherWindow
                                    color: "#7C6CFF"
                                    font.pixelSize: 11
                                    elide: Text.ElideRight
                                }
                            }
                        }
                    }
                    Rectangle {
                        anchors.fill: parent
                        visible: row.selected
                        color: "transparent"
                        border.color: grid.accent
                        border.width: 2
                    }
                    // The pointer has rested on the cell for a moment (rows
                    // scrolled under a still pointer make no tooltips).
                    property bool rested: false
                    HoverHandler {
                        id: cellHover
                        onHoveredChanged: if (!hovered) cell.rested = false
                    }
                    Timer {
                        id: cellRest
                        interval: 200
                        running: cell.hovered && !cell.rested
                        onTriggered: cell.rested = true
                    }
                    TapHandler { enabled: !row.detached; onTapped: grid.chosen(row.index) }
                    Loader {
                        active: cell.hovered && cell.rested
                        sourceComponent: GuardedToolTip {
                            parent: cell
                            hovered: cell.hovered
                            delay: 600 - cellRest.interval
                            text: row.name
                        }
                    }
                }
            }
        }

        // The current-time marker, hidden behind the pinned column.
        Item {
            id: nowLine
            readonly property real at: grid.controller.nowX
            visible: at >= 0 && at >= flick.contentX + grid.column
            x: at - 1
            width: 2
            height: Math.min(grid.controller.channelCount * 72 + 33, grid.height)
            Rectangle { x: 0; y: 16; width: 2; height: parent.height - 16; color: grid.accent }
            Rectangle {
                x: 1 - width / 2
                y: 0
                width: nowText.implicitWidth + 12
                height: 18
                radius: 8
                color: grid.accent
                FlipBack {
                    anchors.fill: parent
                    PlainText {
                        id: nowText
                        objectName: "epg-now-label"
                        anchors.centerIn: parent
                        text: grid.controller.nowText
                        color: "white"
                        font.pixelSize: 11
                        font.bold: true
                    }
                }
            }
        }
    }
}

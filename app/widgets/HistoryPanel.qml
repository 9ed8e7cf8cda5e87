import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// The history of the selected playlist, newest first: its count and a
// button that clears it (after asking), then one row per item with its kind,
// when it was opened and how far it got. A row's close button removes that
// item; a row playing in another window cannot be tapped or removed.
Item {
    id: panel
    objectName: "history-panel"
    required property HomeBrowseState homeState
    readonly property QtObject model: homeState ? homeState.rows : null

    ReaderAlertDialog {
        id: clearDialog
        objectName: "clear-history-dialog"
        parent: Overlay.overlay
        tone: ReaderTone.Danger
        icon: "\u2715"
        title: L10n.m.libraryClearHistoryTitle
        PlainText {
            Layout.fillWidth: true
            text: L10n.m.libraryClearHistoryBody
            color: ReaderKit.mutedText
            wrapMode: Text.Wrap
            font.pixelSize: 14
        }
        actions: [
            ReaderButton { kind: "text"; text: L10n.m.commonCancel; onClicked: clearDialog.close() },
            ReaderButton {
                objectName: "clear-history-confirm"
                tone: ReaderTone.Danger
                text: L10n.m.libraryClearHistoryConfirm
                onClicked: { clearDialog.close(); panel.homeState.clearHistory() }
            }
        ]
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 8
            Layout.preferredHeight: 48
            PlainText {
                objectName: "history-count"
                Layout.fillWidth: true
                text: panel.homeState ? L10n.m.libraryItemCount(panel.homeState.list.count) : ""
                color: AppTheme.mutedText
                font.pixelSize: 12
            }
            ReaderButton {
                objectName: "history-clear"
                kind: "text"
                tone: ReaderTone.Danger
                text: "\u232B  " + L10n.m.libraryClearHistory
                font.pixelSize: 13
                onClicked: clearDialog.open()
            }
        }
        ListView {
            id: list
            objectName: "history-list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: panel.model
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: Rectangle {
                id: row
                required property int index
                required property string name
                required property string logo
                required property string kind
                required property string itemKey
                required property string subtitle
                required property double progress
                required property bool isCurrent
                required property bool detached
                objectName: "history-" + itemKey
                width: ListView.view.width
                height: 68
                color: isCurrent ? "#1F2457" : (hover.hovered ? "#141838" : "transparent")
                opacity: detached ? 0.7 : 1
                Rectangle { visible: row.isCurrent; width: 3; height: parent.height; color: AppTheme.pink }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 8
                    spacing: 12
                    PosterImage {
                        id: historyPoster
                        Layout.preferredWidth: 44
                        Layout.preferredHeight: 52
                        url: row.logo
                        icon: row.kind === "live" ? historyPoster.tvIcon : historyPoster.filmIcon
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        OutsideText {
                            Layout.fillWidth: true
                            text: row.name
                            atLayoutStart: true
                            elide: Text.ElideRight
                            color: row.isCurrent ? AppTheme.pink : AppTheme.text
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                        }
                        PlainText {
                            Layout.fillWidth: true
                            text: row.subtitle
                            elide: Text.ElideRight
                            color: AppTheme.mutedText
                            font.pixelSize: 12
                        }
                    }
                    Text {
                        visible: row.detached
                        text: "\u2750"
                        color: "#7C6CFF"
                        font.pixelSize: 18
                    }
                    ToolButton {
                        objectName: "history-remove-" + row.itemKey
                        visible: !row.detached
                        text: "\u2715"
                        font.pixelSize: 14
                        implicitWidth: 34
                        implicitHeight: 34
                        palette.buttonText: AppTheme.mutedText
                        GuardedToolTip {
                            text: L10n.m.libraryRemoveFromHistory
                        }
                        background: Item {}
                        onClicked: panel.homeState.removeHistoryRow(row.index)
                    }
                }
                RowProgressStrip { fraction: row.progress }
                HoverHandler { id: hover }
                TapHandler {
                    enabled: !row.detached
                    onTapped: panel.homeState.activateRow(row.index)
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// What the current item is: for a live channel its logo, name, group, star,
// the programme on now (picture, time line, progress, description) and the
// next one; for a film or an episode the film and series details (VodInfo).
// The lines themselves come from the home (HomeGuideLines); names, titles
// and descriptions from outside keep their own direction (OutsideText).
Item {
    id: info
    objectName: "channel-info"
    required property HomePlaybackState homeState
    required property AppController app
    required property MediaInfoController mediaInfo
    readonly property var current: homeState ? homeState.current : ({})
    readonly property var guide: homeState ? homeState.currentGuide : ({})
    readonly property bool live: homeState !== null && homeState.hasCurrent && current.kind === "live"
    readonly property bool detached: homeState !== null && homeState.hasCurrent && homeState.currentDetached

    PlainText {
        anchors.centerIn: parent
        width: parent.width
        visible: info.homeState === null || !info.homeState.hasCurrent
        text: L10n.m.homePickChannel
        color: AppTheme.mutedText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    VodInfo {
        anchors.fill: parent
        visible: info.homeState !== null && info.homeState.hasCurrent && !info.live
        homeState: info.homeState
        mediaInfo: info.mediaInfo
    }

    Flickable {
        anchors.fill: parent
        visible: info.live
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 8
            DetachedBadge {
                visible: info.detached
                Layout.bottomMargin: 4
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                NetImage {
                    objectName: "info-logo"
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: 56
                    Layout.preferredHeight: 56
                    url: info.guide.logo !== undefined ? info.guide.logo : ""
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    OutsideText {
                        objectName: "info-name"
                        Layout.fillWidth: true
                        text: info.current.name !== undefined ? info.current.name : ""
                        color: AppTheme.text
                        font.pixelSize: 22
                        font.weight: Font.ExtraBold
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                    }
                    OutsideText {
                        objectName: "info-group"
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: info.current.group !== undefined ? info.current.group : ""
                        color: AppTheme.mutedText
                        elide: Text.ElideRight
                    }
                }
                FavoriteButton {
                    objectName: "info-favorite"
                    Layout.alignment: Qt.AlignTop
                    size: 28
                    isFavorite: info.homeState !== null && info.homeState.currentFavorite
                    onClicked: info.homeState.toggleCurrentFavorite()
                }
            }
            PlainText {
                text: L10n.m.homeProgrammeHeading
                color: AppTheme.pink
                font.pixelSize: 12
                font.weight: Font.ExtraBold
            }
            PlainText {
                objectName: "info-guide-message"
                Layout.fillWidth: true
                visible: !info.guide.hasNow
                wrapMode: Text.Wrap
                color: AppTheme.mutedText
                text: info.guide.message !== undefined ? info.guide.message : ""
            }
            RowLayout {
                Layout.fillWidth: true
                visible: info.guide.hasNow === true
                spacing: 10
                NetImage {
                    objectName: "current-programme-image"
                    Layout.alignment: Qt.AlignTop
                    visible: url !== ""
                    Layout.preferredWidth: 64
                    Layout.preferredHeight: 64
                    decodeWidth: 128
                    cover: info.guide.nowImageCovers === true
                    glyph: ""
                    url: info.guide.nowImage !== undefined ? info.guide.nowImage : ""
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 3
                    OutsideText {
                        objectName: "current-programme"
                        Layout.fillWidth: true
                        text: info.guide.nowTitle !== undefined ? info.guide.nowTitle : ""
                        color: AppTheme.text
                        font.pixelSize: 16
                        font.weight: Font.Bold
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    PlainText {
                        objectName: "current-programme-time"
                        Layout.fillWidth: true
                        text: info.guide.nowTime !== undefined ? info.guide.nowTime : ""
                        color: AppTheme.mutedText
                        font.pixelSize: 12
                        elide: Text.ElideRight
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 4
                        radius: 2
                        color: AppTheme.surface
                        visible: info.guide.progress !== undefined && info.guide.progress >= 0
                        Rectangle {
                            height: parent.height
                            radius: 2
                            width: parent.width * Math.max(0, info.guide.progress !== undefined ? info.guide.progress : 0)
                            color: AppTheme.pink
                        }
                    }
                }
            }
            PlainText {
                objectName: "estimated-note"
                Layout.fillWidth: true
                visible: info.guide.hasNow === true && text !== ""
                text: info.guide.nowNote !== undefined ? info.guide.nowNote : ""
                color: AppTheme.mutedText
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
            OutsideText {
                objectName: "current-description"
                Layout.fillWidth: true
                Layout.topMargin: -4
                visible: info.guide.hasNow === true && text !== ""
                text: info.guide.nowDescription !== undefined ? info.guide.nowDescription : ""
                color: AppTheme.mutedText
                font.pixelSize: 13
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 2
                visible: info.guide.hasNext === true
                spacing: 2
                PlainText {
                    objectName: "next-heading"
                    text: info.guide.nextHeading !== undefined ? info.guide.nextHeading : ""
                    color: AppTheme.mutedText
                    font.pixelSize: 12
                    font.weight: Font.Bold
                }
                OutsideText {
                    objectName: "next-programme"
                    Layout.fillWidth: true
                    text: info.guide.nextTitle !== undefined ? info.guide.nextTitle : ""
                    color: AppTheme.text
                    elide: Text.ElideRight
                }
            }
            Item { Layout.fillHeight: true }
        }
    }
}

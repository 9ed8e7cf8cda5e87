import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero

// What the current item is: for a live channel its logo, name, group, star,
// the programme on now (with its picture and progress) and the next one;
// for a film or an episode the film and series details (VodInfo).
Item {
    id: info
    objectName: "channel-info"
    required property HomePlaybackState homeState
    required property AppController app
    required property MediaInfoController mediaInfo
    readonly property var current: homeState ? homeState.current : ({})
    readonly property var guide: homeState ? homeState.currentGuide : ({})
    readonly property bool live: homeState !== null && homeState.hasCurrent && current.kind === "live"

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

    ColumnLayout {
        anchors.fill: parent
        visible: info.live
        spacing: 8
        PlainText {
            visible: info.homeState !== null && info.homeState.currentDetached
            text: "\u2750 " + L10n.m.libraryInOtherWindow
            color: "#7C6CFF"
            font.weight: Font.Bold
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            NetImage {
                Layout.preferredWidth: 56
                Layout.preferredHeight: 56
                url: info.guide.logo !== undefined ? info.guide.logo : ""
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                PlainText {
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
                PlainText {
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: info.current.group !== undefined ? info.current.group : ""
                    color: AppTheme.mutedText
                    elide: Text.ElideRight
                }
            }
            ToolButton {
                objectName: "info-favorite"
                text: info.homeState && info.homeState.currentFavorite ? "\u2605" : "\u2606"
                font.pixelSize: 22
                palette.buttonText: info.homeState && info.homeState.currentFavorite ? "#F6C85F" : AppTheme.mutedText
                GuardedToolTip {
                    text: info.homeState && info.homeState.currentFavorite ? L10n.m.favoritesRemove : L10n.m.favoritesAdd
                }
                background: Item {}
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
            text: !info.app ? "" : info.app.epgPhase === AppController.EpgLoading ? L10n.m.guideLoading
                  : info.app.epgPhase === AppController.EpgReady ? (info.app.epgDerived ? L10n.m.guideChannelNoSchedule : L10n.m.guideNoChannelInfo)
                  : L10n.m.guideListHasNoGuide
        }
        RowLayout {
            Layout.fillWidth: true
            visible: info.guide.hasNow
            spacing: 10
            NetImage {
                objectName: "current-programme-image"
                visible: info.guide.nowImage !== undefined && info.guide.nowImage !== ""
                Layout.preferredWidth: 64
                Layout.preferredHeight: 64
                decodeWidth: 128
                cover: true
                url: info.guide.nowImage !== undefined ? info.guide.nowImage : ""
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                PlainText {
                    objectName: "info-now-title"
                    Layout.fillWidth: true
                    text: info.guide.nowTitle !== undefined ? info.guide.nowTitle : ""
                    color: AppTheme.text
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                }
                PlainText {
                    text: info.guide.nowTime !== undefined ? info.guide.nowTime : ""
                    color: AppTheme.mutedText
                    font.pixelSize: 12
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
                PlainText {
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: info.guide.nowDescription !== undefined ? info.guide.nowDescription : ""
                    color: AppTheme.withAlpha(AppTheme.text, 0.85)
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
            }
        }
        PlainText {
            objectName: "info-next"
            Layout.fillWidth: true
            visible: info.guide.hasNext
            text: info.guide.hasNext ? info.guide.nextTime + "  " + info.guide.nextTitle : ""
            color: AppTheme.mutedText
            font.pixelSize: 13
            elide: Text.ElideRight
        }
        Item { Layout.fillHeight: true }
    }
}

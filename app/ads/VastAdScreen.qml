import QtQuick
import QtQuick.Controls
import Tavero.Ads
import Tavero.L10n
import Tavero.Player

// The full-screen ad page: the ad's picture letterboxed on black, the "Ad"
// badge and, for a skippable ad, the skip button. It takes every key, so the
// back key cannot leave it; only the skip button (once enabled) ends it early.
FocusScope {
    id: screen
    objectName: "ad-screen"
    property VastAdSession session: null
    anchors.fill: parent
    z: 10000
    focus: true
    Component.onCompleted: forceActiveFocus()

    // Tab included: the keys never move to what lies under the ad.
    Keys.onPressed: event => {
        if (skipButton.visible && skipButton.enabled
                && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space))
            screen.session.skip()
        event.accepted = true
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
        // Pointer input never reaches what lies below.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: wheel => wheel.accepted = true
        }
    }

    MpvVideoItem {
        id: picture
        objectName: "ad-video"
        output: screen.session ? screen.session.output : null
        fit: PlayerController.Original
        readonly property size box: pictureBox(fit, screen.width, screen.height)
        width: box.width
        height: box.height
        anchors.centerIn: parent
        visible: output !== null
    }

    Rectangle {
        objectName: "ad-badge"
        x: 24
        y: 20
        width: badgeText.implicitWidth + 24
        height: badgeText.implicitHeight + 12
        radius: 8
        color: Qt.rgba(0, 0, 0, 0.6)
        Text {
            id: badgeText
            objectName: "ad-badge-text"
            anchors.centerIn: parent
            color: "white"
            font.bold: true
            font.pixelSize: 16
            text: !screen.session ? ""
                : screen.session.hasSkip ? L10n.m.adBadge
                : L10n.m.adBadge + " · " + screen.session.remainingSeconds + " s"
        }
    }

    Button {
        id: skipButton
        objectName: "ad-skip"
        visible: screen.session !== null && screen.session.hasSkip
        enabled: visible && screen.session.canSkip
        focus: visible
        activeFocusOnTab: false
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 24
        anchors.bottomMargin: 28
        text: !screen.session ? ""
            : enabled ? L10n.m.adSkip : L10n.m.adSkipIn(screen.session.skipInSeconds)
        onClicked: screen.session.skip()
        contentItem: Text {
            text: skipButton.text
            color: skipButton.enabled ? "white" : Qt.rgba(1, 1, 1, 0.7)
            font.bold: true
            font.pixelSize: 16
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitWidth: 120
            implicitHeight: 44
            radius: 22
            color: skipButton.enabled ? "#FF5FC8" : Qt.rgba(0, 0, 0, 0.6)
        }
    }
}

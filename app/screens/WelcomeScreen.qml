import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavero
import Tavero.Tv

// First screen of a fresh installation: brand, title, three points and the
// add-source form in a card. Two columns from 880 px wide, one below.
Rectangle {
    id: screen
    objectName: "welcome-screen"
    // Where the form saves a source; null keeps the form from saving.
    required property AppController controller
    property bool television: false
    // The account controller, null in a build without accounts.
    property QtObject account: null
    // Asks the root view for the settings dialog on the first section it
    // offers.
    signal settingsRequested()
    readonly property bool wide: width >= 880
    color: AppTheme.ground

    // Made on first use: the first frame of a start does not wait for it.
    Loader {
        id: languageDialog
        active: false
        sourceComponent: LanguageDialog { tvMode: screen.television }
        function open() {
            active = true
            item.open()
        }
    }
    // On the desktop the form is the one thing to do here: typing starts in
    // its first field. (On TV the focus navigation decides; a screen
    // disabled under a page that blocks the window takes no focus from it.)
    Component.onCompleted: if (!screen.television && screen.enabled) addSourceForm.focusFirstField()

    // TV: the intro on the start half, the setup card on the other, each laid
    // out at its half's width and scaled down (never up) to fit; nothing
    // scrolls.
    Loader {
        id: tvLayout
        objectName: "welcome-tv-layout"
        anchors.fill: parent
        anchors.margins: 32
        active: screen.television
        visible: active
        sourceComponent: RowLayout {
            spacing: 40
            Item {
                id: introHalf
                objectName: "welcome-tv-intro"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                TvFit {
                    id: introFit
                    width: parent.width
                    height: parent.height
                    y: Math.max(0, (parent.height - implicitHeight) / 2)
                    alignment: Qt.AlignLeft
                    ColumnLayout {
                        spacing: 0
                        BrandMark { objectName: "welcome-brand"; size: 40 }
                        PlainText {
                            Layout.topMargin: 16
                            Layout.fillWidth: true
                            text: L10n.m.welcomeTitle
                            color: AppTheme.text
                            font.pixelSize: 32
                            font.weight: Font.Bold
                            wrapMode: Text.Wrap
                        }
                        PlainText {
                            Layout.topMargin: 8
                            Layout.bottomMargin: 16
                            Layout.fillWidth: true
                            text: L10n.m.welcomeSubtitle
                            color: AppTheme.mutedText
                            font.pixelSize: 16
                            wrapMode: Text.Wrap
                        }
                        Repeater {
                            model: [["\u2713", L10n.m.welcomePointNoChannels],
                                    ["\u2630", L10n.m.welcomePointCompatible],
                                    ["\u25C8", L10n.m.welcomePointPrivacy]]
                            delegate: RowLayout {
                                required property var modelData
                                Layout.fillWidth: true
                                Layout.bottomMargin: 6
                                spacing: 12
                                Text {
                                    Layout.alignment: Qt.AlignTop
                                    Layout.preferredWidth: 20
                                    text: modelData[0]
                                    color: AppTheme.pink
                                    font.pixelSize: 18
                                }
                                PlainText {
                                    Layout.fillWidth: true
                                    text: modelData[1]
                                    color: AppTheme.text
                                    font.pixelSize: 15
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                        PlainText {
                            objectName: "welcome-device-id"
                            Layout.topMargin: 6
                            Layout.fillWidth: true
                            visible: screen.controller !== null && screen.controller.deviceId !== ""
                            text: L10n.m.deviceIdLabel + ": " + (screen.controller ? screen.controller.deviceId : "")
                            color: AppTheme.mutedText
                            font.pixelSize: 12
                            elide: Text.ElideRight
                        }
                        Row {
                            Layout.topMargin: 12
                            spacing: 8
                            ToolButton {
                                id: tvLanguageButton
                                objectName: "welcome-language"
                                height: 40
                                onClicked: languageDialog.open()
                                contentItem: PlainText {
                                    text: "\u2637  " + L10n.autonym(L10n.language)
                                    color: AppTheme.text
                                    font.pixelSize: 14
                                    verticalAlignment: Text.AlignVCenter
                                }
                                background: Rectangle {
                                    radius: 10
                                    color: tvLanguageButton.visualFocus ? AppTheme.focusColor : "transparent"
                                    border.color: AppTheme.outline
                                }
                            }
                            ToolButton {
                                objectName: "welcome-settings"
                                width: 40
                                height: 40
                                text: "\u2699"
                                font.pixelSize: 20
                                enabled: false
                                palette.buttonText: AppTheme.mutedText
                                background: Item {}
                            }
                        }
                    }
                }
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                TvFit {
                    width: parent.width
                    height: parent.height
                    y: Math.max(0, (parent.height - implicitHeight) / 2)
                    alignment: Qt.AlignHCenter
                    Rectangle {
                        objectName: "welcome-setup-card"
                        implicitHeight: tvSetup.implicitHeight + 48
                        radius: AppTheme.cardRadius
                        color: AppTheme.surface
                        border.color: AppTheme.outline
                        ColumnLayout {
                            id: tvSetup
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.margins: 24
                            spacing: 0
                            PlainText {
                                Layout.fillWidth: true
                                text: L10n.m.welcomeSetupTitle
                                color: AppTheme.text
                                font.pixelSize: 22
                                font.weight: Font.Bold
                                wrapMode: Text.Wrap
                            }
                            PlainText {
                                Layout.topMargin: 4
                                Layout.bottomMargin: 16
                                Layout.fillWidth: true
                                text: L10n.m.welcomeSetupSubtitle
                                color: AppTheme.mutedText
                                wrapMode: Text.Wrap
                            }
                            AddSourceForm {
                                Layout.fillWidth: true
                                controller: screen.controller
                                television: true
                            }
                            // Typing the playlist on the phone instead (only
                            // when TV lists are available).
                            TvListsPhoneButton {
                                Layout.topMargin: 16
                                controller: screen.controller
                            }
                        }
                    }
                }
            }
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        // The desktop layout; on TV the layout above replaces it.
        visible: !screen.television
        enabled: visible
        contentWidth: width
        contentHeight: Math.max(height, grid.implicitHeight + 96)
        clip: true
        ScrollBar.vertical: ScrollBar {}

        GridLayout {
            id: grid
            width: Math.min(1080, flick.width - 48)
            x: (flick.width - width) / 2
            y: Math.max(48, (flick.contentHeight - implicitHeight) / 2)
            columns: screen.wide ? 2 : 1
            columnSpacing: 40
            rowSpacing: 24

            ColumnLayout {
                Layout.row: 0
                Layout.column: 0
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                spacing: 0
                BrandMark { objectName: "welcome-brand"; size: 48 }
                PlainText {
                    Layout.topMargin: 24
                    Layout.fillWidth: true
                    text: L10n.m.welcomeTitle
                    color: AppTheme.text
                    font.pixelSize: 32
                    font.weight: Font.Bold
                    wrapMode: Text.Wrap
                }
                PlainText {
                    Layout.topMargin: 8
                    Layout.bottomMargin: 20
                    Layout.fillWidth: true
                    text: L10n.m.welcomeSubtitle
                    color: AppTheme.mutedText
                    font.pixelSize: 16
                    wrapMode: Text.Wrap
                }
                Repeater {
                    model: [["\u2713", L10n.m.welcomePointNoChannels],
                            ["\u2630", L10n.m.welcomePointCompatible],
                            ["\u25C8", L10n.m.welcomePointPrivacy]]
                    delegate: RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.bottomMargin: screen.television ? 6 : 10
                        spacing: 12
                        Text {
                            Layout.alignment: Qt.AlignTop
                            Layout.preferredWidth: 20
                            text: modelData[0]
                            color: AppTheme.pink
                            font.pixelSize: 18
                        }
                        PlainText {
                            Layout.fillWidth: true
                            text: modelData[1]
                            color: AppTheme.text
                            font.pixelSize: 15
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }

            Rectangle {
                id: setupCard
                Layout.row: screen.wide ? 0 : 1
                Layout.column: screen.wide ? 1 : 0
                Layout.rowSpan: screen.wide ? 2 : 1
                objectName: "welcome-setup-card"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: setup.implicitHeight + 48
                radius: AppTheme.cardRadius
                color: AppTheme.surface
                border.color: AppTheme.outline
                ColumnLayout {
                    id: setup
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.margins: 24
                    spacing: 0
                    PlainText {
                        Layout.fillWidth: true
                        text: L10n.m.welcomeSetupTitle
                        color: AppTheme.text
                        font.pixelSize: 22
                        font.weight: Font.Bold
                        wrapMode: Text.Wrap
                    }
                    PlainText {
                        Layout.topMargin: screen.television ? 4 : 6
                        Layout.bottomMargin: 16
                        Layout.fillWidth: true
                        text: L10n.m.welcomeSetupSubtitle
                        color: AppTheme.mutedText
                        wrapMode: Text.Wrap
                    }
                    AddSourceForm {
                        id: addSourceForm
                        Layout.fillWidth: true
                        controller: screen.controller
                        television: screen.television
                    }
                }
            }

            // Extras: this device's ID for support.
            DeviceIdCard {
                objectName: "welcome-device-id-card"
                Layout.row: screen.wide ? 1 : 2
                Layout.column: 0
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                deviceId: screen.controller ? screen.controller.deviceId : ""
                stable: screen.controller ? screen.controller.deviceIdIsStable : true
                caption: L10n.m.welcomeDeviceIdCaption
            }
        }

        // Who is signed in, at the start of the first line (opposite the
        // corner row); nothing while signed out.
        AccountSessionStrip {
            anchors { top: parent.top; left: parent.left; margins: 8 }
            width: Math.min(implicitWidth, 380, parent.width - 200)
            account: screen.account
        }

        // The corner row at the end of the first line (top right, or top
        // left when mirrored): the language, then the settings.
        Row {
            objectName: "welcome-corner"
            anchors { top: parent.top; right: parent.right; margins: 8 }
            spacing: 4
            ToolButton {
                id: languageButton
                objectName: "welcome-language"
                height: 40
                onClicked: languageDialog.open()
                contentItem: PlainText {
                    text: "\u2637  " + L10n.autonym(L10n.language)
                    color: AppTheme.text
                    font.pixelSize: 14
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 10
                    color: languageButton.hovered ? AppTheme.raisedSurface : "transparent"
                    border.color: AppTheme.outline
                }
            }
            ToolButton {
                id: settingsButton
                objectName: "welcome-settings"
                width: 40
                height: 40
                text: "\u2699"
                font.pixelSize: 20
                palette.buttonText: AppTheme.text
                background: Rectangle { radius: 10; color: settingsButton.hovered ? AppTheme.raisedSurface : "transparent" }
                GuardedToolTip { text: L10n.m.homeSettingsTooltip }
                onClicked: screen.settingsRequested()
            }
        }
    }
}

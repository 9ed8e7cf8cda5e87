import QtQuick
import QtQuick.Controls
import Tavero

ApplicationWindow {
    id: root
    objectName: "root-window"
    // Start-up hands its decisions (lite, TV flag, store notice) in here.
    property QtObject shell: null
    // The application controller, once start-up builds one; the router shows
    // the welcome screen while it has no source.
    property QtObject controller: null
    // The personal library, parental control and film and series details,
    // for the home route.
    property QtObject library: null
    property QtObject parental: null
    property QtObject mediaInfo: null
    // The minimum-version gate's state.
    property QtObject forcedUpdate: null
    title: "Tavero.TV"
    width: 1280
    height: 720
    visible: true
    color: AppTheme.ground

    TaveroTvApp {
        anchors.fill: parent
        shell: root.shell
        controller: root.controller
        library: root.library
        parental: root.parental
        mediaInfo: root.mediaInfo
        forcedUpdate: root.forcedUpdate
    }
}

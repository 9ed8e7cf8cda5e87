import QtQuick
import QtQuick.Controls
import Tavero

ApplicationWindow {
    id: root
    objectName: "root-window"
    // Start-up hands in everything below as initial properties; a missing
    // one fails the load instead of showing a window without it. Null stands
    // for a run without that object.
    // Start-up's decisions (lite, TV flag, store notice).
    required property ShellContext shell
    // The application controller; the router shows the welcome screen while
    // it has no source.
    required property AppController controller
    // The personal library, parental control and film and series details,
    // for the home route.
    required property LibraryController library
    required property ParentalController parental
    required property MediaInfoController mediaInfo
    // The minimum-version gate's state.
    required property ForcedUpdateController forcedUpdate
    // The download queue (null in a run without one).
    property DownloadController downloads: null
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
        downloads: root.downloads
    }
}

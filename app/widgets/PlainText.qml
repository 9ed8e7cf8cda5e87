import QtQuick

// Text that never reads markup. Names from playlists, panels, servers and
// phones (channels, groups, devices, lists) and every message that carries
// one are shown exactly as written: "<b>x</b>" stays those eight characters
// and an "<img>" is never loaded.
Text {
    textFormat: Text.PlainText
}

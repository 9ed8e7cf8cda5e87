import QtQuick

// Text that never reads markup. Names from playlists, panels, servers and
// phones (channels, groups, devices, lists) and every message that carries
// one are shown exactly as written: "<b>x</b>" stays those eight characters
// and an "<img>" is never loaded.
// Lines start where the interface's lines start: at the left, or at the
// right when the layout is mirrored for a right-to-left language, whatever
// the script of the text itself (a Latin name in an Arabic view included).
// Views that centre or end-align a text set their own alignment.
Text {
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignLeft
}

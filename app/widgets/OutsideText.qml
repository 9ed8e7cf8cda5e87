import QtQuick
import Tavero

// A text from outside the application: a channel, group or category name, a
// title, a plot or a cast from a server. It is written in its own script,
// whatever the interface's language, so its lines start at its own start
// edge (by its first strong character): a Latin name in the mirrored Arabic
// view starts at the left and keeps "XXX | ADULTS 18+" in order, an Arabic
// name in an English view starts at the right. A text with no letters
// starts where the interface's lines start. Our own messages use PlainText.
//
// A name in a row beside its logo or icon (`atLayoutStart`) belongs next to
// that logo instead: it sits at the start of the interface's lines (the
// right in Arabic), while its letters keep their own order, so a Latin name
// in an Arabic row stays beside its logo rather than across the row.
PlainText {
    property bool atLayoutStart: false
    horizontalAlignment: atLayoutStart ? Text.AlignLeft : TextDirection.alignment(text, LayoutMirroring.enabled)
}

import QtQuick
import Tavero

// A text from outside the application: a channel, group or category name, a
// title, a plot or a cast from a server. It is written in its own script,
// whatever the interface's language, so its lines start at its own start
// edge (by its first strong character): a Latin name in the mirrored Arabic
// view starts at the left and keeps "XXX | ADULTS 18+" in order, an Arabic
// name in an English view starts at the right. A text with no letters
// starts where the interface's lines start. Our own messages use PlainText.
PlainText {
    horizontalAlignment: TextDirection.alignment(text, LayoutMirroring.enabled)
}

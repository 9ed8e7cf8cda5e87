#pragma once
// The direction a text from outside (a channel name, a title, a category, a
// plot from a server) is written in, decided by its own first strong
// character as the Unicode bidirectional algorithm does for a paragraph.
// The interface's direction (mirrored for Arabic) says where our own
// messages start; a name keeps the direction of its own script, so
// "XXX | ADULTS 18+" in an Arabic view still reads left to right and starts
// at the left, and an Arabic name in an English view starts at the right.

#include <QString>
#include <QStringView>
#include <Qt>

namespace tavero {

enum class WritingDirection {
  neutral,      ///< no strong character (empty, digits, punctuation)
  leftToRight,  ///< first strong character is L (Latin, Cyrillic, Greek, ...)
  rightToLeft,  ///< first strong character is R or AL (Hebrew, Arabic, ...)
};

/// The class of the first strong character (L, R or AL) of the text, looking
/// past neutral and weak characters and skipping whatever an isolate
/// (U+2066..U+2068 up to its U+2069) encloses, which does not count for the
/// paragraph. Unpaired surrogates count as neutral.
[[nodiscard]] WritingDirection firstStrongDirection(QStringView text) noexcept;

/// The horizontalAlignment to give a Qt Quick Text that shows `text` so that
/// its lines start at the text's own start edge: the left for a
/// left-to-right text, the right for a right-to-left one, and the start of
/// the interface's lines for a neutral one. A Text mirrors an explicit
/// alignment when its layout is mirrored, so in a mirrored layout the
/// answer is the opposite of the edge wanted.
[[nodiscard]] Qt::AlignmentFlag ownTextAlignment(QStringView text, bool mirrored) noexcept;

/// The text between U+2068 FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL
/// ISOLATE: inserted into a message of another direction it keeps its own
/// direction and does not reorder the words around it. Empty stays empty.
[[nodiscard]] QString isolateText(const QString& text);

}  // namespace tavero

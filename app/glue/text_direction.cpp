/*
 * Scans text for its first strong character outside isolates and turns that into an alignment;
 * isolateText() wraps text for insertion into a message.
 */
#include "glue/text_direction.h"

namespace tavero {

namespace {

constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;

}  // namespace

WritingDirection firstStrongDirection(QStringView text) noexcept {
  int isolates = 0;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    char32_t cp = text[i].unicode();
    // A valid pair is classified as one code point and its low half skipped; a lone surrogate is
    // looked up as it stands.
    if (QChar::isHighSurrogate(cp) && i + 1 < n && text[i + 1].isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
      ++i;
    }
    switch (QChar::direction(cp)) {
      case QChar::DirLRI:
      case QChar::DirRLI:
      case QChar::DirFSI:
        ++isolates;
        break;
      case QChar::DirPDI:
        // A stray closing mark is ignored. Were the count to fall below zero, no later letter
        // would be seen at level zero.
        if (isolates > 0) --isolates;
        break;
      case QChar::DirL:
        if (isolates == 0) return WritingDirection::leftToRight;
        break;
      case QChar::DirR:
      case QChar::DirAL:
        if (isolates == 0) return WritingDirection::rightToLeft;
        break;
      default:
        break;
    }
  }
  return WritingDirection::neutral;
}

Qt::AlignmentFlag ownTextAlignment(QStringView text, bool mirrored) noexcept {
  switch (firstStrongDirection(text)) {
    case WritingDirection::leftToRight:
      return mirrored ? Qt::AlignRight : Qt::AlignLeft;
    case WritingDirection::rightToLeft:
      return mirrored ? Qt::AlignLeft : Qt::AlignRight;
    case WritingDirection::neutral:
      break;
  }
  // Neutral text gets the left in both layouts; a mirrored Text turns that into the right, where
  // its lines start.
  return Qt::AlignLeft;
}

QString isolateText(const QString& text) {
  if (text.isEmpty()) return text;
  QString out;
  out.reserve(text.size() + 2);
  out += QChar(kFirstStrongIsolate);
  out += text;
  out += QChar(kPopDirectionalIsolate);
  return out;
}

}  // namespace tavero

/*
 * Maps a dialog's tone and display mode to its accent, card fill, first focus and fallback icon by
 * fixed rules that keep no state.
 */
#include "widgets/reader_kit.h"

#include <array>

namespace tavero {

QColor ReaderKit::accent(int tone) {
  // Indexed by tone, so the order must match ReaderTone::Tone; 7 or -1 becomes Brand.
  static const std::array<QRgb, 5> accents = {0xFFFF5FC8, 0xFF7C6CFF, 0xFFF6C85F, 0xFFFF6B7A, 0xFF4ADE9B};
  if (tone < 0 || tone >= static_cast<int>(accents.size())) tone = ReaderTone::Brand;
  return QColor::fromRgba(accents[static_cast<std::size_t>(tone)]);
}

QColor ReaderKit::cardColor(bool solid) { return QColor::fromRgba(solid ? 0xFF141840 : 0xE6141840); }

bool ReaderKit::focusFirstAction(int tone, bool television) {
  return television && (tone == ReaderTone::Warning || tone == ReaderTone::Danger);
}

QString ReaderKit::noticeFallbackIcon(int tone) {
  return tone == ReaderTone::Danger ? QStringLiteral("error") : QStringLiteral("info");
}

}  // namespace tavero

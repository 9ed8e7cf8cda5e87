#pragma once
// Decoding of a downloaded picture (logo, cover) for the network image
// provider, apart from the download so that it can be fuzzed on its own.

#include <QImage>

#include <string_view>

namespace tavero {

/// The picture in bytes, scaled down to at most `width` pixels wide (width
/// <= 0, or above maxWidth: maxWidth), never scaled up. A null image when the
/// bytes are no picture Qt reads, or one that would need more than 256 MiB.
[[nodiscard]] QImage decodeNetImage(std::string_view bytes, int width, int maxWidth);

}  // namespace tavero

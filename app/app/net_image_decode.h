#pragma once
// Decoding of a downloaded picture (logo, cover) for the network image
// provider, apart from the download so that it can be fuzzed on its own.

#include <QImage>

#include <string_view>

namespace tavero {

/// The picture in bytes, scaled down to at most `width` pixels wide (width
/// <= 0, or above maxWidth: maxWidth), never scaled up. A null image when the
/// bytes are no picture Qt reads, one in a format that can take content from
/// elsewhere (SVG: a file of this computer), or one that would need more than
/// 256 MiB.
[[nodiscard]] QImage decodeNetImage(std::string_view bytes, int width, int maxWidth);

/// A poster's shape: image scaled to cover width x height (cropped evenly,
/// never distorted) with its corners rounded to radius, transparent outside.
/// The image itself when a size is not positive or image is null; sides are
/// capped at 1024.
[[nodiscard]] QImage shapePoster(const QImage& image, int width, int height, int radius);

}  // namespace tavero

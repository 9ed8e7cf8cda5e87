#pragma once
// Geometry of the picture fits: the box the picture is drawn in and how the
// picture fills that box.

#include <string>

#include "player/stream_format.h"

namespace tavero {

/// How a picture fills its box.
///   contain: whole picture inside the box, proportions kept
///   cover:   box filled, proportions kept, overflow cropped
///   fill:    picture stretched to the box
enum class PictureScale { contain, cover, fill };

struct VideoSize {
  double width = 0;
  double height = 0;
  bool operator==(const VideoSize&) const = default;
};

struct VideoLayout {
  VideoSize size;
  PictureScale scale = PictureScale::contain;

  bool operator==(const VideoLayout&) const = default;

  /// The layout of a fit in an area. wide (16:9) and standard (4:3) give the
  /// largest box of their ratio that fits, centred by the caller, with fill;
  /// when the area has no usable size (a side of zero or less) they fall back
  /// to the area with contain. Every other fit uses the whole area: zoom with
  /// cover, stretch with fill, original with contain.
  [[nodiscard]] static VideoLayout of(VideoFit fit, VideoSize area);

  /// Debug form, e.g. "VideoLayout(Size(1000.0, 562.5), PictureScale.fill)".
  [[nodiscard]] std::string toString() const;
};

}  // namespace tavero

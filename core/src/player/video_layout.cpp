/*
 * Computes the box and scaling for a picture fit: fits with a fixed ratio get a computed box, the
 * others take the area as it is.
 */
#include "player/video_layout.h"

#include <cstdio>
#include <optional>

namespace tavero {
namespace {

std::optional<double> aspectRatioOf(VideoFit fit) {
  switch (fit) {
    case VideoFit::wide:
      return 16.0 / 9.0;
    case VideoFit::standard:
      return 4.0 / 3.0;
    default:
      return std::nullopt;
  }
}

// A real number the way the debug forms print it: at least one decimal.
std::string realText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.10g", value);
  std::string text = buffer;
  // "%.10g" prints 1000 as "1000", which gets ".0" added. The "e" and "n" in the search keep
  // exponents, "inf" and "nan" unchanged.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

std::string_view scaleName(PictureScale scale) {
  switch (scale) {
    case PictureScale::contain:
      return "contain";
    case PictureScale::cover:
      return "cover";
    case PictureScale::fill:
      return "fill";
  }
  return "contain";
}

}  // namespace

VideoLayout VideoLayout::of(VideoFit fit, VideoSize area) {
  if (const auto ratio = aspectRatioOf(fit); ratio && area.width > 0 && area.height > 0) {
    // Full width is tried first and full height used if that box is too tall. For wide, an area of
    // 1600 x 1000 gives 1600 x 900, while 1600 x 450 would need a height of 900 and so gives 800 x
    // 450.
    VideoSize box{area.width, area.width / *ratio};
    if (area.height < box.height) box = {*ratio * area.height, area.height};
    return {box, PictureScale::fill};
  }
  switch (fit) {
    case VideoFit::zoom:
      return {area, PictureScale::cover};
    case VideoFit::stretch:
      return {area, PictureScale::fill};
    default:
      return {area, PictureScale::contain};
  }
}

std::string VideoLayout::toString() const {
  return "VideoLayout(Size(" + realText(size.width) + ", " + realText(size.height) + "), PictureScale." +
         std::string(scaleName(scale)) + ")";
}

}  // namespace tavero

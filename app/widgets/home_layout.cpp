/*
 * Works out the player pane's height, its video frame's width and whether information fits beside
 * it, by arithmetic on the sizes passed in.
 */
#include "widgets/home_layout.h"

#include <algorithm>

namespace tavero {

namespace {
constexpr double kAspect = 16.0 / 9.0;
}  // namespace

double HomeLayout::paneHeight(double columnWidth, double bodyHeight, bool wide) {
  const double inner = std::max(0.0, columnWidth - 2 * kPaneMargin);
  if (wide) {
    const double frameWidth = std::max(0.0, inner - kPaneSpacing) * 5 / 9;
    const double ideal = frameWidth / kAspect + 2 * kPaneMargin;
    // The floor is applied last and wins over the half-body cap. A 1224 px column gives 394 in a
    // 900 px body, but 300 in a 500 px one.
    return std::max<double>(kWidePaneHeight, std::min(ideal, bodyHeight * 0.5));
  }
  return std::max(0.0, std::min(bodyHeight * 0.45, inner / kAspect + 2 * kPaneMargin));
}

double HomeLayout::paneFrameWidth(double innerWidth, double innerHeight, bool wide) {
  const double byWidth = wide ? std::max(0.0, innerWidth - kPaneSpacing) * 5 / 9 : std::max(0.0, innerWidth);
  return std::min(byWidth, std::max(0.0, innerHeight) * kAspect);
}

bool HomeLayout::paneInfoShown(double innerWidth, double innerHeight, bool wide) {
  if (wide) return true;
  // An inner box of 776 × 200 has a frame of about 356 and leaves 404, enough; at 336 × 200 the
  // frame takes the whole width.
  return innerWidth - paneFrameWidth(innerWidth, innerHeight, false) - kPaneSpacing >= kMinInfoWidth;
}

}  // namespace tavero

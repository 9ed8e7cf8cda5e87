#pragma once
// libmpv's times (seconds as a double) as the engine's Duration; shared by
// the source files of MpvPlaybackEngine.

#include <cmath>

#include "player/playback_engine.h"

namespace tavero {

/// Whole microseconds, rounded to nearest; a value that is not finite is
/// zero.
inline Duration secondsToDuration(double seconds) {
  if (!std::isfinite(seconds)) return Duration::zero();
  return Duration(static_cast<Duration::rep>(std::llround(seconds * 1e6)));
}

}  // namespace tavero

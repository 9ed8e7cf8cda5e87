#pragma once

#include <chrono>
#include <string>

namespace tavero {

/// The one text form of a playback time or duration: whole seconds, truncated
/// toward zero, negatives as zero; "m:ss" below one hour ("0:59", "59:59"),
/// "h:mm:ss" from one hour on ("1:00:00", "10:00:05").
[[nodiscard]] std::string formatPlaybackTime(std::chrono::microseconds time);

}  // namespace tavero

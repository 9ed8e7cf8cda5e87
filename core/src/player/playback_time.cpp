/*
 * Splits a time into hours, minutes and seconds and prints hours only when there are some; 3725 s
 * becomes "1:02:05".
 */
#include "player/playback_time.h"

#include <cstdio>

namespace tavero {

std::string formatPlaybackTime(std::chrono::microseconds time) {
  long long s = std::chrono::duration_cast<std::chrono::seconds>(time).count();
  if (s < 0) s = 0;
  const long long h = s / 3600;
  const long long m = (s % 3600) / 60;
  const long long x = s % 60;
  char buffer[48];
  if (h == 0) {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", m, x);
  } else {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", h, m, x);
  }
  return buffer;
}

}  // namespace tavero

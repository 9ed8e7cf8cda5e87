/*
 * Maps a buffering level to concrete settings and moves that level up or down as playback suffers
 * or recovers. Raises, long stalls and decay share lastRaise_: a raise request stamps it even when
 * the level cannot move, and tick counts its 180 s from that stamp. cap_ bounds raises after a
 * long stall and returns to kMaxLevel only when tick finds or brings the level at 0.
 */
#include "player/buffer_plan.h"

#include <algorithm>
#include <cstdio>

namespace tavero {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Seconds as a real number with at least one decimal: 1000 ms "1.0",
// 3500 ms "3.5", 1250 ms "1.25".
std::string secondsText(milliseconds value) {
  const long long ms = value.count();
  const long long whole = ms / 1000;
  long long fraction = ms % 1000;
  // The remainder keeps the sign of ms, so -500 ms gives whole 0 and fraction -500; the sign is
  // dropped here and put back in the format below, giving "-0.5".
  if (fraction < 0) fraction = -fraction;
  char buffer[48];
  if (fraction == 0) {
    std::snprintf(buffer, sizeof buffer, "%lld.0", whole);
  } else {
    std::snprintf(buffer, sizeof buffer, "%s%lld.%03lld", (ms < 0 && whole == 0) ? "-" : "", whole, fraction);
    std::string text = buffer;
    while (text.back() == '0') text.pop_back();
    return text;
  }
  return buffer;
}

}  // namespace

BufferPlan BufferPlan::over(const BufferPlan& startValues) const {
  BufferPlan full = *this;
  if (!full.readAhead) full.readAhead = startValues.readAhead;
  if (!full.maxBytes) full.maxBytes = startValues.maxBytes;
  return full;
}

std::string BufferPlan::toString() const {
  std::string text = "BufferPlan(espera " + secondsText(wait) + " s";
  if (fillAtStart) text += ", llenar al empezar";
  if (readAhead) {
    text += ", adelanto " + std::to_string(std::chrono::duration_cast<seconds>(*readAhead).count()) + " s";
  }
  if (maxBytes) text += ", " + std::to_string(*maxBytes / kMebibyte) + " MiB";
  text += ")";
  return text;
}

BufferPlan BufferTuner::planFor(bool live, int level) {
  level = std::clamp(level, 0, kMaxLevel);
  struct Row {
    int liveWaitMs;
    bool liveFill;
    int filmWaitMs;
    bool filmFill;
    int filmReadAheadS;  // 0: none
    int filmMiB;         // 0: none
  };
  static constexpr Row kRows[] = {
      {1000, false, 1000, false, 0, 0}, {2000, false, 2000, true, 30, 48},  {3500, true, 4000, true, 60, 64},
      {5000, true, 6000, true, 90, 96}, {7000, true, 8000, true, 120, 128},
  };
  // The rows are indexed by level, so raising kMaxLevel needs another row.
  const Row& row = kRows[level];
  BufferPlan plan;
  if (live) {
    plan.wait = milliseconds(row.liveWaitMs);
    plan.fillAtStart = row.liveFill;
    return plan;
  }
  plan.wait = milliseconds(row.filmWaitMs);
  plan.fillAtStart = row.filmFill;
  if (row.filmReadAheadS > 0) plan.readAhead = seconds(row.filmReadAheadS);
  if (row.filmMiB > 0) plan.maxBytes = std::int64_t{row.filmMiB} * kMebibyte;
  return plan;
}

bool BufferTuner::_raise(SteadyTime now, int step) {
  // Trouble repeated within 30 s counts one step more: an interruption at level 0 gives 1, and a
  // reconnect 10 s later adds 3 and reaches 4.
  if (lastRaise_ && now - *lastRaise_ < seconds(30)) step += 1;
  lastRaise_ = now;
  const int next = std::clamp(level_ + step, 0, std::min(cap_, kMaxLevel));
  if (next > level_) {
    level_ = next;
    return true;
  }
  return false;
}

bool BufferTuner::onStallEnded(std::chrono::microseconds duration, SteadyTime now) {
  if (duration < seconds(8)) return false;
  // The stamp restarts the 180 s wait, and a raise in the next 30 s gets the extra step.
  lastRaise_ = now;
  cap_ = 2;
  if (level_ > 2) {
    level_ = 2;
    return true;
  }
  return false;
}

bool BufferTuner::tick(SteadyTime now) {
  if (level_ == 0) {
    cap_ = kMaxLevel;
    return false;
  }
  if (lastRaise_ && now - *lastRaise_ >= seconds(180)) {
    level_ -= 1;
    // Moving the stamp makes each further level cost another 180 s, so level 4 needs 720 quiet
    // seconds to reach 0.
    lastRaise_ = now;
    if (level_ == 0) cap_ = kMaxLevel;
    return true;
  }
  return false;
}

}  // namespace tavero

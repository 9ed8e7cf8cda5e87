/*
 * Keeps time-stamped samples and break events in queues, oldest first, and turns them into buffer,
 * speed and signal figures. Entries have to arrive in time order, because trimming works from the
 * front and stops at the first entry young enough. The counting queries prune before they read,
 * while the const ones work on whatever is stored.
 */
#include "player/playback_quality.h"

#include <algorithm>
#include <cmath>

namespace tavero {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

void dropOlderThan(std::deque<SteadyTime>& times, SteadyTime now, seconds age) {
  while (!times.empty() && now - times.front() > age) times.pop_front();
}

}  // namespace

void PlaybackQuality::addBufferAhead(SteadyTime at, Duration ahead) {
  bufferAhead_.push_back({at, ahead});
  // Dropping a block of 200 keeps trimming rare: entry 601 leaves 401, and the next 199 additions
  // remove nothing.
  if (bufferAhead_.size() > 600) bufferAhead_.erase(bufferAhead_.begin(), bufferAhead_.begin() + 200);
}

void PlaybackQuality::addLivePosition(SteadyTime at, Duration position) {
  livePositions_.push_back({at, position});
  while (!livePositions_.empty() && at - livePositions_.front().at > seconds(20)) livePositions_.pop_front();
}

void PlaybackQuality::clearEvents() {
  interruptions_.clear();
  reconnects_.clear();
  longStalls_.clear();
}

void PlaybackQuality::clear() {
  clearEvents();
  bufferAhead_.clear();
  livePositions_.clear();
}

void PlaybackQuality::prune(SteadyTime now) {
  while (!bufferAhead_.empty() && now - bufferAhead_.front().at > seconds(60)) bufferAhead_.pop_front();
  dropOlderThan(interruptions_, now, seconds(60));
  dropOlderThan(reconnects_, now, seconds(120));
  dropOlderThan(longStalls_, now, seconds(60));
}

std::optional<Duration> PlaybackQuality::bufferAhead(SteadyTime now) const {
  if (bufferAhead_.empty()) return std::nullopt;
  const Sample& newest = bufferAhead_.back();
  if (now - newest.at > seconds(3)) return std::nullopt;
  return newest.value;
}

// Checks no ages itself; the peak covers the last 60 s only when prune ran just before, as in
// signalBars.
std::optional<Duration> PlaybackQuality::bufferPeak() const {
  if (bufferAhead_.empty()) return std::nullopt;
  Duration peak = bufferAhead_.front().value;
  for (const Sample& sample : bufferAhead_) peak = std::max(peak, sample.value);
  return peak;
}

int PlaybackQuality::recentInterruptions(SteadyTime now) {
  prune(now);
  return static_cast<int>(interruptions_.size() + reconnects_.size());
}

std::optional<double> PlaybackQuality::playbackRate(SteadyTime now) const {
  if (livePositions_.size() < 2) return std::nullopt;
  const Sample& oldest = livePositions_.front();
  const Sample& newest = livePositions_.back();
  const auto span = newest.at - oldest.at;
  if (span < seconds(6) || now - newest.at > seconds(3)) return std::nullopt;
  // Stream time gained per second of real time: 9 s gained over a 10 s span gives 0.9.
  const double advanced = std::chrono::duration<double>(newest.value - oldest.value).count();
  const double rate = advanced / std::chrono::duration<double>(span).count();
  if (rate > 1.5) return std::nullopt;
  return rate;
}

// Starts from 5 bars and subtracts penalties. Recent breaks weigh more than old ones: an
// interruption costs 2 when 5 s old, 1.5 at 20 s and 1 at 45 s.
int PlaybackQuality::signalBars(SteadyTime now, SignalPhase phase, Duration noProgress) {
  prune(now);
  if (phase == SignalPhase::broken) return 1;
  double penalty = 0;
  for (SteadyTime at : interruptions_) {
    const auto age = now - at;
    penalty += age < seconds(10) ? 2.0 : age < seconds(30) ? 1.5 : 1.0;
  }
  for (SteadyTime at : reconnects_) penalty += now - at < seconds(30) ? 3.0 : 2.0;
  penalty += static_cast<double>(std::min<std::size_t>(longStalls_.size(), 2));
  if (phase == SignalPhase::buffering) {
    if (noProgress >= seconds(6)) {
      penalty += 4;
    } else if (noProgress >= seconds(2)) {
      penalty += 3;
    }
  } else {
    // Judged only outside buffering, where the no-progress time already sets the penalty. A peak
    // under 3 s is too small to compare with; with a 10 s peak, 4 s ahead costs 1 and 1 s costs 2.
    const auto ahead = bufferAhead(now);
    const auto peak = bufferPeak();
    if (ahead && peak && *peak >= seconds(3)) {
      const double ratio = static_cast<double>(duration_cast<milliseconds>(*ahead).count()) /
                           static_cast<double>(duration_cast<milliseconds>(*peak).count());
      if (ratio < 0.2) {
        penalty += 2;
      } else if (ratio < 0.5) {
        penalty += 1;
      }
    }
    if (const auto rate = playbackRate(now)) {
      if (*rate < 0.6) {
        penalty += 3;
      } else if (*rate < 0.85) {
        penalty += 2;
      } else if (*rate < 0.97) {
        penalty += 1;
      }
    }
  }
  // Halves round up here, so a penalty of 1.5 gives 3.5 and shows 4 bars; the clamp keeps heavy
  // penalties at 1.
  const double bars = std::round(5.0 - penalty);
  return static_cast<int>(std::clamp(bars, 1.0, 5.0));
}

}  // namespace tavero

#pragma once
// The quality samples a player records while it plays, and the judgements
// made from them: how much is buffered, how often the stream broke recently,
// and the signal bars (1 to 5) the signal indicator draws.

#include <chrono>
#include <deque>
#include <optional>

#include "player/playback_engine.h"
#include "util/scheduler.h"

namespace tavero {

/// What the signal bars need of the player's phase.
enum class SignalPhase {
  /// Playing, or any phase not listed below.
  other,
  /// Waiting for data; the no-progress time adds its own penalty.
  buffering,
  /// Reconnecting or showing an error: always 1 bar.
  broken,
};

class PlaybackQuality {
 public:
  /// A buffered-ahead value of a playing engine. The list keeps 600 entries
  /// at most: passing that drops the oldest 200.
  void addBufferAhead(SteadyTime at, Duration ahead);
  /// A new position of a playing live stream; drops samples over 20 s old.
  void addLivePosition(SteadyTime at, Duration position);
  void clearBufferAhead() { bufferAhead_.clear(); }
  void clearLivePositions() { livePositions_.clear(); }

  /// A stall passed 2 s (once per stall).
  void addInterruption(SteadyTime at) { interruptions_.push_back(at); }
  /// A reconnect was scheduled.
  void addReconnect(SteadyTime at) { reconnects_.push_back(at); }
  /// A stall of 4 s or more ended.
  void addLongStall(SteadyTime at) { longStalls_.push_back(at); }
  /// Forgets interruptions, reconnects and long stalls.
  void clearEvents();
  /// Forgets everything.
  void clear();

  /// Drops buffered-ahead samples older than 60 s, interruptions and long
  /// stalls older than 60 s, reconnects older than 120 s.
  void prune(SteadyTime now);

  /// The newest buffered-ahead value when it is at most 3 s old.
  [[nodiscard]] std::optional<Duration> bufferAhead(SteadyTime now) const;
  /// The largest buffered-ahead value kept.
  [[nodiscard]] std::optional<Duration> bufferPeak() const;
  /// Interruptions plus reconnects, after pruning.
  [[nodiscard]] int recentInterruptions(SteadyTime now);
  /// How fast a live stream advances, from its position samples: needs a
  /// span of 6 s or more whose newest sample is at most 3 s old; a rate over
  /// 1.5 is no rate.
  [[nodiscard]] std::optional<double> playbackRate(SteadyTime now) const;

  /// 1..5. noProgress is how long a buffering player has made no progress.
  [[nodiscard]] int signalBars(SteadyTime now, SignalPhase phase, Duration noProgress);

  [[nodiscard]] std::size_t bufferAheadSamples() const { return bufferAhead_.size(); }

 private:
  struct Sample {
    SteadyTime at;
    Duration value;
  };

  std::deque<Sample> bufferAhead_;
  std::deque<Sample> livePositions_;
  std::deque<SteadyTime> interruptions_;
  std::deque<SteadyTime> reconnects_;
  std::deque<SteadyTime> longStalls_;
};

}  // namespace tavero

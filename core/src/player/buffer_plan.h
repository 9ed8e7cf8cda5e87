#pragma once
// How much an engine buffers, and the tuner that picks it per host.
//
// A BufferTuner starts with the smallest buffer, grows it when the stream
// stalls or reconnects (faster when trouble repeats within 30 s), shrinks it
// again after 180 s without trouble, and limits it after a long stall.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "util/scheduler.h"

namespace tavero {

/// Buffering settings an engine applies before loading and, when the tuner
/// changes level, while playing. Immutable value.
struct BufferPlan {
  /// How long the engine pauses to refill after running dry
  /// (libmpv "cache-pause-wait").
  std::chrono::milliseconds wait{1000};
  /// Fill the cache before playback starts ("cache-pause-initial").
  bool fillAtStart = false;
  /// How far ahead the engine reads ("cache-secs", "demuxer-readahead-secs");
  /// absent: the engine's start value.
  std::optional<std::chrono::milliseconds> readAhead;
  /// The demuxer's byte limit ("demuxer-max-bytes"); absent: the engine's
  /// start value.
  std::optional<std::int64_t> maxBytes;

  bool operator==(const BufferPlan&) const = default;

  /// The complete settings an engine must hold for this plan: the plan's own
  /// fields, and startValues' fields where the plan leaves one out. Engines
  /// apply every field of the result, so a setting a higher level changed
  /// returns to its start value when the tuner steps back down.
  [[nodiscard]] BufferPlan over(const BufferPlan& startValues) const;

  /// "BufferPlan(espera 4.0 s, llenar al empezar, adelanto 60 s, 64 MiB)":
  /// the wait in seconds with at least one decimal, the read-ahead in whole
  /// seconds and the byte limit in whole MiB, each only when present.
  [[nodiscard]] std::string toString() const;
};

inline constexpr std::int64_t kMebibyte = 1'048'576;

class BufferTuner {
 public:
  static constexpr int kMaxLevel = 4;

  explicit BufferTuner(bool live) : live_(live) {}

  [[nodiscard]] bool live() const { return live_; }
  [[nodiscard]] int level() const { return level_; }
  [[nodiscard]] int cap() const { return cap_; }
  [[nodiscard]] std::optional<SteadyTime> lastRaise() const { return lastRaise_; }

  /// The plan of the current level.
  [[nodiscard]] BufferPlan plan() const { return planFor(live_, level_); }

  /// Plans by level (0..4; other levels are clamped). Live plans never carry
  /// a read-ahead or a byte limit; the film plan of level 0 neither.
  [[nodiscard]] static BufferPlan planFor(bool live, int level);

  /// A stall passed 2 s: raise by 1. Each returns whether the level changed.
  bool onInterruption(SteadyTime now) { return _raise(now, 1); }
  /// A reconnect is scheduled: raise by 2.
  bool onReconnect(SteadyTime now) { return _raise(now, 2); }
  /// A flagged stall ended after duration. One of 8 s or more caps the level
  /// at 2 until the tuner has decayed back to 0.
  bool onStallEnded(std::chrono::microseconds duration, SteadyTime now);
  /// Called every 2 s while playing or buffering: decays one level after
  /// 180 s without a raise.
  bool tick(SteadyTime now);

 private:
  bool _raise(SteadyTime now, int step);

  bool live_;
  int level_ = 0;
  int cap_ = kMaxLevel;
  std::optional<SteadyTime> lastRaise_;
};

}  // namespace tavero

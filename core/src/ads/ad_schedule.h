#pragma once
// When interstitial ads are due: play time counted in 10 s ticks of actual
// playing since the last ad. The first start of a stream is due at once;
// after that an ad is due every 1200 s of play, or 120 s after an ad that
// could not be shown (so a missing ad is tried again soon, not in another
// 20 minutes). Play time is not kept across runs.

#include <chrono>

namespace tavero {

class AdSchedule {
 public:
  static constexpr std::chrono::seconds kTick{10};
  static constexpr std::chrono::seconds kInterval{1200};
  /// Where the count stands after a missed ad: kInterval less 120 s.
  static constexpr std::chrono::seconds kAfterMissed{1080};

  [[nodiscard]] std::chrono::seconds played() const { return played_; }
  /// An ad was tried at least once (shown or missed).
  [[nodiscard]] bool attempted() const { return attempted_; }
  [[nodiscard]] bool dueAtStart() const { return !attempted_ || played_ >= kInterval; }
  [[nodiscard]] bool dueMidRoll() const { return played_ >= kInterval; }

  /// One tick of the player's 10 s ad timer; counts only while playing.
  void tick(bool playing) {
    if (playing) played_ += kTick;
  }
  void recordShown() {
    attempted_ = true;
    played_ = std::chrono::seconds(0);
  }
  void recordMissed() {
    attempted_ = true;
    played_ = kAfterMissed;
  }

 private:
  std::chrono::seconds played_{0};
  bool attempted_ = false;
};

}  // namespace tavero

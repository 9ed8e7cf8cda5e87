#pragma once
// The tracking rules of one ad on screen, apart from any player or view:
// which VAST events to report as the ad plays, once each and in order, what
// the badge and the skip button show, and the single outcome (true: played
// to its end or skipped; false: failed or took too long).
//
// The screen feeds it the player's position, duration, end-of-file and
// error reports and the safety timer, and closes when onFinished is called.

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "ads/vast.h"

namespace tavero {

class VastAdTracker {
 public:
  using Ping = std::function<void(const std::string& url)>;
  using Finished = std::function<void(bool shown)>;

  /// How long an ad may hold the screen: its VAST duration plus 20 s (20 s
  /// when it gives none), never more than 140 s whatever it claims.
  [[nodiscard]] static std::chrono::milliseconds safetyTimeout(std::chrono::milliseconds vastDuration);

  /// ping is called for every tracking request; onFinished exactly once.
  VastAdTracker(VastAd ad, Ping ping, Finished onFinished);

  [[nodiscard]] const VastAd& ad() const { return ad_; }
  [[nodiscard]] std::chrono::milliseconds position() const { return position_; }
  /// The VAST duration until the player reports one above zero.
  [[nodiscard]] std::chrono::milliseconds duration() const { return duration_; }
  [[nodiscard]] bool finished() const { return finished_; }
  [[nodiscard]] bool hasSkip() const { return ad_.skipOffset.has_value(); }
  [[nodiscard]] bool canSkip() const { return hasSkip() && position_ >= *ad_.skipOffset; }
  /// Whole seconds left of the ad, truncated, within 0..9999.
  [[nodiscard]] int remainingSeconds() const;
  /// The number on the disabled skip button: whole seconds to the offset,
  /// truncated, plus one; 0 without a skip offset.
  [[nodiscard]] int skipInSeconds() const;

  void onPosition(std::chrono::milliseconds position);
  void onDuration(std::chrono::milliseconds duration);
  void onEndOfFile();
  void onError();
  void onTimeout();
  void skip();

 private:
  void _event(const std::string& name);
  void _finish(bool shown, const std::optional<std::string>& event = std::nullopt);

  VastAd ad_;
  Ping ping_;
  Finished onFinished_;
  std::chrono::milliseconds position_{0};
  std::chrono::milliseconds duration_{0};
  std::set<std::string> fired_;
  bool finished_ = false;
};

}  // namespace tavero

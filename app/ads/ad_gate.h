#pragma once
// The ad gate: what the player consults about interstitial ads. It combines
// the play-time schedule, an on/off switch asked anew before every operation
// and an interstitial service, and keeps a single ad on screen at a time.
// This build's start-up makes none; a gate exists only where it is supplied.

#include <exception>
#include <functional>
#include <memory>

#include "ads/ad_schedule.h"
#include "ads/player_ad_gate.h"

namespace tavero {

/// Shows interstitial ads. Completions come on the event loop, once each.
class InterstitialService {
 public:
  /// shown is meaningful only without an error.
  using ShowDone = std::function<void(bool shown, std::exception_ptr error)>;

  virtual ~InterstitialService() = default;
  /// Presents one ad: true when it was played to its end or skipped, false
  /// when none could be shown.
  virtual void show(ShowDone done) = 0;
  virtual void privacyOptionsRequired(std::function<void(bool required)> done) = 0;
  virtual void showPrivacyOptions(std::function<void()> done) = 0;
};

class AdGate final : public PlayerAdGate {
 public:
  /// service must outlive the gate.
  AdGate(InterstitialService& service, std::function<bool()> enabled);

  [[nodiscard]] const AdSchedule& schedule() const { return schedule_; }
  [[nodiscard]] bool showing() const { return showing_; }

  // PlayerAdGate
  void beforeStart(Done done) override;
  void tick(bool playing) override;
  [[nodiscard]] bool midRollDue() const override;
  void midRoll(Done done) override;
  void privacyOptionsRequired(std::function<void(bool required)> done) override;
  void showPrivacyOptions(Done done) override;

 private:
  void _show(Done done);
  [[nodiscard]] bool _enabled() const { return enabled_ && enabled_(); }

  InterstitialService& service_;
  std::function<bool()> enabled_;
  AdSchedule schedule_;
  bool showing_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tavero

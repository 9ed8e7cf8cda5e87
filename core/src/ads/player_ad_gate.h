#pragma once
// What a player asks of an ad gate. A player made without one never waits
// before a start, runs no ad timer and shows no ad; this build's start-up
// makes none.
//
// Completions come on the event loop, exactly once, with null or the error
// of the ad service (which the player logs and plays on regardless).

#include <exception>
#include <functional>

namespace tavero {

class PlayerAdGate {
 public:
  using Done = std::function<void(std::exception_ptr error)>;

  virtual ~PlayerAdGate() = default;

  /// Before a stream is opened (never before a reconnect): shows an ad when
  /// one is due at start, and completes when it is over; otherwise at once.
  virtual void beforeStart(Done done) = 0;
  /// One 10 s tick of the player's ad timer.
  virtual void tick(bool playing) = 0;
  /// A mid-roll break is due now (ads on, none showing, enough play).
  [[nodiscard]] virtual bool midRollDue() const = 0;
  /// Shows one ad now; completes when it is over (at once when one is
  /// already on screen).
  virtual void midRoll(Done done) = 0;
  /// Whether the settings offer the ad privacy options; false when ads are
  /// off.
  virtual void privacyOptionsRequired(std::function<void(bool required)> done) = 0;
  virtual void showPrivacyOptions(Done done) = 0;
};

}  // namespace tavero

#include "ads/ad_gate.h"

#include <utility>

namespace tavero {

AdGate::AdGate(InterstitialService& service, std::function<bool()> enabled)
    : service_(service), enabled_(std::move(enabled)) {}

void AdGate::beforeStart(Done done) {
  if (_enabled() && schedule_.dueAtStart()) return _show(std::move(done));
  done(nullptr);
}

void AdGate::tick(bool playing) {
  if (_enabled()) schedule_.tick(playing);
}

bool AdGate::midRollDue() const { return _enabled() && !showing_ && schedule_.dueMidRoll(); }

void AdGate::midRoll(Done done) { _show(std::move(done)); }

void AdGate::privacyOptionsRequired(std::function<void(bool required)> done) {
  if (!_enabled()) return done(false);
  service_.privacyOptionsRequired(std::move(done));
}

void AdGate::showPrivacyOptions(Done done) {
  service_.showPrivacyOptions([done = std::move(done)] { done(nullptr); });
}

// One ad at a time: a request while one is on screen is dropped. A failure
// of the service clears the flag and passes on with the schedule untouched.
void AdGate::_show(Done done) {
  if (showing_) return done(nullptr);
  showing_ = true;
  service_.show(
      [this, weak = std::weak_ptr<int>(alive_), done = std::move(done)](bool shown, std::exception_ptr error) {
        if (weak.expired()) return done(error);
        showing_ = false;
        if (!error) shown ? schedule_.recordShown() : schedule_.recordMissed();
        done(error);
      });
}

}  // namespace tavero

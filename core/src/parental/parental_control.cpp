#include "parental/parental_control.h"

#include <algorithm>
#include <exception>

#include "util/log.h"

namespace tavero {
namespace {

std::optional<OrderedJson> readJson(const KeyValueStore& store, std::string_view key) {
  const std::optional<std::string> text = store.getString(key);
  if (!text) return std::nullopt;
  return parseJson(*text);
}

constexpr int kAllowedFailures = PinThrottle::kFreeFailures + 1;

}  // namespace

ParentalControl::ParentalControl(KeyValueStore& store) : store_(store) {
  if (auto value = readJson(store_, kParentalPinKey)) pin_ = PinHash::fromJson(*value);
  if (auto value = readJson(store_, kParentalThrottleKey)) throttle_ = PinThrottle::fromJson(*value);
}

bool ParentalControl::enabled() const {
  std::lock_guard lock(mutex_);
  return pin_.has_value();
}

bool ParentalControl::lockedAt(SystemTime now) const {
  std::lock_guard lock(mutex_);
  if (!pin_) return false;
  return !window_ || !(now < window_->until);
}

std::optional<ParentalControl::Window> ParentalControl::window() const {
  std::lock_guard lock(mutex_);
  return window_;
}

PinThrottle ParentalControl::throttle() const {
  std::lock_guard lock(mutex_);
  return throttle_;
}

PinCheck ParentalControl::unlock(std::string_view pin) {
  std::lock_guard lock(mutex_);
  const SystemTime now = appNow();
  const PinCheck check = checkHeld(pin, now);
  if (check.ok) window_ = Window{now + kUnlockWindow, ++generation_};
  return check;
}

bool ParentalControl::lock() {
  std::lock_guard lock(mutex_);
  if (!pin_) return false;
  const bool wasOpen = window_.has_value();
  closeWindowHeld();
  return wasOpen;
}

bool ParentalControl::endWindow(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (!window_ || window_->generation != generation) return false;
  closeWindowHeld();
  return true;
}

void ParentalControl::enable(std::string_view pin) {
  std::lock_guard lock(mutex_);
  if (pin_) throw ParentalStateError();
  pin_ = ParentalPin::create(pin);
  closeWindowHeld();
  throttle_ = PinThrottle::zero;
  persistHeld();
}

PinCheck ParentalControl::changePin(std::string_view current, std::string_view next) {
  if (!ParentalPin::isValidFormat(next)) throw PinFormatError("next");
  std::lock_guard lock(mutex_);
  const PinCheck check = checkHeld(current, appNow());
  if (check.ok) {
    pin_ = ParentalPin::create(next);
    persistHeld();
  }
  return check;
}

PinCheck ParentalControl::disable(std::string_view pin) {
  std::lock_guard lock(mutex_);
  const PinCheck check = checkHeld(pin, appNow());
  if (!check.ok) return check;
  closeWindowHeld();
  pin_.reset();
  throttle_ = PinThrottle::zero;
  bool persisted = false;
  try {
    store_.remove(kParentalPinKey);
    store_.remove(kParentalThrottleKey);
    persisted = store_.flush();
  } catch (const std::exception&) {
    persisted = false;
  }
  if (!persisted) {
    throw ParentalStoreError("parental control is off, but its settings could not be removed from the store");
  }
  return check;
}

PinCheck ParentalControl::checkHeld(std::string_view pin, SystemTime now) {
  if (!pin_) return PinCheck{true, 0, {}};

  // A lock set under a clock that was wrong then (or is wrong now) waits no
  // longer than the longest lock-out from now on; the corrected end is
  // written back so that a restart does not bring the old one back.
  const PinThrottle bounded = throttle_.boundedAt(now);
  if (bounded != throttle_) {
    throttle_ = bounded;
    persistHeld();
  }
  if (throttle_.isLockedAt(now)) return PinCheck{false, 0, throttle_.remainingAt(now)};

  if (ParentalPin::verify(pin, *pin_)) {
    if (throttle_.failures > 0) {
      throttle_ = PinThrottle::zero;
      persistHeld();
    }
    return PinCheck{true, 0, {}};
  }

  throttle_ = throttle_.afterFailure(now);
  persistHeld();
  return PinCheck{false, std::max(0, kAllowedFailures - throttle_.failures), throttle_.remainingAt(now)};
}

void ParentalControl::persistHeld() {
  // A failed write is not the user's business here: the values stay in
  // memory and the store retries with its next write.
  try {
    if (pin_) store_.setString(kParentalPinKey, dumpJson(pin_->toJson()));
    store_.setString(kParentalThrottleKey, dumpJson(throttle_.toJson()));
    if (!store_.flush()) debugLog("Control parental: no se pudo guardar el estado");
  } catch (const std::exception&) {
    debugLog("Control parental: no se pudo guardar el estado");
  }
}

void ParentalControl::closeWindowHeld() {
  if (window_) ++generation_;
  window_.reset();
}

}  // namespace tavero

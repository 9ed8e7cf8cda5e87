/*
 * Passes the PIN given to unlock, changePin and disable through check(), which applies the
 * throttle, verifies, counts and stores the outcome before the caller acts on it. The fields are
 * loaded once, in the constructor; from then on memory decides and persist() copies it to the
 * store. PIN operations take operationMutex_ first and stateMutex_ inside it, for field updates
 * only, so a slow derivation does not hold up queries.
 */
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

// The number of the failure that brings the first lock-out: 5, so successive wrong PINs report 4,
// 3, 2, 1 and 0 attempts left.
constexpr int kAllowedFailures = PinThrottle::kFreeFailures + 1;

}  // namespace

ParentalControl::ParentalControl(KeyValueStore& store) : store_(store) {
  if (auto value = readJson(store_, kParentalPinKey)) pin_ = PinHash::fromJson(*value);
  if (auto value = readJson(store_, kParentalThrottleKey)) throttle_ = PinThrottle::fromJson(*value);
}

bool ParentalControl::enabled() const {
  std::lock_guard state(stateMutex_);
  return pin_.has_value();
}

bool ParentalControl::lockedAt(SystemTime now) const {
  std::lock_guard state(stateMutex_);
  if (!pin_) return false;
  // The end is exclusive: at exactly `until` content is locked again. A window that has run out
  // stays in window_ until something closes or replaces it.
  return !window_ || !(now < window_->until);
}

std::optional<ParentalControl::Window> ParentalControl::window() const {
  std::lock_guard state(stateMutex_);
  return window_;
}

PinThrottle ParentalControl::throttle() const {
  std::lock_guard state(stateMutex_);
  return throttle_;
}

PinCheck ParentalControl::unlock(std::string_view pin) {
  std::lock_guard operation(operationMutex_);
  // Read after waiting for the operation lock, so queueing does not shorten the window, while the
  // time spent on the check does.
  const SystemTime now = appNow();
  const PinCheck result = check(pin, now);
  if (result.ok) {
    std::lock_guard state(stateMutex_);
    window_ = Window{now + kUnlockWindow, ++generation_};
  }
  return result;
}

bool ParentalControl::lock() {
  std::lock_guard state(stateMutex_);
  if (!pin_) return false;
  const bool wasOpen = window_.has_value();
  closeWindowLocked();
  return wasOpen;
}

bool ParentalControl::endWindow(std::uint64_t generation) {
  std::lock_guard state(stateMutex_);
  if (!window_ || window_->generation != generation) return false;
  closeWindowLocked();
  return true;
}

void ParentalControl::enable(std::string_view pin) {
  std::lock_guard operation(operationMutex_);
  if (pin_) throw ParentalStateError();
  PinHash hash = ParentalPin::create(pin);
  {
    std::lock_guard state(stateMutex_);
    pin_ = std::move(hash);
    throttle_ = PinThrottle::zero;
    // A window can be open even here, because unlock() succeeds and opens one while no PIN is set;
    // left open, it would keep content unlocked under the new PIN.
    closeWindowLocked();
  }
  persist();
}

PinCheck ParentalControl::changePin(std::string_view current, std::string_view next) {
  // Tested ahead of the check, so a malformed new PIN costs no attempt.
  if (!ParentalPin::isValidFormat(next)) throw PinFormatError("next");
  std::lock_guard operation(operationMutex_);
  const PinCheck result = check(current, appNow());
  if (result.ok) {
    PinHash hash = ParentalPin::create(next);
    {
      std::lock_guard state(stateMutex_);
      pin_ = std::move(hash);
    }
    persist();
  }
  return result;
}

PinCheck ParentalControl::disable(std::string_view pin) {
  std::lock_guard operation(operationMutex_);
  const PinCheck result = check(pin, appNow());
  if (!result.ok) return result;
  {
    std::lock_guard state(stateMutex_);
    closeWindowLocked();
    pin_.reset();
    throttle_ = PinThrottle::zero;
  }
  bool persisted = false;
  try {
    store_.remove(kParentalPinKey);
    store_.remove(kParentalThrottleKey);
    persisted = store_.flush();
  } catch (const std::exception&) {
    persisted = false;
  }
  // A false flush and an exception end the same way. The caller has to hear of it, because keys
  // left in the store would be loaded again at the next start.
  if (!persisted) {
    throw ParentalStoreError("parental control is off, but its settings could not be removed from the store");
  }
  return result;
}

PinCheck ParentalControl::check(std::string_view pin, SystemTime now) {
  if (!pin_) return PinCheck{true, 0, {}};

  // A lock set under a clock that was wrong then (or is wrong now) waits no
  // longer than the longest lock-out from now on; the corrected end is
  // written back so that a restart does not bring the old one back.
  const PinThrottle bounded = throttle_.boundedAt(now);
  if (bounded != throttle_) {
    setThrottle(bounded);
    persist();
  }
  if (throttle_.isLockedAt(now)) return PinCheck{false, 0, throttle_.remainingAt(now)};

  if (ParentalPin::verify(pin, *pin_)) {
    if (throttle_.failures > 0) {
      setThrottle(PinThrottle::zero);
      persist();
    }
    return PinCheck{true, 0, {}};
  }

  // Updated before the result is built, which reads the new count and lock: the fifth failure
  // returns 0 attempts together with the waiting time.
  setThrottle(throttle_.afterFailure(now));
  persist();
  return PinCheck{false, std::max(0, kAllowedFailures - throttle_.failures), throttle_.remainingAt(now)};
}

// Takes stateMutex_ itself, so callers must not hold it: the mutex is not recursive.
void ParentalControl::setThrottle(const PinThrottle& throttle) {
  std::lock_guard state(stateMutex_);
  throttle_ = throttle;
}

void ParentalControl::persist() {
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

void ParentalControl::closeWindowLocked() {
  // Closing an open window uses up a number: unlock gives 1, closing moves the counter to 2, the
  // next unlock gives 3. Without an open window the counter stays.
  if (window_) ++generation_;
  window_.reset();
}

}  // namespace tavero

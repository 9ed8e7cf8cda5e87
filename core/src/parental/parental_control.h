#pragma once
// Parental control state: whether a PIN is set, whether content is locked
// right now, PIN checks with the throttle, the unlock window, and setting,
// changing and removing the PIN. Persists the PIN hash and the throttle in
// the settings store; the unlock window lives in memory only, so every start
// is locked while a PIN is set.
//
// Thread-safe. Every operation that examines a PIN holds one lock from
// reading the throttle to persisting the result, so checks that run at the
// same time (on worker threads, or from two views) are counted one after the
// other and never lose a failure. Time comes from the application clock.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "parental/parental_pin.h"
#include "store/key_value_store.h"
#include "store/store_keys.h"
#include "util/clock.h"

namespace tavero {

/// Settings keys of parental control: the JSON text of the PinHash and of the
/// PinThrottle.
inline constexpr std::string_view kParentalPinKey = storekeys::parentalPin;
inline constexpr std::string_view kParentalThrottleKey = storekeys::parentalThrottle;

/// The outcome of a PIN check.
struct PinCheck {
  /// The PIN was right, or no PIN is set.
  bool ok = false;
  /// Wrong PINs still allowed before a lock-out: 5 minus the failures, at
  /// least 0; 0 while locked out and on success.
  int attemptsLeft = 0;
  /// Time until PIN checks are allowed again; zero when not locked out.
  std::chrono::milliseconds remaining{0};

  [[nodiscard]] bool isLockedOut() const noexcept { return remaining.count() > 0; }
  bool operator==(const PinCheck&) const = default;
};

/// enable() while a PIN is set. The message is fixed, not localized.
class ParentalStateError : public std::logic_error {
 public:
  ParentalStateError() : std::logic_error("El control parental ya está activo") {}
};

/// disable() turned parental control off in memory but the store could not
/// persist the removal of its keys.
class ParentalStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ParentalControl {
 public:
  /// How long a right PIN opens restricted content.
  static constexpr std::chrono::seconds kUnlockWindow{600};

  /// The open unlock window: content is unlocked before `until`. Each new
  /// window (and each lock) gets a new generation, so that a timer armed for
  /// an old window cannot close a newer one.
  struct Window {
    SystemTime until;
    std::uint64_t generation = 0;
  };

  /// Reads the stored PIN hash and throttle. A missing, damaged or unreadable
  /// "parental_pin" leaves parental control off; a damaged
  /// "parental_throttle" gives the zero throttle. Nothing is reported or
  /// written. The store must outlive this object.
  explicit ParentalControl(KeyValueStore& store);

  ParentalControl(const ParentalControl&) = delete;
  ParentalControl& operator=(const ParentalControl&) = delete;

  /// Whether a PIN is set.
  [[nodiscard]] bool enabled() const;
  /// True when a PIN is set and now is not inside an unlock window.
  [[nodiscard]] bool lockedAt(SystemTime now) const;
  [[nodiscard]] bool locked() const { return lockedAt(appNow()); }
  /// The unlock window, when one is open (it may have passed by the clock:
  /// lockedAt decides).
  [[nodiscard]] std::optional<Window> window() const;
  /// The current throttle.
  [[nodiscard]] PinThrottle throttle() const;

  /// Checks pin (throttled and counted, see check rules below); when it is
  /// right, opens a new unlock window of kUnlockWindow from now.
  ///
  /// Check rules: with no PIN set the check is ok. While the throttle locks
  /// checks out, the PIN is not examined, nothing is counted, and the result
  /// carries the time left. A right PIN resets a throttle that had failures
  /// and persists it; a wrong one counts a failure (afterFailure) and
  /// persists it.
  PinCheck unlock(std::string_view pin);

  /// Closes the unlock window. Returns whether one was open. Nothing happens
  /// when no PIN is set.
  bool lock();

  /// Closes the window of the given generation, when it is still the open
  /// one (the relock timer). Returns whether it closed it.
  bool endWindow(std::uint64_t generation);

  /// Sets the first PIN: content is locked at once and the throttle reset.
  /// Throws ParentalStateError when a PIN is set already, PinFormatError
  /// ("pin") for a PIN of the wrong form; nothing changes then.
  void enable(std::string_view pin);

  /// Replaces the PIN (with a new salt) when current passes the check; the
  /// unlock state is unchanged. Throws PinFormatError("next") before anything
  /// is checked when next has the wrong form.
  PinCheck changePin(std::string_view current, std::string_view next);

  /// Turns parental control off when pin passes the check: no PIN, no
  /// window, zero throttle, both keys removed from the store. Throws
  /// ParentalStoreError when the store cannot persist the removal (the
  /// control is off in memory all the same).
  PinCheck disable(std::string_view pin);

 private:
  // These run with operationMutex_ held.
  PinCheck check(std::string_view pin, SystemTime now);
  void setThrottle(const PinThrottle& throttle);
  void persist();

  void closeWindowLocked();  // stateMutex_ held

  KeyValueStore& store_;
  // Held from start to end (derivation and store writes included) by every
  // operation that examines a PIN or changes the PIN or the throttle, so such
  // operations run one after the other: reading the throttle, counting a
  // failure and persisting it form one step.
  std::mutex operationMutex_;
  // Guards the fields below for short reads and writes. Never held during a
  // derivation or a store write, so queries stay quick while a check runs.
  mutable std::mutex stateMutex_;
  // pin_ and throttle_ change only with both mutexes held, so holding either
  // one is enough to read them.
  std::optional<PinHash> pin_;
  PinThrottle throttle_;
  std::optional<Window> window_;
  std::uint64_t generation_ = 0;
};

}  // namespace tavero

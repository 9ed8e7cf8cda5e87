#pragma once
// The parental PIN: its accepted form, the salted and iterated hash that is
// stored in its place, and the throttle that makes repeated wrong PINs wait
// longer and longer. Pure values and functions: no I/O, no clock of their own
// (every time is a parameter). The PIN itself is never kept, written or
// logged by anything here.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/clock.h"
#include "util/json.h"

namespace tavero {

/// Times of the throttle: UTC, millisecond resolution (what its stored form
/// keeps).
using UtcMillis = std::chrono::sys_time<std::chrono::milliseconds>;

/// A PIN or new PIN of the wrong form was handed to an operation that needs a
/// valid one. argumentName() names the parameter ("pin", "next"); the message
/// is fixed and not localized (views validate before they call).
class PinFormatError : public std::invalid_argument {
 public:
  explicit PinFormatError(std::string argumentName)
      : std::invalid_argument("El PIN debe tener de 4 a 8 dígitos"), argumentName_(std::move(argumentName)) {}
  const std::string& argumentName() const noexcept { return argumentName_; }

 private:
  std::string argumentName_;
};

/// The stored form of a PIN.
struct PinHash {
  /// 32 upper-case hexadecimal characters (16 secure random bytes).
  std::string salt;
  /// 64 lower-case hexadecimal characters: ParentalPin::_derive(pin, salt).
  std::string hash;

  /// {"salt": salt, "hash": hash}, in that order.
  [[nodiscard]] OrderedJson toJson() const;
  /// The hash of a JSON object whose "salt" and "hash" are both texts;
  /// nothing for any other value (the caller treats the PIN as not set).
  [[nodiscard]] static std::optional<PinHash> fromJson(const OrderedJson& value);

  bool operator==(const PinHash&) const = default;
};

class ParentalPin {
 public:
  ParentalPin() = delete;

  /// Whether pin is four to eight ASCII digits and nothing else (no trimming;
  /// other Unicode digits do not count).
  [[nodiscard]] static bool isValidFormat(std::string_view pin) noexcept;

  /// A new hash of pin with a fresh salt. Throws PinFormatError("pin") when
  /// the PIN has the wrong form.
  [[nodiscard]] static PinHash create(std::string_view pin);

  /// Whether pin matches stored. Never throws: a PIN of the wrong form or a
  /// stored hash of another length is simply false. Equal-length hashes are
  /// compared in constant time.
  [[nodiscard]] static bool verify(std::string_view pin, const PinHash& stored) noexcept;

  /// The derived key of pin: HMAC-SHA-256 keyed with the bytes of the salt
  /// text (the characters themselves, not the bytes they spell) over the PIN,
  /// then 5000 more rounds of HMAC over the previous digest with the same
  /// key; written as 64 lower-case hexadecimal characters. Throws
  /// std::runtime_error only when the crypto library fails.
  [[nodiscard]] static std::string _derive(std::string_view pin, std::string_view salt);

  /// Number of HMAC rounds after the first.
  static constexpr int kExtraRounds = 5000;
};

/// Consecutive wrong PINs and the lock-out they impose.
struct PinThrottle {
  /// Wrong PINs since the last right one.
  int failures = 0;
  /// No PIN is examined before this time.
  std::optional<UtcMillis> lockedUntil;

  /// Wrong PINs that are allowed before the first lock-out.
  static constexpr int kFreeFailures = 4;
  /// The first lock-out; each further wrong PIN doubles it up to kLongestLock.
  static constexpr std::chrono::seconds kFirstLock{30};
  static constexpr std::chrono::seconds kLongestLock{900};

  /// No failures, no lock.
  static const PinThrottle zero;

  /// The throttle after one more wrong PIN at now: failures + 1; from the
  /// fifth consecutive failure on, a lock of 30 s doubled per further failure,
  /// at most 900 s, from now. Below five failures there is no lock (an earlier
  /// one is dropped).
  [[nodiscard]] PinThrottle afterFailure(SystemTime now) const;

  /// Whether a lock is set and now lies before its end.
  [[nodiscard]] bool isLockedAt(SystemTime now) const;

  /// Time left of the lock at now; zero when there is none or it has passed.
  /// Never more than kLongestLock: a lock whose end lies further ahead can
  /// only come from a clock that was wrong when it was set (or was moved
  /// back since), and must not keep the user out for longer than the longest
  /// lock-out there is.
  [[nodiscard]] std::chrono::milliseconds remainingAt(SystemTime now) const;

  /// This throttle with its lock ending no later than now + kLongestLock, so
  /// that a lock set under a wrong clock also runs out (remainingAt alone
  /// would report kLongestLock forever).
  [[nodiscard]] PinThrottle boundedAt(SystemTime now) const;

  /// {"failures": n} plus "lockedUntil" (ISO 8601 UTC with milliseconds and
  /// "Z") when a lock is set.
  [[nodiscard]] OrderedJson toJson() const;
  /// Tolerant reader: anything but an object gives the zero throttle;
  /// "failures" counts when it is an integer of at least 1 (else 0);
  /// "lockedUntil" counts when it is a text that reads as a date-time
  /// (parseDateTimeToUtc), else there is no lock.
  [[nodiscard]] static PinThrottle fromJson(const OrderedJson& value);

  bool operator==(const PinThrottle&) const = default;
};

/// "YYYY-MM-DDTHH:MM:SS.mmmZ" of a UTC time (years 0000 to 9999; an earlier
/// or later time gives the first or last time of that range).
[[nodiscard]] std::string formatUtcMillis(UtcMillis t);

/// Reads an ISO 8601 date-time: "YYYY-MM-DD", optionally followed by "T" (or
/// "t" or a blank) and "HH:MM", "HH:MM:SS" or "HH:MM:SS" with a "." or ","
/// fraction (digits past the milliseconds are dropped), optionally followed
/// by "Z" (or "z") or an offset "+HH:MM", "+HHMM" or "+HH" (or "-"). A text
/// without a zone is local time. Nothing for any other text or a date or time
/// that does not exist.
[[nodiscard]] std::optional<UtcMillis> parseDateTimeToUtc(std::string_view text);

}  // namespace tavero

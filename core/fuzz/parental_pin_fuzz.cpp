// Arbitrary text as the stored PIN hash and throttle values, read as the
// store's values are read (parseJson, then PinHash::fromJson and
// PinThrottle::fromJson), and as a date-time text. Checks that each value
// written back reads as itself, that the throttle's promises hold for the
// value read (a count of at least 0, a remaining lock between zero and the
// longest lock, a bounded lock ending no later than that), and that a PIN is
// never accepted against a hash it was not derived into.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "parental/parental_pin.h"
#include "util/json.h"

using namespace tavero;
using fuzz::check;
using std::chrono::milliseconds;

namespace {

constexpr UtcMillis kFirstWritable = std::chrono::sys_days{std::chrono::year{0} / 1 / 1};
constexpr UtcMillis kLastWritable = std::chrono::sys_days{std::chrono::year{10000} / 1 / 1} - milliseconds(1);

void throttleAt(const PinThrottle& throttle, SystemTime now) {
  const milliseconds left = throttle.remainingAt(now);
  check(left >= milliseconds::zero() && left <= PinThrottle::kLongestLock);
  check((left > milliseconds::zero()) == throttle.isLockedAt(now));
  const PinThrottle bounded = throttle.boundedAt(now);
  check(bounded.failures == throttle.failures && bounded.lockedUntil.has_value() == throttle.lockedUntil.has_value());
  if (bounded.lockedUntil) {
    check(*bounded.lockedUntil <= std::chrono::floor<milliseconds>(now) + PinThrottle::kLongestLock);
  }
  const PinThrottle next = throttle.afterFailure(now);
  check(next.failures >= throttle.failures && next.failures >= 1);
  check(next.lockedUntil.has_value() == (next.failures > PinThrottle::kFreeFailures));
  check(next.remainingAt(now) <= PinThrottle::kLongestLock);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::textOf(data, size);

  if (const auto t = parseDateTimeToUtc(text)) {
    // Times within the writable years read back exactly; others as the
    // nearest writable time, which then stays put.
    const std::string written = formatUtcMillis(*t);
    const auto back = parseDateTimeToUtc(written);
    check(back.has_value() && formatUtcMillis(*back) == written);
    if (*t >= kFirstWritable && *t <= kLastWritable) check(back == t);
  }

  const std::optional<OrderedJson> json = parseJson(text);
  if (!json) return 0;

  if (const auto hash = PinHash::fromJson(*json)) {
    check(PinHash::fromJson(hash->toJson()) == hash);
    // Deriving costs 5000 rounds of HMAC: only now and then. A hash that is
    // not 64 characters long can never match.
    if (size % 61 == 0 && hash->hash.size() != 64) check(!ParentalPin::verify("1234", *hash));
    check(!ParentalPin::verify("12a4", *hash));
  }

  const PinThrottle throttle = PinThrottle::fromJson(*json);
  check(throttle.failures >= 0);
  const PinThrottle reread = PinThrottle::fromJson(throttle.toJson());
  check(reread.toJson() == throttle.toJson());
  if (!throttle.lockedUntil || (*throttle.lockedUntil >= kFirstWritable && *throttle.lockedUntil <= kLastWritable)) {
    check(reread == throttle);
  }
  throttleAt(throttle, SystemTime{});
  throttleAt(throttle, SystemTime(std::chrono::seconds(1'714'557'600)));
  // Around the lock's end, where the system clock can hold that time.
  if (throttle.lockedUntil &&
      std::chrono::abs(throttle.lockedUntil->time_since_epoch()) < std::chrono::hours(24 * 365 * 250)) {
    const SystemTime until(std::chrono::duration_cast<SystemTime::duration>(throttle.lockedUntil->time_since_epoch()));
    throttleAt(throttle, until - std::chrono::hours(1));
    throttleAt(throttle, until);
  }
  return 0;
}

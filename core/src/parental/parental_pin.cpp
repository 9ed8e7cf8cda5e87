/*
 * Hashes PINs, works out lock-outs after wrong ones, and converts both to and from their stored
 * JSON. Creating a hash picks a salt and derives from it; verifying repeats that derivation with
 * the stored salt and compares the results. The throttle is handled as a value: its methods take
 * the current time and return a new throttle or an answer, leaving the caller to keep and store
 * it. Lock ends are kept in whole milliseconds, the precision of the date-time text they are
 * stored as.
 */
#include "parental/parental_pin.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>

#include "util/ascii.h"
#include "util/hex.h"
#include "util/random.h"

namespace tavero {
namespace {

using std::chrono::milliseconds;

// The size of a SHA-256 result in bytes; as hex text it takes 64 characters.
constexpr std::size_t kDigestSize = 32;
using Digest = std::array<unsigned char, kDigestSize>;

struct MacDeleter {
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

// One HMAC-SHA-256 context, set up once and re-initialised with the same key
// for every round (setting the digest per round would look the digest up
// again each time, which costs far more than the HMAC itself).
class HmacSha256 {
 public:
  // Only a view of the key is kept, and every run() reads it again, so the key's text must outlive
  // this object.
  explicit HmacSha256(std::string_view key) : key_(key) {
    mac_.reset(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (mac_) ctx_.reset(EVP_MAC_CTX_new(mac_.get()));
    char digestName[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
                                 OSSL_PARAM_construct_end()};
    // A failed fetch leaves ctx_ empty as well, so this one test covers a missing algorithm, a
    // failed allocation and a refused digest.
    if (!ctx_ || EVP_MAC_CTX_set_params(ctx_.get(), params) != 1) {
      throw std::runtime_error("HMAC-SHA-256 is not available");
    }
  }

  // The result goes into a separate buffer, so the input may be the caller's previous digest, as
  // it is in _derive.
  Digest run(const unsigned char* data, std::size_t size) {
    Digest out{};
    std::size_t written = 0;
    if (EVP_MAC_init(ctx_.get(), reinterpret_cast<const unsigned char*>(key_.data()), key_.size(), nullptr) != 1 ||
        EVP_MAC_update(ctx_.get(), data, size) != 1 ||
        EVP_MAC_final(ctx_.get(), out.data(), &written, out.size()) != 1 || written != out.size()) {
      throw std::runtime_error("HMAC-SHA-256 failed");
    }
    return out;
  }

 private:
  std::string_view key_;
  std::unique_ptr<EVP_MAC, MacDeleter> mac_;
  std::unique_ptr<EVP_MAC_CTX, MacDeleter> ctx_;
};

// Reads exactly n ASCII digits at text[pos...] into value; advances pos.
bool readDigits(std::string_view text, std::size_t& pos, std::size_t n, int& value) {
  // Needs pos <= text.size(), or the unsigned subtraction would wrap. On failure both pos and
  // value keep what they had.
  if (text.size() - pos < n) return false;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[pos + i];
    if (!isAsciiDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  pos += n;
  value = v;
  return true;
}

// Leaves pos alone when the character differs, so it serves for required separators and for
// optional ones.
bool consume(std::string_view text, std::size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

// Calendar fields as written; the result of reading the text's date-time.
struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
};

// Reads the fields as local time of the device, for texts that carry no zone.
std::optional<UtcMillis> localToUtc(const Fields& f) {
  std::tm tm{};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  // Lets mktime find out whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  errno = 0;
  const std::time_t t = std::mktime(&tm);
  // -1 is also the valid time one second before 1970 began, so only errno, cleared above, tells an
  // error from it.
  if (t == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
  return UtcMillis{std::chrono::seconds(t) + milliseconds(f.millis)};
}

}  // namespace

// ---------------------------------------------------------------------------
// ParentalPin

bool ParentalPin::isValidFormat(std::string_view pin) noexcept {
  // The PIN stays text throughout, so leading zeros count: "0123" and "00123" are different PINs.
  return pin.size() >= 4 && pin.size() <= 8 && std::all_of(pin.begin(), pin.end(), isAsciiDigit);
}

PinHash ParentalPin::create(std::string_view pin) {
  if (!isValidFormat(pin)) throw PinFormatError("pin");
  PinHash result;
  // A new salt for each hash, so setting the same PIN again gives a different hash.
  result.salt = randomHex(16);
  result.hash = _derive(pin, result.salt);
  return result;
}

bool ParentalPin::verify(std::string_view pin, const PinHash& stored) noexcept {
  if (!isValidFormat(pin)) return false;
  std::string derived;
  try {
    derived = _derive(pin, stored.salt);
  } catch (...) {
    // The function is noexcept, so a failed derivation has to end here; the caller sees it as a
    // wrong PIN.
    return false;
  }
  // The comparison below reads the same number of bytes from both texts, so unequal lengths must
  // be turned away first. A stored hash cut short thus never matches.
  if (derived.size() != stored.hash.size()) return false;
  // Every position is compared whatever the earlier ones gave, so the time
  // taken tells nothing about how much of the hash matched.
  return CRYPTO_memcmp(derived.data(), stored.hash.data(), derived.size()) == 0;
}

// Keys every HMAC with the salt's text as stored, not with decoded bytes. The first run takes the
// PIN and each further one the digest before it, kExtraRounds + 1 runs in all. Changing the round
// count, the key form or the hex output would make PINs already stored fail to verify.
std::string ParentalPin::_derive(std::string_view pin, std::string_view salt) {
  HmacSha256 hmac(salt);
  Digest digest = hmac.run(reinterpret_cast<const unsigned char*>(pin.data()), pin.size());
  for (int round = 0; round < kExtraRounds; ++round) {
    digest = hmac.run(digest.data(), digest.size());
  }
  return hexEncode(digest);
}

// ---------------------------------------------------------------------------
// PinHash

OrderedJson PinHash::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["salt"] = salt;
  json["hash"] = hash;
  return json;
}

// Checks only that both members are strings; a hash of the wrong length is accepted here and fails
// later in verify.
std::optional<PinHash> PinHash::fromJson(const OrderedJson& value) {
  if (!value.is_object()) return std::nullopt;
  const auto salt = value.find("salt");
  const auto hash = value.find("hash");
  if (salt == value.end() || hash == value.end() || !salt->is_string() || !hash->is_string()) {
    return std::nullopt;
  }
  return PinHash{salt->get<std::string>(), hash->get<std::string>()};
}

// ---------------------------------------------------------------------------
// PinThrottle

const PinThrottle PinThrottle::zero{};

PinThrottle PinThrottle::afterFailure(SystemTime now) const {
  PinThrottle next;
  // Stops at the largest int, since signed overflow is undefined.
  next.failures = failures < INT_MAX ? failures + 1 : INT_MAX;
  if (next.failures > kFreeFailures) {
    // The fifth failure gives 0 doublings and so kFirstLock, the sixth twice that, the seventh
    // four times. The cap of 10 keeps the shift small however high the count, and kLongestLock
    // limits the result.
    const int doublings = std::min(next.failures - (kFreeFailures + 1), 10);
    const auto lock = std::min<std::chrono::seconds>(kFirstLock * (1 << doublings), kLongestLock);
    // Rounded down to milliseconds so that the value read back from the store equals the one in
    // memory.
    next.lockedUntil = std::chrono::floor<milliseconds>(now) + lock;
  }
  return next;
}

bool PinThrottle::isLockedAt(SystemTime now) const {
  return lockedUntil && std::chrono::floor<milliseconds>(now) < *lockedUntil;
}

std::chrono::milliseconds PinThrottle::remainingAt(SystemTime now) const {
  if (!isLockedAt(now)) return milliseconds::zero();
  const milliseconds left = *lockedUntil - std::chrono::floor<milliseconds>(now);
  return std::min<milliseconds>(left, kLongestLock);
}

PinThrottle PinThrottle::boundedAt(SystemTime now) const {
  PinThrottle bounded = *this;
  const UtcMillis latest = std::chrono::floor<milliseconds>(now) + kLongestLock;
  // Changes only a lock that ends too late; otherwise the copy equals the original, which is how
  // ParentalControl::check sees that nothing needs writing.
  if (bounded.lockedUntil && *bounded.lockedUntil > latest) bounded.lockedUntil = latest;
  return bounded;
}

OrderedJson PinThrottle::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["failures"] = failures;
  // Left out when there is no lock; fromJson reads a missing member as none.
  if (lockedUntil) json["lockedUntil"] = formatUtcMillis(*lockedUntil);
  return json;
}

PinThrottle PinThrottle::fromJson(const OrderedJson& value) {
  PinThrottle throttle;
  if (!value.is_object()) return throttle;
  if (const auto failures = value.find("failures"); failures != value.end()) {
    // Integers only: 3.0 is a number but not a count. Counts beyond int are
    // kept at the largest int (any count from five on means "locked").
    if (failures->is_number_unsigned()) {
      // The unsigned case comes first because is_number_integer() is true for unsigned values too,
      // and one above the int64 range would not survive the signed read.
      const auto n = failures->get<std::uint64_t>();
      throttle.failures = n > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
    } else if (failures->is_number_integer()) {
      const auto n = failures->get<std::int64_t>();
      throttle.failures = n < 1 ? 0 : (n > INT_MAX ? INT_MAX : static_cast<int>(n));
    }
  }
  if (const auto until = value.find("lockedUntil"); until != value.end() && until->is_string()) {
    // Text that does not parse leaves no lock, while the failure count read above is kept.
    throttle.lockedUntil = parseDateTimeToUtc(until->get<std::string>());
  }
  return throttle;
}

// ---------------------------------------------------------------------------
// Date-time text

std::string formatUtcMillis(UtcMillis t) {
  using namespace std::chrono;
  // A time outside the years the text can hold (a damaged stored value read
  // with a zone offset, "9999-12-31T23:59-01:00") is written as the nearest
  // time it can hold, so that later times never come out as earlier texts.
  constexpr UtcMillis kFirst = sys_days{year{0} / January / 1};
  constexpr UtcMillis kLast = sys_days{year{10000} / January / 1} - milliseconds(1);
  t = std::clamp(t, kFirst, kLast);
  // Rounds towards the earlier midnight, so the time of day is not negative even before 1970: one
  // millisecond before it gives 1969-12-31 and 23:59:59.999.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<milliseconds> time{t - day};
  const int y = static_cast<int>(ymd.year());
  char buffer[32];
  // The clamp keeps the year at four digits, so the text has 24 characters and fits the buffer.
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", y, static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  return buffer;
}

// Reads a date, then optionally a time with optional seconds and fraction, then an optional zone.
// The whole text must be used up; anything left over gives nothing.
std::optional<UtcMillis> parseDateTimeToUtc(std::string_view text) {
  using namespace std::chrono;
  Fields f;
  std::size_t pos = 0;
  if (!readDigits(text, pos, 4, f.year) || !consume(text, pos, '-') || !readDigits(text, pos, 2, f.month) ||
      !consume(text, pos, '-') || !readDigits(text, pos, 2, f.day)) {
    return std::nullopt;
  }
  const year_month_day ymd{year{f.year}, month{static_cast<unsigned>(f.month)}, day{static_cast<unsigned>(f.day)}};
  // Turns away dates such as 30 February here, because mktime would quietly move them into March.
  if (!ymd.ok()) return std::nullopt;

  // A date alone skips this block and means local midnight.
  if (pos < text.size()) {
    const char separator = text[pos];
    if (separator != 'T' && separator != 't' && separator != ' ') return std::nullopt;
    ++pos;
    if (!readDigits(text, pos, 2, f.hour) || !consume(text, pos, ':') || !readDigits(text, pos, 2, f.minute)) {
      return std::nullopt;
    }
    if (consume(text, pos, ':')) {
      if (!readDigits(text, pos, 2, f.second)) return std::nullopt;
      if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
        ++pos;
        const std::size_t start = pos;
        int scale = 100;
        while (pos < text.size() && isAsciiDigit(text[pos])) {
          // Digits weigh 100, 10, 1 and then 0, so ".5" gives 500 and ".1239" gives 123: digits
          // past the third are read but add nothing.
          f.millis += (text[pos] - '0') * scale;
          scale /= 10;
          ++pos;
        }
        // A point or comma must be followed by at least one digit.
        if (pos == start) return std::nullopt;
      }
    }
    if (f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  }

  if (pos == text.size()) return localToUtc(f);

  // A zone designator.
  minutes offset{0};
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    const bool negative = text[pos] == '-';
    ++pos;
    int oh = 0, om = 0;
    if (!readDigits(text, pos, 2, oh)) return std::nullopt;
    // Minutes and their colon are optional: "+02", "+0200" and "+02:00" mean the same, but "+02:"
    // is refused.
    if (pos < text.size()) {
      consume(text, pos, ':');
      if (!readDigits(text, pos, 2, om)) return std::nullopt;
    }
    if (oh > 23 || om > 59) return std::nullopt;
    offset = hours(oh) + minutes(om);
    if (negative) offset = -offset;
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  // The offset is how far the written time runs ahead of UTC, so it is subtracted: 12:00+02:00
  // becomes 10:00 UTC.
  return UtcMillis{sys_days{ymd}} + hours(f.hour) + minutes(f.minute) + seconds(f.second) + milliseconds(f.millis) -
         offset;
}

}  // namespace tavero

/*
 * Exercises the value types beneath the parental lock: PIN hashes, the wrong-PIN throttle, their
 * JSON forms and the date-time text in which a lock's end is stored. No clock is faked; each
 * throttle call that depends on time gets its moment as an argument, and a changed throttle comes
 * back as a new value. Stored JSON of the wrong shape gives an empty or zero value rather than an
 * error, whereas a malformed PIN passed to create throws.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

#include "parental/parental_pin.h"

namespace tavero {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// 2024-05-01T12:00:00.000Z
const SystemTime kNoon{std::chrono::milliseconds(1'714'564'800'000)};

// Rounds down rather than towards zero, so a time half a millisecond before the epoch becomes -1
// ms, not 0.
UtcMillis utc(SystemTime t) { return std::chrono::floor<std::chrono::milliseconds>(t); }

// Accepts one letter case only, and an empty string passes, so callers check the length first.
bool isHex(const std::string& s, bool upper) {
  for (char c : s) {
    const bool digit = c >= '0' && c <= '9';
    const bool letter = upper ? (c >= 'A' && c <= 'F') : (c >= 'a' && c <= 'f');
    if (!digit && !letter) return false;
  }
  return true;
}

TEST(ParentalPin, DerivationMatchesReferenceVectors) {
  // Computed independently with Python's hmac module (5001 HMAC-SHA-256
  // rounds keyed with the salt's characters).
  struct Row {
    const char* pin;
    const char* salt;
    const char* hash;
  };
  const Row rows[] = {
      {"1234", "00112233445566778899AABBCCDDEEFF", "7ff82f12e05915f87731e080eb95bb8b160e7d9cb3c9727eb62282e4037c890b"},
      // The salt is used as text: the same hex digits in lower case give
      // another key.
      {"1234", "00112233445566778899aabbccddeeff", "314fd52bed83a567dc7892b2f19ab1b28417d17bb9e8f885c834542056197619"},
      {"00000000", "00000000000000000000000000000000",
       "0c5e513b0a9a938c071f70a62de59dfcc8f4c552ce904cb74360f079e2128c66"},
      {"98765432", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
       "9bac7e3adeb16a8a1014e66c3e28330b06c1f2c40f9b44a58f21a60516c66f3d"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.pin) + " / " + r.salt);
    EXPECT_EQ(ParentalPin::_derive(r.pin, r.salt), r.hash);
  }
}

TEST(ParentalPin, FormatIsFourToEightAsciiDigits) {
  struct Row {
    // A std::string, not a C string, so that the last row can hold a NUL in the middle. That row's
    // literal is split because "\034" would be read as one octal escape. In UTF-8 the four
    // Arabic-Indic digits fill eight bytes, so a check of byte length alone would accept them.
    std::string pin;
    bool valid;
  };
  const Row rows[] = {
      {"1234", true},
      {"12345678", true},
      {"0000", true},
      {"00000000", true},
      {"123", false},
      {"123456789", false},
      {"", false},
      {" 1234", false},
      {"1234 ", false},
      {"12a4", false},
      {"1234\n", false},
      {"+1234", false},
      {"١٢٣٤", false},      // Arabic-Indic digits
      {"１２３４", false},  // full-width digits
      {std::string("12\0"
                   "34",
                   5),
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("[" + r.pin + "]");
    EXPECT_EQ(ParentalPin::isValidFormat(r.pin), r.valid);
  }
}

TEST(ParentalPin, CreateMakesAFreshSaltAndVerifiesItsOwnPin) {
  const PinHash a = ParentalPin::create("2468");
  const PinHash b = ParentalPin::create("2468");
  for (const PinHash* h : {&a, &b}) {
    ASSERT_EQ(h->salt.size(), 32u);
    EXPECT_TRUE(isHex(h->salt, /*upper=*/true)) << h->salt;
    ASSERT_EQ(h->hash.size(), 64u);
    EXPECT_TRUE(isHex(h->hash, /*upper=*/false)) << h->hash;
    EXPECT_EQ(h->hash, ParentalPin::_derive("2468", h->salt));
    EXPECT_TRUE(ParentalPin::verify("2468", *h));
    EXPECT_FALSE(ParentalPin::verify("2469", *h));
  }
  // The stored form does not carry the PIN. (Checked on a fixed salt: a
  // random one makes those four digits appear in the hex by chance, about
  // once in 500 runs.)
  EXPECT_EQ(ParentalPin::_derive("2468", "000102030405060708090A0B0C0D0E0F").find("2468"), std::string::npos);
  EXPECT_NE(a.salt, b.salt);
  EXPECT_NE(a.hash, b.hash);
}

TEST(ParentalPin, CreateRefusesAPinOfTheWrongForm) {
  for (const char* pin : {"123", "123456789", "12 34", ""}) {
    SCOPED_TRACE(pin);
    try {
      (void)ParentalPin::create(pin);
      // Reached only when create returns normally; an exception of another type is not caught here
      // and fails the test through gtest.
      ADD_FAILURE() << "no error";
    } catch (const PinFormatError& e) {
      EXPECT_EQ(e.argumentName(), "pin");
      EXPECT_STREQ(e.what(), "El PIN debe tener de 4 a 8 dígitos");
    }
  }
}

TEST(ParentalPin, VerifyIsFalseForEveryMismatch) {
  const std::string salt = "00112233445566778899AABBCCDDEEFF";
  const PinHash good{salt, ParentalPin::_derive("1234", salt)};
  EXPECT_TRUE(ParentalPin::verify("1234", good));

  struct Row {
    const char* what;
    std::string pin;
    PinHash stored;
  };
  // The hash rows show that the comparison covers the whole text and its case: 63 and 65
  // characters fail, and so does the same digest in capitals. A changed salt case fails because
  // the salt enters the derivation as characters.
  const Row rows[] = {
      {"wrong PIN", "1235", good},
      {"hash one character short", "1234", {salt, good.hash.substr(0, 63)}},
      {"hash one character long", "1234", {salt, good.hash + "0"}},
      {"hash in upper case", "1234", {salt, "7FF82F12E05915F87731E080EB95BB8B160E7D9CB3C9727EB62282E4037C890B"}},
      {"salt in lower case", "1234", {"00112233445566778899aabbccddeeff", good.hash}},
      {"last character differs", "1234", {salt, good.hash.substr(0, 63) + "c"}},
      // A PIN of the wrong form never matches, even when the stored hash was
      // made from it.
      {"three digits", "123", {salt, ParentalPin::_derive("123", salt)}},
      {"padded PIN", " 1234", {salt, ParentalPin::_derive(" 1234", salt)}},
      {"empty hash", "1234", {salt, ""}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_FALSE(ParentalPin::verify(r.pin, r.stored));
  }
}

TEST(PinHash, JsonRoundTripAndTolerantReading) {
  const PinHash hash{"00112233445566778899AABBCCDDEEFF", std::string(64, 'a')};
  EXPECT_EQ(hash.toJson().dump(),
            R"({"salt":"00112233445566778899AABBCCDDEEFF","hash":")" + std::string(64, 'a') + "\"}");
  EXPECT_EQ(PinHash::fromJson(hash.toJson()), hash);
  // Key order and unknown keys do not matter when reading.
  EXPECT_EQ(PinHash::fromJson(Json::parse(R"({"hash":"h","salt":"s","extra":1})")), (PinHash{"s", "h"}));

  for (const char* text : {R"({"salt":"s"})", R"({"hash":"h"})", R"({"salt":1,"hash":"h"})",
                           R"({"salt":"s","hash":null})", R"(["s","h"])", R"("s")", "null"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(PinHash::fromJson(Json::parse(text)), std::nullopt);
  }
}

TEST(PinThrottle, ScheduleOfLockOuts) {
  // Consecutive wrong PINs and the lock each one leaves behind.
  struct Row {
    int nth;
    std::chrono::seconds lock;
  };
  // From the fifth failure the lock is 30 s and doubles each time: the 9th gives 30 * 16 = 480 s,
  // the 10th would give 960 s and is cut to 900 s. The 40th shows that the cap still holds where
  // plain doubling would have reached 30 * 2^35 s.
  const Row rows[] = {{1, 0s},   {2, 0s},   {3, 0s},    {4, 0s},    {5, 30s},   {6, 60s},  {7, 120s},
                      {8, 240s}, {9, 480s}, {10, 900s}, {11, 900s}, {16, 900s}, {40, 900s}};
  PinThrottle throttle = PinThrottle::zero;
  int done = 0;
  SystemTime now = kNoon;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.nth);
    // Rows must be in ascending order, since the count carries over between them; the loop fills
    // the gaps, for example the five failures from the 11th to the 16th.
    while (done < r.nth) {
      // Each failure happens after the previous lock ran out; the count is
      // not reset by an expired lock.
      now += throttle.remainingAt(now) + 1s;
      throttle = throttle.afterFailure(now);
      ++done;
    }
    EXPECT_EQ(throttle.failures, r.nth);
    if (r.lock == 0s) {
      EXPECT_EQ(throttle.lockedUntil, std::nullopt);
      EXPECT_FALSE(throttle.isLockedAt(now));
    } else {
      EXPECT_EQ(throttle.lockedUntil, utc(now) + r.lock);
      EXPECT_EQ(throttle.remainingAt(now), r.lock);
    }
  }
}

TEST(PinThrottle, FewerThanFiveFailuresDropAnEarlierLock) {
  // afterFailure works the lock out from the new count, so a lock stored next to a low count is
  // dropped although it has not run out.
  const PinThrottle stored{2, utc(kNoon) + 60s};
  const PinThrottle next = stored.afterFailure(kNoon);
  EXPECT_EQ(next.failures, 3);
  EXPECT_EQ(next.lockedUntil, std::nullopt);
}

TEST(PinThrottle, LockBoundaries) {
  const PinThrottle locked{5, utc(kNoon) + 30s};
  struct Row {
    const char* what;
    SystemTime at;
    bool locked;
    // Rounded up to a whole millisecond: with half a millisecond left it says 1 ms, so a running
    // lock does not report 0. The end itself is already unlocked.
    std::chrono::milliseconds remaining;
  };
  const Row rows[] = {
      {"at the start", kNoon, true, 30s},
      {"a millisecond before the end", kNoon + 30s - 1ms, true, 1ms},
      {"half a millisecond before the end", kNoon + 30s - 500us, true, 1ms},
      {"exactly at the end", kNoon + 30s, false, 0ms},
      {"a second after the end", kNoon + 31s, false, 0ms},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(locked.isLockedAt(r.at), r.locked);
    EXPECT_EQ(locked.remainingAt(r.at), r.remaining);
  }
  EXPECT_FALSE(PinThrottle::zero.isLockedAt(kNoon));
  EXPECT_EQ(PinThrottle::zero.remainingAt(kNoon), 0ms);
}

// A lock set while the clock ran far ahead (or read back after the clock was
// moved back) must not keep the PIN out for longer than the longest lock-out.
TEST(PinThrottle, LockFromAWrongClockIsBoundedByTheLongestLockOut) {
  const PinThrottle years{12, utc(kNoon) + std::chrono::hours(24 * 365 * 30)};
  EXPECT_TRUE(years.isLockedAt(kNoon));
  EXPECT_EQ(years.remainingAt(kNoon), 900s);

  // remainingAt only limits its answer, so asked again later against the far end it would still
  // say 900 s. boundedAt moves the end itself to now + 900 s, which lets the wait run down; the
  // failure count stays.
  const PinThrottle bounded = years.boundedAt(kNoon);
  EXPECT_EQ(bounded.failures, 12);
  EXPECT_EQ(bounded.lockedUntil, utc(kNoon) + 900s);
  EXPECT_TRUE(bounded.isLockedAt(kNoon + 899s));
  EXPECT_FALSE(bounded.isLockedAt(kNoon + 900s));

  // The clock went back an hour after a 30 s lock was set.
  const PinThrottle recent{5, utc(kNoon) + 30s};
  // An hour back leaves 3630 s until the stored end, which is over the bound, so the answer is 900
  // s rather than the original 30 s.
  EXPECT_EQ(recent.remainingAt(kNoon - 1h), 900s);
  EXPECT_EQ(recent.boundedAt(kNoon - 1h).lockedUntil, utc(kNoon - 1h) + 900s);

  // A lock within the bound is left as it is.
  EXPECT_EQ(recent.boundedAt(kNoon), recent);
  EXPECT_EQ(PinThrottle::zero.boundedAt(kNoon), PinThrottle::zero);
}

TEST(PinThrottle, JsonForms) {
  EXPECT_EQ(PinThrottle::zero.toJson().dump(), R"({"failures":0})");
  const PinThrottle locked{6, utc(kNoon) + 60s + 7ms};
  EXPECT_EQ(locked.toJson().dump(), R"({"failures":6,"lockedUntil":"2024-05-01T12:01:00.007Z"})");
  EXPECT_EQ(PinThrottle::fromJson(locked.toJson()), locked);
}

TEST(PinThrottle, TolerantReading) {
  struct Row {
    // The two members are read independently: an unusable lockedUntil leaves the count of 5
    // intact. A count that is negative or not a JSON integer, 3.0 included, becomes 0, and one too
    // large for an int is held at 2147483647. Offsets are subtracted, so 06:30:00.5-05:30 is
    // 12:00:00.5 UTC. Noon given as a number of milliseconds is ignored.
    const char* text;
    int failures;
    std::optional<UtcMillis> lockedUntil;
  };
  const UtcMillis noon = utc(kNoon);
  const Row rows[] = {
      {R"({"failures":3})", 3, std::nullopt},
      {R"({"failures":0})", 0, std::nullopt},
      {R"({"failures":-2})", 0, std::nullopt},
      {R"({"failures":"4"})", 0, std::nullopt},
      {R"({"failures":2.5})", 0, std::nullopt},
      {R"({"failures":3.0})", 0, std::nullopt},
      {R"({"failures":true})", 0, std::nullopt},
      {R"({"failures":99999999999999999999})", 0, std::nullopt},  // not an integer in JSON's model here
      {R"({"failures":9223372036854775807})", 2147483647, std::nullopt},
      {R"({})", 0, std::nullopt},
      {R"([1,2])", 0, std::nullopt},
      {R"(7)", 0, std::nullopt},
      {R"(null)", 0, std::nullopt},
      {R"({"failures":5,"lockedUntil":"2024-05-01T12:00:00.000Z"})", 5, noon},
      {R"({"failures":5,"lockedUntil":"2024-05-01T14:00:00+02:00"})", 5, noon},
      {R"({"failures":5,"lockedUntil":"2024-05-01T06:30:00.5-05:30"})", 5, noon + 500ms},
      {R"({"failures":5,"lockedUntil":"soon"})", 5, std::nullopt},
      {R"({"failures":5,"lockedUntil":"2024-02-30T12:00:00Z"})", 5, std::nullopt},
      {R"({"failures":5,"lockedUntil":1714564800000})", 5, std::nullopt},
      {R"({"failures":5,"lockedUntil":null})", 5, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    const PinThrottle t = PinThrottle::fromJson(Json::parse(r.text));
    EXPECT_EQ(t.failures, r.failures);
    EXPECT_EQ(t.lockedUntil, r.lockedUntil);
  }
}

TEST(DateTimeText, ReadsIsoFormsAndRefusesOthers) {
  const UtcMillis noon = utc(kNoon);
  struct Row {
    const char* text;
    std::optional<UtcMillis> expected;
  };
  // Digits after the third decimal are cut off, and a short fraction is scaled, so ",25" is 250
  // ms. The zone may be written as Z, +01, +0100 or with a colon: 11:15 at -00:45 is noon. The
  // refused rows include dates missing from the calendar, hour 24, an empty fraction and blanks at
  // either end.
  const Row rows[] = {
      {"2024-05-01T12:00:00.000Z", noon},
      {"2024-05-01T12:00:00Z", noon},
      {"2024-05-01T12:00Z", noon},
      {"2024-05-01 12:00:00z", noon},
      {"2024-05-01T12:00:00.123456Z", noon + 123ms},
      {"2024-05-01T12:00:00,25Z", noon + 250ms},
      {"2024-05-01T13:00:00+0100", noon},
      {"2024-05-01T13:00:00+01", noon},
      {"2024-05-01T11:15:00-00:45", noon},
      {"1970-01-01T00:00:00Z", UtcMillis{}},
      {"2024-02-29T00:00:00Z", UtcMillis{std::chrono::sys_days{std::chrono::year{2024} / 2 / 29}}},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01T12:60:00Z", std::nullopt},
      {"2024-05-01T12:00:00.Z", std::nullopt},
      {"2024-05-01T12:00:00+1", std::nullopt},
      {"2024-05-01T12:00:00Z ", std::nullopt},
      {" 2024-05-01T12:00:00Z", std::nullopt},
      {"2024-5-1T12:00:00Z", std::nullopt},
      {"2024-05-01X12:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(parseDateTimeToUtc(r.text), r.expected);
  }
}

TEST(DateTimeText, TextWithoutZoneIsLocalTime) {
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 4;
  tm.tm_mday = 1;
  tm.tm_hour = 12;
  tm.tm_min = 30;
  // Lets mktime decide on daylight saving, so the expected time follows the zone of the machine
  // and the test needs no fixed one.
  tm.tm_isdst = -1;
  const UtcMillis expected{std::chrono::seconds(std::mktime(&tm))};
  EXPECT_EQ(parseDateTimeToUtc("2024-05-01T12:30:00"), expected);
  EXPECT_EQ(parseDateTimeToUtc("2024-05-01T12:30"), expected);
  // mktime normalises the structure it is given, so it is cleared before reuse; the zero hour and
  // minute make a bare date mean local midnight.
  tm = {};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 4;
  tm.tm_mday = 1;
  tm.tm_isdst = -1;
  EXPECT_EQ(parseDateTimeToUtc("2024-05-01"), UtcMillis{std::chrono::seconds(std::mktime(&tm))});
}

TEST(DateTimeText, FormatsUtcWithMilliseconds) {
  EXPECT_EQ(formatUtcMillis(utc(kNoon)), "2024-05-01T12:00:00.000Z");
  EXPECT_EQ(formatUtcMillis(UtcMillis{} + 5ms), "1970-01-01T00:00:00.005Z");
  // 244 days after 1 May is 31 December, and 11:59:59.999 on top of noon reaches the last
  // millisecond of the year without rolling over.
  EXPECT_EQ(formatUtcMillis(utc(kNoon) + std::chrono::hours(24 * 244) + 11h + 59min + 59s + 999ms),
            "2024-12-31T23:59:59.999Z");
}

TEST(DateTimeText, TimesBeyondTheWritableYearsAreWrittenAsTheNearestOne) {
  // Readable texts whose zone offset moves them out of years 0000..9999: the
  // text written must read back as a time on the same side, not a year off.
  const struct {
    // The first row is 00:00:59.999 on 1 January 10000 in UTC and the third is 23:59 on the day
    // before year 0 begins; both are written as the nearest writable end. The last row already
    // sits on the limit and is unchanged.
    const char* read;
    const char* written;
  } cases[] = {
      {"9999-12-31T23:59:59.999-00:01", "9999-12-31T23:59:59.999Z"},
      {"9999-12-31T23:59-23:59", "9999-12-31T23:59:59.999Z"},
      {"0000-01-01T00:00+00:01", "0000-01-01T00:00:00.000Z"},
      {"9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) {
    const auto t = parseDateTimeToUtc(c.read);
    ASSERT_TRUE(t) << c.read;
    EXPECT_EQ(formatUtcMillis(*t), c.written) << c.read;
  }
  // Such a lock does not survive the JSON round trip exactly: its end, 04:00 on 1 January 10000
  // UTC, comes back as the last millisecond of 9999.
  const PinThrottle farLock{9, parseDateTimeToUtc("9999-12-31T23:00-05:00")};
  EXPECT_EQ(PinThrottle::fromJson(farLock.toJson()).lockedUntil, parseDateTimeToUtc("9999-12-31T23:59:59.999Z"));
}

}  // namespace
}  // namespace tavero

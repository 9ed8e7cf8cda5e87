/*
 * Turns instants into ISO 8601 text and reads such text back. Both parse functions run one reader,
 * steered by a table of grammar switches: it moves a cursor through date, time and zone, keeps the
 * fields as numbers, and builds an instant only once the whole text has matched. The day count is
 * range-checked before the date is multiplied out to microseconds, so far-off years are refused
 * instead of overflowing. On the writing side, local text is the UTC text of an instant shifted by
 * the zone's offset.
 */
#include "util/iso_time.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>

#include "util/ascii.h"

namespace tavero {

namespace {

using std::chrono::microseconds;

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Where the two grammars of the reader part. Each field is a deliberate
// difference between the texts they accept; see iso_time.h.
struct Grammar {
  bool basicForm;             // "20240501", "183000" besides the extended forms
  std::size_t maxYearDigits;  // at least 4
  bool daysCarryOver;         // day 1..31 of any month carries over; else real dates only
  std::int64_t maxHour;       // 24 (the next midnight) or 23
  bool compactTime;           // minutes optional, colons optional
  bool blankBeforeZone;       // "18:30 +0200"
  bool boundedOffset;         // offsets at most 23:59
  bool boundInstant;          // bound the instant (kMaxInstantMillis); else the date's day count
};

// The values are matched to the fields by position, so reordering or inserting a field in Grammar
// silently changes what both readers accept.
constexpr Grammar kLenient{true, 6, true, 24, true, true, false, true};
constexpr Grammar kStrict{false, 9, false, 23, false, false, true, false};

// A small cursor over ASCII text for the reader.
struct Cursor {
  std::string_view text;
  std::size_t pos = 0;

  bool atEnd() const { return pos >= text.size(); }
  char peek() const { return atEnd() ? '\0' : text[pos]; }
  // Moves on only when c matches, so optional marks can be tried one after another. At the end
  // peek gives '\0', so c must not be '\0' or pos would run past the text.
  bool take(char c) {
    if (peek() != c) return false;
    ++pos;
    return true;
  }
  std::size_t digitRun() const {
    std::size_t n = 0;
    while (pos + n < text.size() && isAsciiDigit(text[pos + n])) ++n;
    return n;
  }
  // Reads exactly n digits.
  std::optional<std::int64_t> digits(std::size_t n) {
    // A longer run is fine: two digits of "1830" give 18 and leave "30", which is how times
    // without colons are split. On failure pos stays put, so another reading can be tried.
    if (digitRun() < n) return std::nullopt;
    std::int64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v * 10 + (text[pos + i] - '0');
    pos += n;
    return v;
  }
};

bool inInstantRange(std::int64_t micros) {
  constexpr std::int64_t kLimit = kMaxInstantMillis * 1000;
  return micros >= -kLimit && micros <= kLimit;
}

std::optional<Instant> readIso(std::string_view text, const Grammar& g, ZonelessTime zoneless) {
  Cursor in{text};

  // Date: "YYYYMMDD" (basic form) is told apart from "YYYY-MM-DD" by the
  // missing hyphen after the year.
  int sign = 1;
  if (in.take('-')) {
    sign = -1;
  } else {
    in.take('+');
  }
  const std::size_t run = in.digitRun();
  std::size_t yearDigits = run;
  const bool extended = in.pos + run < text.size() && text[in.pos + run] == '-';
  // Without hyphens the last four digits of the run are month and day, so 8 digits leave a
  // four-digit year and 10 leave six: "20240501" gives 2024, 05, 01.
  if (!extended) {
    if (!g.basicForm || run < 8 || run > 10) return std::nullopt;
    yearDigits = run - 4;
  }
  if (yearDigits < 4 || yearDigits > g.maxYearDigits) return std::nullopt;
  const auto yearDigitsValue = in.digits(yearDigits);
  if (extended) in.take('-');
  const auto month = in.digits(2);
  if (extended && !in.take('-')) return std::nullopt;
  const auto day = in.digits(2);
  if (!yearDigitsValue || !month || !day) return std::nullopt;
  const std::int64_t year = sign * *yearDigitsValue;
  if (*month < 1 || *month > 12) return std::nullopt;
  // "2024-04-31" passes here under the lenient grammar and later becomes 1 May, while the strict
  // one refuses it.
  if (g.daysCarryOver ? (*day < 1 || *day > 31) : !isRealDate(year, static_cast<int>(*month), static_cast<int>(*day))) {
    return std::nullopt;
  }

  std::int64_t hour = 0, minute = 0, second = 0, micros = 0;
  bool hasZone = false;
  std::int64_t offsetMinutes = 0;
  if (!in.atEnd()) {
    if (!(in.take('T') || in.take('t') || in.take(' '))) return std::nullopt;
    const auto h = in.digits(2);
    if (!h) return std::nullopt;
    hour = *h;
    const std::size_t beforeMinute = in.pos;
    const bool minuteColon = in.take(':');
    if (!minuteColon && !g.compactTime) return std::nullopt;
    if (const auto m = in.digits(2)) {
      minute = *m;
      const std::size_t beforeSecond = in.pos;
      const bool secondColon = in.take(':');
      // Seconds without a colon count only in compact time; under the strict grammar the "45" of
      // "18:3045" is left over and then refused as a zone.
      const auto s = secondColon || g.compactTime ? in.digits(2) : std::nullopt;
      if (s) {
        second = *s;
        if (in.take('.') || in.take(',')) {
          const std::size_t n = in.digitRun();
          if (n == 0) return std::nullopt;
          // Runs six times whatever the length, padding with zeros: ".5" gives 500000 and
          // ".1234567" gives 123456.
          for (std::size_t i = 0; i < 6; ++i) {
            micros = micros * 10 + (i < n ? text[in.pos + i] - '0' : 0);
          }
          in.pos += n;  // digits past the microseconds are dropped
        }
      } else if (secondColon) {
        return std::nullopt;
      } else {
        in.pos = beforeSecond;
      }
    } else if (minuteColon || !g.compactTime) {
      return std::nullopt;
    } else {
      in.pos = beforeMinute;
    }
    // Hour 24 may carry minutes too: lenient "24:30" becomes 00:30 of the next day.
    if (hour > g.maxHour || minute > 59 || second > 59) return std::nullopt;

    // Zone designator.
    if (!in.atEnd()) {
      if (g.blankBeforeZone) in.take(' ');
      if (in.take('Z') || in.take('z')) {
        hasZone = true;
      } else if (in.peek() == '+' || in.peek() == '-') {
        const int offsetSign = in.peek() == '-' ? -1 : 1;
        ++in.pos;
        const auto oh = in.digits(2);
        if (!oh) return std::nullopt;
        std::int64_t om = 0;
        const bool colon = in.take(':');
        if (const auto m = in.digits(2)) {
          om = *m;
        } else if (colon) {
          return std::nullopt;
        }
        if (g.boundedOffset && (*oh > 23 || om > 59)) return std::nullopt;
        hasZone = true;
        // Kept signed in minutes and subtracted later: "18:30+02:00" gives 120, so the UTC time is
        // 16:30.
        offsetMinutes = offsetSign * (*oh * 60 + om);
      } else {
        return std::nullopt;
      }
    }
  }
  if (!in.atEnd()) return std::nullopt;

  const int m = static_cast<int>(*month);
  const int d = static_cast<int>(*day);
  if (g.boundInstant) {
    // A date this far out lies outside the range whatever its time and zone
    // (an offset moves it by less than a week); it is refused before its
    // microseconds are counted, which would overflow from about the year
    // 292,000 on.
    constexpr std::int64_t kDaysInRange = kMaxInstantMillis / (kSecondsPerDay * 1000);
    const std::int64_t days = daysFromCivil(year, m, d);
    // kDaysInRange comes to 100,000,000; the seven days of slack let border dates through to the
    // exact check on the finished instant.
    if (days < -kDaysInRange - 7 || days > kDaysInRange + 7) return std::nullopt;
    Instant result;
    if (hasZone || zoneless == ZonelessTime::utc) {
      result = utcInstant(year, m, d, hour, minute - offsetMinutes, second);
    } else {
      if (year < std::numeric_limits<int>::min() + 1900 || year > std::numeric_limits<int>::max()) {
        return std::nullopt;
      }
      result = localInstant(year, m, d, static_cast<int>(hour), static_cast<int>(minute), static_cast<int>(second));
    }
    result += microseconds(micros);
    if (!inInstantRange(result.time_since_epoch().count())) return std::nullopt;
    return result;
  }

  // Keep the result well inside the microsecond range (about ±292,000 years).
  const std::int64_t days = daysFromCivil(year, m, d);
  // 100,000,000 days are 8.64e18 microseconds, which leaves a signed 64-bit count enough room for
  // the time of day and the offset.
  if (days < -100'000'000LL || days > 100'000'000LL) return std::nullopt;
  std::int64_t seconds = days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  if (hasZone) {
    seconds -= offsetMinutes * 60;
  } else if (zoneless == ZonelessTime::local) {
    if (year < -100000 || year > 100000) return std::nullopt;
    // The C library applies the zone here, so the seconds counted above, which take the fields as
    // UTC, do not apply. A time it cannot place is refused.
    const auto local =
        checkedLocalInstant(year, m, d, static_cast<int>(hour), static_cast<int>(minute), static_cast<int>(second));
    if (!local) return std::nullopt;
    return *local + microseconds(micros);
  }
  return Instant(microseconds(seconds * kMicrosPerSecond + micros));
}

}  // namespace

std::string formatIsoUtc(Instant t, IsoYearDigits expandedYear) {
  // Floor, not truncation, keeps the time of day non-negative before 1970: one microsecond before
  // the epoch is day -1 with 86,399,999,999 microseconds, written as 1969-12-31T23:59:59.999999Z.
  const auto dayStart = std::chrono::floor<std::chrono::days>(t);
  const std::int64_t microOfDay = (t - dayStart).count();
  const CivilDate date = civilFromDays(dayStart.time_since_epoch().count());
  const std::int64_t secondOfDay = microOfDay / kMicrosPerSecond;
  const std::int64_t fraction = microOfDay % kMicrosPerSecond;

  char year[32];
  if (date.year >= 0 && date.year <= 9999) {
    std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(date.year));
  } else {
    // The sign is printed apart from the magnitude so that the width counts digits only: year -1
    // with six becomes "-000001".
    std::snprintf(year, sizeof year, "%c%0*lld", date.year < 0 ? '-' : '+', static_cast<int>(expandedYear),
                  static_cast<long long>(date.year < 0 ? -date.year : date.year));
  }
  char buf[96];
  if (fraction % 1000 == 0) {
    std::snprintf(buf, sizeof buf, "%s-%02d-%02dT%02lld:%02lld:%02lld.%03lldZ", year, date.month, date.day,
                  static_cast<long long>(secondOfDay / 3600), static_cast<long long>(secondOfDay / 60 % 60),
                  static_cast<long long>(secondOfDay % 60), static_cast<long long>(fraction / 1000));
  } else {
    std::snprintf(buf, sizeof buf, "%s-%02d-%02dT%02lld:%02lld:%02lld.%06lldZ", year, date.month, date.day,
                  static_cast<long long>(secondOfDay / 3600), static_cast<long long>(secondOfDay / 60 % 60),
                  static_cast<long long>(secondOfDay % 60), static_cast<long long>(fraction));
  }
  return buf;
}

std::string formatIsoLocal(Instant t) {
  const time_t clock = static_cast<time_t>(std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
  tm fields{};
  const std::int64_t offset = localtime_r(&clock, &fields) != nullptr ? fields.tm_gmtoff : 0;
  // Adding the offset makes the UTC fields show the wall clock: 16:30Z at offset 7200 reads 18:30.
  // If the lookup failed, the offset is 0 and the text shows UTC.
  std::string text = formatIsoUtc(t + std::chrono::seconds(offset), IsoYearDigits::four);
  text.pop_back();  // the "Z"
  return text;
}

std::optional<Instant> parseIsoDateTime(std::string_view text) { return readIso(text, kLenient, ZonelessTime::local); }

std::optional<Instant> parseIsoDateTimeStrict(std::string_view text, ZonelessTime zoneless) {
  return readIso(text, kStrict, zoneless);
}

}  // namespace tavero

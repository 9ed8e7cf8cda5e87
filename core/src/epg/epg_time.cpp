/*
 * Converts between microsecond instants, calendar dates and ISO 8601 text. The UTC side is pure
 * integer arithmetic built on daysFromCivil and its inverse civilFromDays, while local times go
 * through the C library and so depend on the process's time zone. parseIsoDateTime walks the text
 * with a Cursor, then hands the fields to utcInstant when a zone was given and to localInstant
 * otherwise.
 */
#include "epg/epg_time.h"

#include <time.h>

#include <cstdio>
#include <limits>

namespace tavero {

namespace {

using std::chrono::microseconds;

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Rounds towards minus infinity, where plain division rounds towards zero. Times before 1970 need
// this: second -1 belongs to day -1, as floorDiv(-1, 86400) gives, not to day 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

bool isLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; isRealDate checks it before calling.
int daysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool inRange(std::int64_t micros) {
  constexpr std::int64_t kLimit = kMaxInstantMillis * 1000;
  return micros >= -kLimit && micros <= kLimit;
}

// A small cursor over ASCII text for the ISO reader.
struct Cursor {
  std::string_view text;
  std::size_t pos = 0;

  bool atEnd() const { return pos >= text.size(); }
  // The NUL returned at the end matches none of the characters the reader looks for, so take()
  // needs no end check of its own.
  char peek() const { return atEnd() ? '\0' : text[pos]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos;
    return true;
  }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  std::size_t digitRun() const {
    std::size_t n = 0;
    while (pos + n < text.size() && isDigit(text[pos + n])) ++n;
    return n;
  }
  // Reads exactly n digits.
  std::optional<std::int64_t> digits(std::size_t n) {
    // A failed read leaves pos where it was, which lets the caller try something else there. A
    // longer run is fine: "0131" yields 01, then 31.
    if (digitRun() < n) return std::nullopt;
    std::int64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v * 10 + (text[pos + i] - '0');
    pos += n;
    return v;
  }
};

}  // namespace

Instant toInstant(std::chrono::system_clock::time_point t) {
  // Floor, not truncation, keeps finer clock ticks before 1970 from being rounded up into a later
  // microsecond.
  return std::chrono::floor<microseconds>(t);
}

std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  // Counting years from March makes the leap day the last day of the year,
  // so the day of the year is a linear function of the month.
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  // The Gregorian calendar repeats every 400 years, or 146'097 days, so the rest works on a year
  // from 0 to 399.
  const std::int64_t era = floorDiv(y, 400);
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t shiftedMonth = month > 2 ? month - 3 : month + 9;
  // Gives the days before each month counted from March: 0 for March, 31 for April, 61 for May. A
  // day past the month's end simply runs on into the next month.
  const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + (day - 1);
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // Shifts the count from 1 March of year 0 to 1970-01-01. For that date itself, era 4 and
  // dayOfEra 135'080 give 584'388 + 135'080 - 719'468 = 0.
  return era * 146'097 + dayOfEra - 719'468;
}

CivilDate civilFromDays(std::int64_t days) {
  const std::int64_t z = days + 719'468;
  const std::int64_t era = floorDiv(z, 146'097);
  const std::int64_t dayOfEra = z - era * 146'097;
  // Takes the leap days out before dividing by 365. On the last day of an era, 146'096 - 100 + 4 -
  // 1 = 145'999 gives year 399, where the raw division would give 400.
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Inverts the month formula of daysFromCivil: day 30 gives 152 / 153 = 0 (March), day 31 gives
  // 157 / 153 = 1 (April).
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  // January and February were counted with the previous March-based year, so they get one year
  // back.
  return CivilDate{yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool isRealDate(std::int64_t year, int month, int day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

// Fields are not range-checked but simply summed, so hour 24 or a negative minute carries into the
// neighbouring day or hour.
Instant utcInstant(std::int64_t year, int month, int day, std::int64_t hour, std::int64_t minute,
                   std::int64_t second) {
  const std::int64_t seconds =
      daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  return Instant(microseconds(seconds * kMicrosPerSecond));
}

CivilDate localDateOf(Instant t) {
  const std::int64_t seconds = floorDiv(t.time_since_epoch().count(), kMicrosPerSecond);
  const time_t clock = static_cast<time_t>(seconds);
  tm fields{};
  if (localtime_r(&clock, &fields) == nullptr) {
    // When the C library cannot convert the time, the UTC date stands in for the local one.
    return civilFromDays(floorDiv(seconds, kSecondsPerDay));
  }
  return CivilDate{static_cast<std::int64_t>(fields.tm_year) + 1900, fields.tm_mon + 1, fields.tm_mday};
}

// mktime normalises fields outside their usual range, so hour 24 becomes midnight of the next day,
// as in utcInstant.
Instant localInstant(std::int64_t year, int month, int day, int hour, int minute, int second) {
  tm fields{};
  fields.tm_year = static_cast<int>(year - 1900);
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;  // let the zone rules decide
  const time_t clock = mktime(&fields);
  return Instant(microseconds(static_cast<std::int64_t>(clock) * kMicrosPerSecond));
}

std::string formatIsoUtc(Instant t) {
  const std::int64_t micros = t.time_since_epoch().count();
  // Flooring keeps microOfDay non-negative: -1 microsecond is day -1 and prints as
  // 1969-12-31T23:59:59.999999Z.
  const std::int64_t days = floorDiv(micros, kSecondsPerDay * kMicrosPerSecond);
  const std::int64_t microOfDay = micros - days * kSecondsPerDay * kMicrosPerSecond;
  const CivilDate date = civilFromDays(days);
  const std::int64_t secondOfDay = microOfDay / kMicrosPerSecond;
  const std::int64_t fraction = microOfDay % kMicrosPerSecond;

  char year[32];
  // Years outside 0 to 9999 get a sign and six digits, such as +012345 or -000001, a form
  // parseIsoDateTime reads back.
  if (date.year >= 0 && date.year <= 9999) {
    std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(date.year));
  } else {
    std::snprintf(year, sizeof year, "%c%06lld", date.year < 0 ? '-' : '+',
                  static_cast<long long>(date.year < 0 ? -date.year : date.year));
  }
  char buf[96];
  // Three decimals are enough when the microseconds are whole milliseconds: 123000 prints as .123,
  // 123456 as .123456.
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

std::optional<Instant> parseIsoDateTime(std::string_view text) {
  Cursor in{text};

  // Date: the year takes 4 to 6 digits; "YYYYMMDD" (basic form) is told
  // apart from "YYYY-MM-DD" by the missing hyphen.
  int sign = 1;
  if (in.take('-')) {
    sign = -1;
  } else {
    in.take('+');
  }
  const std::size_t run = in.digitRun();
  std::size_t yearDigits = run;
  const bool extended = in.pos + run < text.size() && text[in.pos + run] == '-';
  if (!extended) {
    // In the basic form the run holds year, month and day together, so its last four digits are
    // taken off: 20240131 leaves a four-digit year.
    if (run < 8 || run > 10) return std::nullopt;
    yearDigits = run - 4;
  }
  if (yearDigits < 4 || yearDigits > 6) return std::nullopt;
  const auto year = in.digits(yearDigits);
  if (extended) in.take('-');
  const auto month = in.digits(2);
  if (extended && !in.take('-')) return std::nullopt;
  const auto day = in.digits(2);
  if (!year || !month || !day) return std::nullopt;
  // The day is checked against 31 whatever the month, so 2024-02-31 is accepted and becomes 2
  // March.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;

  std::int64_t hour = 0, minute = 0, second = 0, micros = 0;
  bool hasZone = false;
  std::int64_t offsetMinutes = 0;
  // A date alone means local midnight, since a zone is only looked for after a time.
  if (!in.atEnd()) {
    if (!(in.take('T') || in.take('t') || in.take(' '))) return std::nullopt;
    const auto h = in.digits(2);
    if (!h) return std::nullopt;
    hour = *h;
    const std::size_t beforeMinute = in.pos;
    const bool minuteColon = in.take(':');
    // Minutes and seconds may be left out, but a colon demands the digits after it: "T12" and
    // "T1230" pass, "T12:" does not.
    if (const auto m = in.digits(2)) {
      minute = *m;
      const std::size_t beforeSecond = in.pos;
      const bool secondColon = in.take(':');
      if (const auto s = in.digits(2)) {
        second = *s;
        if (in.take('.') || in.take(',')) {
          const std::size_t n = in.digitRun();
          if (n == 0) return std::nullopt;
          // Short fractions are padded with zeros to six digits, so .5 becomes 500000.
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
    } else if (minuteColon) {
      return std::nullopt;
    } else {
      in.pos = beforeMinute;
    }
    if (hour > 24 || minute > 59 || second > 59) return std::nullopt;

    // Zone designator, optionally after one blank.
    if (!in.atEnd()) {
      in.take(' ');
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
        hasZone = true;
        // Minutes east of UTC, subtracted below to get UTC: 12:00+05:30 gives 330, hence minute
        // -330 and 06:30Z.
        offsetMinutes = offsetSign * (*oh * 60 + om);
      } else {
        return std::nullopt;
      }
    }
  }
  if (!in.atEnd()) return std::nullopt;

  const std::int64_t y = sign * *year;
  Instant result;
  if (hasZone) {
    result = utcInstant(y, static_cast<int>(*month), static_cast<int>(*day), hour, minute - offsetMinutes,
                        second);
  } else {
    if (y < std::numeric_limits<int>::min() + 1900 || y > std::numeric_limits<int>::max()) {
      return std::nullopt;
    }
    result = localInstant(y, static_cast<int>(*month), static_cast<int>(*day), static_cast<int>(hour),
                          static_cast<int>(minute), static_cast<int>(second));
  }
  // Added last because both conversions work in whole seconds.
  result += microseconds(micros);
  if (!inRange(result.time_since_epoch().count())) return std::nullopt;
  return result;
}

}  // namespace tavero

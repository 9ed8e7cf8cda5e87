/*
 * Converts library times between microsecond instants and ISO 8601 style text. Formatting splits
 * the instant into a day number and a time of day and always writes UTC. Parsing reads the text
 * from left to right through Reader, checks the ranges, and goes back through the day number; only
 * text without a zone is resolved by the C library as local time. Any mismatch gives nullopt, not
 * a partial result.
 */
#include "library/library_time.h"

#include <ctime>
#include <cstdint>
#include <cstdio>

namespace tavero {
namespace {

using std::chrono::microseconds;

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  // Years are counted from March, so the leap day falls at the end and January and February belong
  // to the year before.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 years, and 719468 the days from 0000-03-01 to 1970-01-01.
  // For 1970-01-01 the era is 4, yoe 369 and doe 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Removes the leap days before dividing by 365. The last term matters on the final day of an
  // era: doe 146096 gives 145999 / 365 = 399, where it would otherwise reach 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts from March as 0, so 9 is December and 10 is January, which belongs to the next
  // calendar year.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(std::int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Needs a month from 1 to 12, as it indexes the table directly.
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  // C++ division truncates toward zero; this corrects it downwards, so -1 divided by a day's
  // length gives -1 instead of 0.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  // Exactly n decimal digits.
  bool digits(int n, int& out) {
    out = 0;
    for (int i = 0; i < n; ++i) {
      const char c = peek();
      // Digits read before the failure stay consumed, so a caller has to give up instead of trying
      // another form.
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
      ++pos_;
    }
    return true;
  }
  bool isDigit() const { return peek() >= '0' && peek() <= '9'; }
  void skip() { ++pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

Instant libraryInstant(std::chrono::system_clock::time_point t) {
  return std::chrono::floor<microseconds>(t);
}

std::string formatLibraryTime(Instant t) {
  const std::int64_t us = t.time_since_epoch().count();
  const std::int64_t days = floorDiv(us, 86'400'000'000LL);
  // Never negative thanks to the floored day: us = -1 gives day -1 and 86,399,999,999, which
  // prints as 1969-12-31T23:59:59.999999Z.
  const std::int64_t inDay = us - days * 86'400'000'000LL;
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
  civilFromDays(days, year, month, day);
  const auto secs = inDay / 1'000'000;
  const auto micros = inDay % 1'000'000;
  char buffer[64];
  // Years outside 0 to 9999 carry a sign, as in "-0044" or "+12000"; parseLibraryTime accepts both
  // forms.
  const char* yearForm = year >= 0 && year <= 9999 ? "%04lld" : "%+05lld";
  int n = std::snprintf(buffer, sizeof buffer, yearForm, static_cast<long long>(year));
  n += std::snprintf(buffer + n, sizeof buffer - static_cast<std::size_t>(n), "-%02d-%02dT%02d:%02d:%02d", month, day,
                     static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
  if (micros % 1000 == 0) {
    std::snprintf(buffer + n, sizeof buffer - static_cast<std::size_t>(n), ".%03dZ", static_cast<int>(micros / 1000));
  } else {
    std::snprintf(buffer + n, sizeof buffer - static_cast<std::size_t>(n), ".%06dZ", static_cast<int>(micros));
  }
  return buffer;
}

std::optional<Instant> parseLibraryTime(std::string_view text) {
  Reader in(text);
  int sign = 1;
  if (in.take('-')) {
    sign = -1;
  } else {
    in.take('+');
  }
  std::int64_t year = 0;
  int yearDigits = 0;
  // The limit of nine digits keeps the year small; a tenth digit then fails as a missing "-".
  while (in.isDigit() && yearDigits < 9) {
    year = year * 10 + (in.peek() - '0');
    in.skip();
    ++yearDigits;
  }
  if (yearDigits < 4) return std::nullopt;
  year *= sign;
  int month = 0;
  int day = 0;
  if (!in.take('-') || !in.digits(2, month) || !in.take('-') || !in.digits(2, day)) return std::nullopt;
  // The month is checked first, because daysInMonth must not see a value outside its table.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;

  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int64_t micros = 0;
  bool hasTime = false;
  if (in.take('T') || in.take('t') || in.take(' ')) {
    hasTime = true;
    if (!in.digits(2, hour) || !in.take(':') || !in.digits(2, minute)) return std::nullopt;
    if (in.take(':')) {
      if (!in.digits(2, second)) return std::nullopt;
      if (in.take('.') || in.take(',')) {
        if (!in.isDigit()) return std::nullopt;
        std::int64_t scale = 100'000;
        while (in.isDigit()) {
          micros += (in.peek() - '0') * scale;
          // ".5" adds 5 * 100,000 = 500,000 µs. After six digits the scale is 0, so further digits
          // are read but cut off, not rounded.
          scale /= 10;
          in.skip();
        }
      }
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  }

  // Stays empty for a date alone or a time without a zone, and both are then taken as local time.
  std::optional<std::int64_t> offsetMinutes;
  if (hasTime) {
    if (in.take('Z') || in.take('z')) {
      offsetMinutes = 0;
    } else if (in.peek() == '+' || in.peek() == '-') {
      const int offsetSign = in.peek() == '-' ? -1 : 1;
      in.skip();
      int oh = 0;
      int om = 0;
      if (!in.digits(2, oh)) return std::nullopt;
      // Accepts "+05", "+05:30" and "+0530".
      if (in.take(':')) {
        if (!in.digits(2, om)) return std::nullopt;
      } else if (in.isDigit()) {
        if (!in.digits(2, om)) return std::nullopt;
      }
      if (oh > 23 || om > 59) return std::nullopt;
      offsetMinutes = offsetSign * (oh * 60 + om);
    }
  }
  if (!in.atEnd()) return std::nullopt;

  const std::int64_t days = daysFromCivil(year, month, day);
  // Keep the result well inside the microsecond range (about ±292,000 years).
  if (days < -100'000'000LL || days > 100'000'000LL) return std::nullopt;
  std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
  if (offsetMinutes) {
    // Local time minus offset gives UTC: 12:00+02:00 loses 7200 s and becomes 10:00.
    seconds -= *offsetMinutes * 60;
  } else {
    // Local wall-clock time: let the C library resolve the zone.
    std::tm fields{};
    fields.tm_year = static_cast<int>(year - 1900);
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // Lets mktime work out whether daylight saving applies on that date.
    fields.tm_isdst = -1;
    if (year < -100000 || year > 100000) return std::nullopt;
    const std::time_t local = std::mktime(&fields);
    if (local == static_cast<std::time_t>(-1) && !(fields.tm_year == 69 && fields.tm_mon == 11 && fields.tm_mday == 31)) {
      return std::nullopt;
    }
    // Replaces the sum computed above, which treated the fields as UTC.
    seconds = static_cast<std::int64_t>(local);
  }
  // The day limit keeps the product near 8.64e18, below the 64-bit maximum of about 9.22e18.
  return Instant(microseconds(seconds * 1'000'000 + micros));
}

}  // namespace tavero

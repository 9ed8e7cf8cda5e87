/*
 * Converts between calendar dates and instants counted in microseconds since 1970. UTC conversions
 * are integer arithmetic on Gregorian day numbers, and local ones go through localtime_r and
 * mktime. The converting functions do not check that a date exists; isRealDate answers that.
 */
#include "util/instant.h"

#include <time.h>

namespace tavero {

namespace {

using std::chrono::microseconds;

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Rounds towards minus infinity where C++ division truncates: -1 second over 86,400 gives day -1,
// not 0, so times before 1970 land on the right day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

bool isLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(std::int64_t year, int month) {
  // The month must be 1 to 12 here; isRealDate tests it first.
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

// Floor also moves times before 1970 to the earlier microsecond.
Instant toInstant(std::chrono::system_clock::time_point t) { return std::chrono::floor<microseconds>(t); }

std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  // Counting years from March makes the leap day the last day of the year,
  // so the day of the year is a linear function of the month.
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = floorDiv(y, 400);
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t shiftedMonth = month > 2 ? month - 3 : month + 9;
  // March to July hold 153 days in five months, a pattern that repeats. April has shiftedMonth 1,
  // and (153 + 2) / 5 = 31 is the length of March.
  const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + (day - 1);
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146,097 days, and 719,468 days lie between 0000-03-01 and 1970-01-01,
  // which therefore gives 0.
  return era * 146'097 + dayOfEra - 719'468;
}

CivilDate civilFromDays(std::int64_t days) {
  const std::int64_t z = days + 719'468;
  const std::int64_t era = floorDiv(z, 146'097);
  const std::int64_t dayOfEra = z - era * 146'097;
  // Takes the leap days out before dividing by 365. On the last day of an era, (146,096 - 100 + 4
  // - 1) / 365 is 399; without the final term it would be 400.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Inverts the month formula: day 31 gives 157 / 153 = 1, which is April.
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  return CivilDate{yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool isRealDate(std::int64_t year, int month, int day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

// Time fields outside their usual range carry over, so hour 24 is the next midnight.
Instant utcInstant(std::int64_t year, int month, int day, std::int64_t hour, std::int64_t minute, std::int64_t second) {
  const std::int64_t seconds = daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  return Instant(microseconds(seconds * kMicrosPerSecond));
}

CivilDate localDateOf(Instant t) {
  const std::int64_t seconds = floorDiv(t.time_since_epoch().count(), kMicrosPerSecond);
  const time_t clock = static_cast<time_t>(seconds);
  tm fields{};
  // A year too large for tm makes this fail, and the UTC date is returned instead.
  if (localtime_r(&clock, &fields) == nullptr) {
    return civilFromDays(floorDiv(seconds, kSecondsPerDay));
  }
  return CivilDate{static_cast<std::int64_t>(fields.tm_year) + 1900, fields.tm_mon + 1, fields.tm_mday};
}

namespace {

// mktime of the wall-clock fields; `fields` holds them normalised afterwards.
time_t localClock(tm& fields, std::int64_t year, int month, int day, int hour, int minute, int second) {
  fields.tm_year = static_cast<int>(year - 1900);
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;  // let the zone rules decide
  // Fields out of range are carried over, so 31 April becomes 1 May.
  return mktime(&fields);
}

}  // namespace

Instant localInstant(std::int64_t year, int month, int day, int hour, int minute, int second) {
  tm fields{};
  const time_t clock = localClock(fields, year, month, day, hour, minute, second);
  return Instant(microseconds(static_cast<std::int64_t>(clock) * kMicrosPerSecond));
}

std::optional<Instant> checkedLocalInstant(std::int64_t year, int month, int day, int hour, int minute, int second) {
  tm fields{};
  const time_t clock = localClock(fields, year, month, day, hour, minute, second);
  // -1 is also the answer for the last second of 1969.
  if (clock == static_cast<time_t>(-1) && !(fields.tm_year == 69 && fields.tm_mon == 11 && fields.tm_mday == 31)) {
    return std::nullopt;
  }
  return Instant(microseconds(static_cast<std::int64_t>(clock) * kMicrosPerSecond));
}

}  // namespace tavero

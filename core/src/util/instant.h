#pragma once
// Absolute instants at microsecond resolution (guide times, library records,
// caches) and the calendar arithmetic around them. Local time (the system
// time zone, as TZ selects it) only enters when a caller reads or writes
// wall-clock fields; comparisons never depend on it. Their ISO 8601 text form
// is in iso_time.h.

#include <chrono>
#include <cstdint>
#include <optional>

namespace tavero {

/// An absolute point in time, microseconds since 1970-01-01T00:00:00Z.
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

/// Instants further than this many milliseconds from the epoch are refused
/// wherever outside data names a time (about 273,790 years either way), so
/// that every accepted instant can also be written as a calendar date.
inline constexpr std::int64_t kMaxInstantMillis = 8'640'000'000'000'000;

/// The instant of a system-clock time, floored to the microsecond.
Instant toInstant(std::chrono::system_clock::time_point t);

/// A calendar date (proleptic Gregorian, astronomical year numbering).
struct CivilDate {
  std::int64_t year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  bool operator==(const CivilDate&) const = default;
};

/// Days since 1970-01-01 of a date. Out-of-range days carry over into the
/// following months (day 31 of April is 1 May); month must be 1..12.
std::int64_t daysFromCivil(std::int64_t year, int month, int day);

/// The date of a day count since 1970-01-01.
CivilDate civilFromDays(std::int64_t days);

/// Whether year/month/day names a real date (29 February only in leap years).
bool isRealDate(std::int64_t year, int month, int day);

/// The UTC instant of the given fields. Fields beyond their range carry over
/// into the next larger unit (hour 24 is midnight of the next day, minute 75
/// is one hour and fifteen minutes); month must be 1..12.
Instant utcInstant(std::int64_t year, int month, int day, std::int64_t hour = 0, std::int64_t minute = 0,
                   std::int64_t second = 0);

/// The date that the system's local time zone shows at instant t.
CivilDate localDateOf(Instant t);

/// The instant at which the local wall clock shows the given date and time.
/// Times that fall into a daylight-saving gap or fold are resolved the way
/// the C library's mktime resolves them. Fields carry over like utcInstant.
Instant localInstant(std::int64_t year, int month, int day, int hour, int minute, int second = 0);

/// localInstant, or nothing where the C library cannot place the time.
std::optional<Instant> checkedLocalInstant(std::int64_t year, int month, int day, int hour, int minute, int second = 0);

}  // namespace tavero

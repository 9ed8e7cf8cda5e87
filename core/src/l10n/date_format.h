#pragma once
// Dates and clock times as the interface language writes them. Date texts
// come from the language's CLDR patterns for a few standard skeletons (ICU's
// pattern generator), so each language orders and spells them its own way.
//
// Local time is the process's time zone as the C library sees it (TZ), read
// on every call; the ICU formatters only ever see a calendar date and never
// consult a time zone of their own, so a change of TZ takes effect at once.

#include <chrono>
#include <cstdint>
#include <string>

#include "l10n/app_language.h"
#include "util/instant.h"

namespace tavero {

/// The CLDR skeletons the views use.
enum class DateSkeleton {
  weekday,          ///< "EEEE": the full weekday name ("Sunday")
  monthDay,         ///< "MMMd": abbreviated month and day ("Mar 30")
  yearMonthDay,     ///< "yMMMd": abbreviated month, day and year ("Mar 30, 2025")
  longDate,         ///< "yMMMMd": full month, day and year ("March 30, 2025")
  weekdayMonthDay,  ///< "MMMEd": abbreviated weekday, month and day ("Sun, Mar 30")
};

/// The text of a calendar date in the language's pattern for the skeleton.
/// Thread-safe. Falls back to the ISO form "YYYY-MM-DD" should ICU fail.
[[nodiscard]] std::string formatDateSkeleton(AppLanguage language, DateSkeleton skeleton, const CivilDate& date);

/// The local wall-clock fields of an instant.
struct LocalDateTime {
  CivilDate date;
  int hour = 0;    ///< 0..23
  int minute = 0;  ///< 0..59
};

/// The local date and time that the system's time zone shows at t.
[[nodiscard]] LocalDateTime localDateTimeOf(std::chrono::system_clock::time_point t);

/// "HH:mm" of t in local time: hour 0..23 and minute, each with at least two
/// digits ("07:05", "23:59"). The same in every language.
[[nodiscard]] std::string formatClockText(std::chrono::system_clock::time_point t);

/// Calendar days from `from` to `to` (negative when `to` is earlier). Counts
/// dates, not 24-hour spans: the 23-hour day of a spring-forward change is
/// still one day.
[[nodiscard]] std::int64_t calendarDaysBetween(const CivilDate& from, const CivilDate& to);

}  // namespace tavero

#pragma once
// ISO 8601 text of instants: one writer and one reader for the guide, its
// caches, the library's records and the pop-out presence file.
//
// The reader comes in two grammars on purpose. The lenient one takes what
// outside data (guide files, panel answers) writes; the strict one reads the
// records this program writes and refuses anything that is not a real date
// and time of day.

#include <optional>
#include <string>
#include <string_view>

#include "util/instant.h"

namespace tavero {

/// How many digits a year outside 0..9999 gets at least (always with its
/// sign): 6 is ISO 8601's expanded form ("+012345", "-000001"), which the
/// guide and the caches write; the library's records write 4 ("+12345",
/// "-0001"). Stored texts depend on the choice.
enum class IsoYearDigits { four = 4, six = 6 };

/// ISO 8601 text in UTC: "YYYY-MM-DDTHH:MM:SS.mmmZ", with six fraction digits
/// instead of three when the microseconds are not zero.
[[nodiscard]] std::string formatIsoUtc(Instant t, IsoYearDigits expandedYear = IsoYearDigits::six);

/// The wall-clock time that the local time zone shows at t, as ISO 8601 text
/// without a zone designator: "YYYY-MM-DDTHH:MM:SS.mmm", six fraction digits
/// when the microseconds are not zero, years outside 0..9999 written as
/// IsoYearDigits::four says. The readers take it back as local time.
[[nodiscard]] std::string formatIsoLocal(Instant t);

/// The lenient reader: a date ("2024-05-01" or "20240501", optional sign and
/// up to six year digits; a day past the month's end carries over), optionally
/// "T", "t" or a blank and a time ("18:30", "18:30:00", "1830", "183000",
/// hour 24 allowed, with a "." or "," fraction of any length after the
/// seconds, of which microseconds are kept), optionally a blank and "Z" or an
/// offset "+HH:MM", "+HHMM" or "+HH". Without a zone designator the text is
/// local time. Returns nothing for text of another shape or an instant further
/// than kMaxInstantMillis from the epoch.
[[nodiscard]] std::optional<Instant> parseIsoDateTime(std::string_view text);

/// What the strict reader makes of a time without a zone designator.
enum class ZonelessTime { local, utc };

/// The strict reader: a real date "YYYY-MM-DD" (optional sign, 4 to 9 year
/// digits), then optionally "T", "t" or a blank and "HH:MM" or "HH:MM:SS"
/// (hour 0..23) with an optional "." or "," fraction after the seconds (digits
/// past the microsecond are dropped), then "Z", "+HH:MM", "+HHMM", "+HH" (or
/// "-"; at most 23:59) or nothing. A date alone is midnight. Text without a
/// zone is read as `zoneless` says. Nothing for any other text, a field out of
/// range or a date further than 100,000,000 days from the epoch.
[[nodiscard]] std::optional<Instant> parseIsoDateTimeStrict(std::string_view text,
                                                            ZonelessTime zoneless = ZonelessTime::local);

}  // namespace tavero

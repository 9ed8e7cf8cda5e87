#pragma once
// Times of the personal library: UTC instants at microsecond resolution and
// their stored text form.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tavero {

/// An absolute point in time, microseconds since 1970-01-01T00:00:00Z.
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

/// The instant of a system-clock time, floored to the microsecond.
[[nodiscard]] Instant libraryInstant(std::chrono::system_clock::time_point t);

/// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC, with six fraction digits instead of
/// three when the microseconds are not zero. Years outside 0..9999 are written
/// with their sign and all their digits.
[[nodiscard]] std::string formatLibraryTime(Instant t);

/// Reads what formatLibraryTime writes and the usual ISO 8601 variants: a
/// date "YYYY-MM-DD", then "T" or a blank and "HH:MM" or "HH:MM:SS" with an
/// optional "." or "," fraction (digits past the microsecond are dropped),
/// then "Z", "+HH:MM", "+HHMM", "+HH" (or "-") or nothing, which means local
/// time. A date alone is local midnight. Nothing for any other text or a
/// field out of range.
[[nodiscard]] std::optional<Instant> parseLibraryTime(std::string_view text);

}  // namespace tavero

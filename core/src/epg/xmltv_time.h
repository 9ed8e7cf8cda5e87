#pragma once
// The time format of XMLTV programme attributes.

#include <optional>
#include <string_view>

#include "util/instant.h"

namespace tavero {

/// Reads an XMLTV time: after trimming, "YYYYMMDD" optionally followed by
/// "hh", "hhmm" or "hhmmss", then optional blanks and an offset "+hhmm" or
/// "-hhmm" (hours alone allowed). Missing time fields are 0; a month outside
/// 1..12 or a day outside 1..31 gives nothing; other fields past their range
/// carry over (31 April is 1 May, minute 75 is 1 h 15 min). Offset digits
/// without a sign are ignored and the time is read as UTC.
std::optional<Instant> parseXmltvTime(std::string_view text);

}  // namespace tavero

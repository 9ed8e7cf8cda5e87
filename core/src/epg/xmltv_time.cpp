#include "epg/xmltv_time.h"

#include <algorithm>
#include <cstddef>

#include "util/ascii.h"
#include "util/text.h"
#include "util/utf8.h"

namespace tavero {

namespace {

int twoDigits(std::string_view s, std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

// Skips leading white space as a regular expression's \s sees it.
std::size_t skipSpaces(std::string_view s, std::size_t pos) {
  std::size_t next = pos;
  char32_t c = 0;
  while (nextCodePoint(s, next, c) && isUnicodeSpace(c)) pos = next;
  return pos;
}

}  // namespace

std::optional<Instant> parseXmltvTime(std::string_view raw) {
  // Nearly every feed writes "YYYYMMDDhhmmss +hhmm": read that form directly.
  // It needs no trimming and gives what the general reading below gives.
  if (raw.size() == 20 && raw[14] == ' ' && (raw[15] == '+' || raw[15] == '-')) {
    bool digitsOnly = true;
    for (std::size_t i = 0; i < 14; ++i) digitsOnly &= isAsciiDigit(raw[i]);
    for (std::size_t i = 16; i < 20; ++i) digitsOnly &= isAsciiDigit(raw[i]);
    if (digitsOnly) {
      const int month = twoDigits(raw, 4);
      const int day = twoDigits(raw, 6);
      if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
      const int offsetMinutes = twoDigits(raw, 16) * 60 + twoDigits(raw, 18);
      const int sign = raw[15] == '+' ? 1 : -1;
      return utcInstant(twoDigits(raw, 0) * 100 + twoDigits(raw, 2), month, day, twoDigits(raw, 8),
                        twoDigits(raw, 10) - sign * offsetMinutes, twoDigits(raw, 12));
    }
  }
  const std::string_view s = trimText(raw);
  std::size_t digits = 0;
  while (digits < s.size() && isAsciiDigit(s[digits])) ++digits;
  if (digits < 8) return std::nullopt;
  const std::size_t extra = digits - 8;
  const std::string_view rest = s.substr(digits);

  // The date is followed by up to three two-digit time fields. When nothing
  // else follows, two more digit pairs may be an offset written without a
  // sign, which is ignored; otherwise the rest must be blanks and an offset.
  std::size_t timePairs = 0;
  int sign = 0;
  int offsetMinutes = 0;
  if (rest.empty()) {
    if (extra % 2 != 0 || extra > 10) return std::nullopt;
    timePairs = std::min<std::size_t>(extra / 2, 3);
  } else {
    if (extra % 2 != 0 || extra > 6) return std::nullopt;
    timePairs = extra / 2;
    std::size_t pos = skipSpaces(rest, 0);
    if (pos < rest.size() && (rest[pos] == '+' || rest[pos] == '-')) {
      sign = rest[pos] == '+' ? 1 : -1;
      ++pos;
    }
    std::size_t offsetDigits = 0;
    while (pos + offsetDigits < rest.size() && isAsciiDigit(rest[pos + offsetDigits])) ++offsetDigits;
    if (pos + offsetDigits != rest.size() || offsetDigits % 2 != 0 || offsetDigits > 4) return std::nullopt;
    if (offsetDigits >= 2) offsetMinutes += twoDigits(rest, pos) * 60;
    if (offsetDigits == 4) offsetMinutes += twoDigits(rest, pos + 2);
  }

  const int year = twoDigits(s, 0) * 100 + twoDigits(s, 2);
  const int month = twoDigits(s, 4);
  const int day = twoDigits(s, 6);
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  const int hour = timePairs >= 1 ? twoDigits(s, 8) : 0;
  const int minute = timePairs >= 2 ? twoDigits(s, 10) : 0;
  const int second = timePairs >= 3 ? twoDigits(s, 12) : 0;
  // "+0200" is two hours ahead of UTC: subtract it.
  return utcInstant(year, month, day, hour, minute - sign * offsetMinutes, second);
}

}  // namespace tavero

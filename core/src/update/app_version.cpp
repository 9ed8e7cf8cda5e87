/*
 * Reads version texts into three numbers and a prerelease flag, orders them, and formats them for
 * display. tryParse moves one index through the trimmed text: each step starts where the one
 * before stopped, and the text is accepted only if the index finishes exactly at its end. The
 * resulting order decides versionIsBelowMinimum. versionLabelOf stands apart and works on raw
 * texts without parsing them.
 */
#include "update/app_version.h"

#include <limits>

#include "util/ascii.h"

namespace tavero {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isTagChar(char c) { return isAsciiDigit(c) || isAsciiAlpha(c) || c == '.' || c == '-'; }

// Reads one or more digits at `at` into `out`; false when there is none or
// the number does not fit in 64 bits.
bool readNumber(std::string_view text, std::size_t& at, std::uint64_t& out) {
  const std::size_t start = at;
  std::uint64_t value = 0;
  while (at < text.size() && isAsciiDigit(text[at])) {
    const auto digit = static_cast<std::uint64_t>(text[at] - '0');
    // Tests before multiplying, so value cannot wrap. The largest number, 18446744073709551615,
    // still passes: at its last digit 5 the limit equals value, 1844674407370955161. With a last
    // digit 6 the limit drops by one and the read fails.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
    ++at;
  }
  out = value;
  // False when no digit was read, which refuses texts such as "1..3".
  return at > start;
}

// Reads a "-" or "+" suffix made of tag characters (at least one); false
// when the marker is there but no tag follows.
std::size_t tagEnd(std::string_view text, std::size_t at) {
  while (at < text.size() && isTagChar(text[at])) ++at;
  return at;
}

}  // namespace

std::optional<AppVersion> AppVersion::tryParse(std::optional<std::string_view> maybeText) {
  if (!maybeText) return std::nullopt;
  std::string_view text = *maybeText;
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  std::size_t at = 0;
  if (at < text.size() && text[at] == 'v') ++at;
  AppVersion version;
  if (!readNumber(text, at, version.major)) return std::nullopt;
  if (at >= text.size() || text[at] != '.') return std::nullopt;
  ++at;
  if (!readNumber(text, at, version.minor)) return std::nullopt;
  if (at >= text.size() || text[at] != '.') return std::nullopt;
  ++at;
  if (!readNumber(text, at, version.patch)) return std::nullopt;
  if (at < text.size() && text[at] == '-') {
    // The prerelease tag may itself hold "-" but never "+", which starts the
    // build metadata.
    const std::size_t end = tagEnd(text, at + 1);
    // A bare "-" with no tag after it is refused, as is a bare "+" below.
    if (end == at + 1) return std::nullopt;
    version.prerelease = true;
    at = end;
  }
  if (at < text.size() && text[at] == '+') {
    const std::size_t end = tagEnd(text, at + 1);
    if (end == at + 1) return std::nullopt;
    at = end;
  }
  if (at != text.size()) return std::nullopt;
  return version;
}

// The tag's text was not kept, so "1.2.3-beta" prints as "1.2.3-pre", which tryParse reads back as
// an equal version.
std::string AppVersion::toString() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (prerelease) out += "-pre";
  return out;
}

// Compares numbers, not text, so 1.9.0 sorts before 1.10.0. The prerelease flag matters only when
// all three numbers are equal.
std::strong_ordering AppVersion::operator<=>(const AppVersion& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  if (prerelease == other.prerelease) return std::strong_ordering::equal;
  return prerelease ? std::strong_ordering::less : std::strong_ordering::greater;
}

// "1.2.3 " with build "45" gives "v1.2.3 (45)"; a blank build number leaves out the brackets.
std::optional<std::string> versionLabelOf(std::string_view version, std::string_view buildNumber) {
  auto trim = [](std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::string_view();
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
  };
  version = trim(version);
  buildNumber = trim(buildNumber);
  if (version.empty()) return std::nullopt;
  std::string label = "v" + std::string(version);
  if (!buildNumber.empty()) label += " (" + std::string(buildNumber) + ")";
  return label;
}

// An unknown version on either side gives false, so a missing minimum does not block the
// application. With a minimum of 1.2.0, a running 1.2.0-beta is below it.
bool versionIsBelowMinimum(const std::optional<AppVersion>& running, const std::optional<AppVersion>& minimum) {
  return running && minimum && *minimum > *running;
}

}  // namespace tavero

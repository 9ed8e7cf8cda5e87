#pragma once

// The application's version as the update service names it: major, minor and
// patch with a prerelease flag. Text after "-" only marks a prerelease (its
// content is not kept); build metadata after "+" is ignored.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavero {

struct AppVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  bool prerelease = false;

  /// The version of `text` ("v1.2.3", " 1.2.3-beta.1+45 "), or nothing when
  /// the text is absent or is not a version (1.2, 1.2.3.4, numbers past 64
  /// bits).
  static std::optional<AppVersion> tryParse(std::optional<std::string_view> text);

  /// "1.2.3", or "1.2.3-pre" for any prerelease.
  std::string toString() const;

  /// Numbers first; at equal numbers a prerelease sorts before the release,
  /// and two prereleases are equal.
  std::strong_ordering operator<=>(const AppVersion& other) const;
  bool operator==(const AppVersion& other) const = default;
};

/// The text shown to the user for a build: "v" + version, followed by
/// " (" + build number + ")" when there is one; nothing when the version is
/// empty. Both are trimmed of white space first.
std::optional<std::string> versionLabelOf(std::string_view version, std::string_view buildNumber);

/// True when a minimum version is known, the running version is known and
/// the running one is below the minimum: the application may not be used.
bool versionIsBelowMinimum(const std::optional<AppVersion>& running, const std::optional<AppVersion>& minimum);

}  // namespace tavero

#pragma once
// Checks and rewrites of the playlist and panel addresses a user types or a
// saved source holds.

#include <optional>
#include <string>
#include <string_view>

#include "util/url.h"

namespace tavero {

/// Why a typed address cannot be used. The add-source form turns each value
/// into its own message.
enum class SourceError { empty, invalidUrl, unsupportedScheme };

class SourceValidation final {
 public:
  SourceValidation() = delete;

  /// The text trimmed of white space; a non-empty result without "://"
  /// anywhere in it gets "http://" in front ("host/list.m3u" is a web link).
  [[nodiscard]] static std::string normalizeUrl(std::string_view text);

  /// What is wrong with a typed address, checked in this order: nothing left
  /// after normalizeUrl() gives `empty`; an address that does not parse gives
  /// `invalidUrl`; a scheme other than http or https (any letter case) gives
  /// `unsupportedScheme`; a missing host gives `invalidUrl`. Nothing for a
  /// usable address. A text without "://" that begins with a scheme of its
  /// own ("file:/x", "http:/x"; not "host:8080" nor "user:pw@host") is checked
  /// as written, so its scheme never becomes the host of a web link.
  [[nodiscard]] static std::optional<SourceError> urlError(std::string_view text);

  /// `empty` when the trimmed text is empty, else nothing.
  [[nodiscard]] static std::optional<SourceError> requiredError(std::string_view text);

  /// The parsed form of normalizeUrl(text) when urlError(text) finds nothing
  /// wrong, else nothing. Every address this program fetches from a typed or
  /// saved text goes through here, so it is always http or https with a host.
  [[nodiscard]] static std::optional<Url> usableUri(std::string_view text);

  /// The guide link of a panel's list link: for an http(s) link whose path
  /// ends in "/get.php" (any letter case) and whose query carries non-empty
  /// "username" and "password" values, the same link with "get.php" replaced
  /// by "xmltv.php" and the query reduced to username and password (decoded
  /// and encoded again). Nothing for any other link.
  [[nodiscard]] static std::optional<Url> panelGuideUri(const Url& uri);

  /// The complete (m3u_plus) list of a panel's basic list link: for an
  /// http(s) link whose path ends in "/get.php" (any letter case), whose query
  /// has the keys "username" and "password" (values may be empty) and whose
  /// "type" is absent or "m3u" (any letter case), the same link with "type"
  /// set to "m3u_plus" in its place (or appended) and "output" = "ts"
  /// appended when the query has no "output". Nothing for any other link.
  [[nodiscard]] static std::optional<Url> extendedM3uUri(const Url& uri);
};

/// Whether the path ends in "/get.php", ignoring ASCII letter case.
[[nodiscard]] bool isPanelListPath(std::string_view path) noexcept;

}  // namespace tavero

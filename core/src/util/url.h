#pragma once
// URLs (RFC 3986) and the form encoding of query strings.
//
// Url::parse normalises as it reads: scheme and host lower-case, the default
// port of http (80) and https (443) dropped, percent escapes with upper-case
// hex, escapes of unreserved characters decoded, "." and ".." segments
// removed from the path, and every byte that may not stand in a URL (space,
// control, non-ASCII, '"', '<', '>', '\', '^', '`', '{', '|', '}', a '%' that
// starts no escape) percent-encoded. So every component, and toString(), is
// pure ASCII, and two spellings of one address give the same text.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavero {

struct Url {
  std::string scheme;        // lower-case, without ":"
  std::string userinfo;      // encoded, without "@"; empty when absent
  std::string host;          // lower-case, encoded; an IPv6 literal without its brackets
  std::optional<int> port;   // absent when not given or the scheme's default
  std::string path;          // encoded; may be empty
  std::string query;         // encoded, without "?"; an empty query is dropped
  std::string fragment;      // encoded, without "#"; an empty fragment is dropped
  bool hasAuthority = true;  // false for forms without "//", such as "mailto:x"

  /// Parses an absolute URL (a scheme is required). Nothing when the text
  /// has no scheme, the port is not a number from 0 to 65535, the host holds
  /// characters no host may hold, or an IPv6 literal is malformed. An empty
  /// host is accepted ("file:///x"); callers that need one check it.
  [[nodiscard]] static std::optional<Url> parse(std::string_view text);

  /// The canonical ASCII text. Components set by hand are normalised the same
  /// way parse() would (encoding, brackets around an IPv6 host).
  [[nodiscard]] std::string toString() const;

  /// scheme is "http" or "https".
  [[nodiscard]] bool isHttp() const;

  /// port, else 80 for http and 443 for https, else -1.
  [[nodiscard]] int effectivePort() const;

  bool operator==(const Url&) const = default;
};

/// Whether our own services (account server, release site, relay) may be
/// reached at this base: https with a host, or plain http to 127.0.0.1 only
/// (the loopback stand-ins of the tests).
[[nodiscard]] bool isServiceUrl(std::string_view url);

/// Form encoding of one key or value: A-Z a-z 0-9 - . _ ~ stay, a space
/// becomes "+", every other byte "%" + two upper-case hex digits.
[[nodiscard]] std::string formEncode(std::string_view value);

/// "k=v&k2=v2" with keys and values form-encoded, in the given order. A pair
/// whose value is empty is written as the bare key, without "=".
[[nodiscard]] std::string formQuery(const std::vector<std::pair<std::string, std::string>>& pairs);

/// Decodes %XX escapes (hex digits of either case). A "%" that starts no
/// valid escape stays as written; "+" stays "+". The result holds whatever
/// bytes were encoded and need not be valid UTF-8.
[[nodiscard]] std::string percentDecode(std::string_view text);

/// Like percentDecode, but first turns every "+" into a space (the form
/// encoding of query strings).
[[nodiscard]] std::string formDecode(std::string_view text);

/// Strict decoding of a URI component: nothing when a "%" starts no valid
/// escape or the decoded bytes are not valid UTF-8. "+" stays "+".
[[nodiscard]] std::optional<std::string> decodeUriComponent(std::string_view text);

/// The pairs of a query string: split at "&", empty pieces skipped, key and
/// value split at the first "=" (no "=" gives an empty value), both
/// form-decoded. Order and duplicates are kept.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> parseFormQuery(std::string_view query);

}  // namespace tavero

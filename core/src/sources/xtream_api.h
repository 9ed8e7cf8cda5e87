#pragma once
// An Xtream Codes panel endpoint: base address, user name and password. Builds
// the addresses of the panel's player_api.php actions and names the panel by
// hostKey, under which its categories and details are kept.
//
// Panel stream addresses look like <base>/<live|movie|series>/<user>/<password>/<file>;
// the panel's list supplies them and this program never builds one.

#include <optional>
#include <string>
#include <string_view>

#include "sources/query_params.h"
#include "util/url.h"

namespace tavero {

/// Names of the player_api.php actions this program uses.
namespace XtreamAction {
inline constexpr std::string_view liveCategories = "get_live_categories";
inline constexpr std::string_view vodCategories = "get_vod_categories";
inline constexpr std::string_view seriesCategories = "get_series_categories";
inline constexpr std::string_view liveStreams = "get_live_streams";
inline constexpr std::string_view vodStreams = "get_vod_streams";
inline constexpr std::string_view series = "get_series";
inline constexpr std::string_view vodInfo = "get_vod_info";
inline constexpr std::string_view seriesInfo = "get_series_info";
}  // namespace XtreamAction

class XtreamApi {
 public:
  /// baseUrl: scheme, "://", authority and an optional path prefix, without
  /// a trailing slash; a query or fragment on it is ignored. username and
  /// password are plain (already decoded) texts; the password may be empty.
  /// Throws PlaylistSourceException (invalidUrl) when baseUrl is not an http
  /// or https address with a host; the message never quotes the address.
  XtreamApi(std::string baseUrl, std::string username, std::string password);

  /// The endpoint of a panel's list link: an http(s) link whose path ends in
  /// "/get.php" (any letter case), with a non-empty "username" and a present
  /// (possibly empty) "password" in its query. The base keeps the path prefix
  /// in its own letter case; user name and password are form-decoded ("+" is
  /// a space). Nothing for any other link; never throws.
  [[nodiscard]] static std::optional<XtreamApi> fromPlaylistUri(const Url& uri);

  /// The endpoint behind a panel stream address (trimmed; scheme and kind
  /// word in any letter case). The base is everything before the kind word,
  /// as written. User name and password are percent-decoded as URI components
  /// ("+" stays "+"); a segment with a broken escape or with bytes that are
  /// not UTF-8 once decoded is taken as written. Nothing for any other text;
  /// never throws.
  [[nodiscard]] static std::optional<XtreamApi> fromStreamUrl(std::string_view url);

  [[nodiscard]] const std::string& baseUrl() const noexcept { return baseUrl_; }
  [[nodiscard]] const std::string& username() const noexcept { return username_; }
  [[nodiscard]] const std::string& password() const noexcept { return password_; }

  /// The panel's key: host and, when it is not the scheme's default (80 for
  /// http, 443 for https), ":" and the port, in lower case. Sources on the
  /// same panel share it whatever their user names.
  [[nodiscard]] const std::string& hostKey() const noexcept { return hostKey_; }

  /// <base>/player_api.php with the query username, password, action, then
  /// the extra parameters in their order; every key and value form-encoded,
  /// an empty value written as the bare key.
  [[nodiscard]] Url actionUri(std::string_view action, const FormParams& extra = {}) const;

  /// <base>/player_api.php with username and password only (the login check).
  [[nodiscard]] Url loginUri() const;

  /// The series list ("get_series").
  [[nodiscard]] Url seriesListUri() const;
  /// The details of one film ("get_vod_info", vod_id = the stream id).
  [[nodiscard]] Url vodInfoUri(std::string_view vodId) const;
  /// The details and episodes of one series ("get_series_info", series_id).
  [[nodiscard]] Url seriesInfoUri(std::string_view seriesId) const;

 private:
  [[nodiscard]] Url endpoint(FormParams params) const;

  std::string baseUrl_;
  std::string username_;
  std::string password_;
  std::string hostKey_;
  Url base_;  // baseUrl_ parsed, without query and fragment
};

/// The stream id of a panel film or series address: the last path segment up
/// to its first ".", found (letter case ignored) after "/movie/<a>/<b>/" or
/// "/series/<a>/<b>/" at the end of the path. Nothing for live addresses and
/// anything else.
[[nodiscard]] std::optional<std::string> xtreamStreamId(std::string_view url);

}  // namespace tavero

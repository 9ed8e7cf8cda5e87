#pragma once
// Keys that name a playable item or a whole series independently of the
// playlist object holding it, so favourites, history, progress and downloads
// find their records again after a reload, after the credentials inside the
// stream URLs changed, or in a snapshot read back from disk. Stored records
// depend on these exact texts.

#include <string>
#include <string_view>

namespace tavero {

class Channel;

/// The key of an entry: for a panel stream URL (.../<kind>/<user>/<password>/
/// <id>[.<ext>][?query|#fragment], kind live, movie or series in any case)
/// "<kind in lower case>:<id as written>", so the host, credentials,
/// extension and query do not matter; for any other URL the trimmed URL.
[[nodiscard]] std::string contentKey(const Channel& channel);
/// contentKey of an entry with this URL.
[[nodiscard]] std::string contentKeyOfUrl(std::string_view url);

/// The series-title normalisation shared by showKey and the catalog's
/// grouping of series: trimmed, lower-cased (full Unicode), every run of
/// white space replaced by one " ".
[[nodiscard]] std::string normalizeSeriesTitle(std::string_view title);

/// "show:" + normalizeSeriesTitle(title).
[[nodiscard]] std::string showKey(std::string_view title);

}  // namespace tavero

#pragma once
// The two parts of a stream URL the player looks at: its host (tuner keys,
// lost-engine keys, remembered hosts) and its path (stream format).

#include <string>
#include <string_view>

namespace tavero {

/// The URL's host in lower case, without the port (an IPv6 literal without
/// its brackets); empty when the URL does not parse or has no host.
[[nodiscard]] std::string urlHost(std::string_view url);

/// The URL's path (query and fragment left out, normalised by Url::parse);
/// empty when the URL does not parse. A reference without a scheme is all path.
[[nodiscard]] std::string urlPath(std::string_view url);

}  // namespace tavero

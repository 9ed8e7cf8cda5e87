#pragma once
// The item a player plays: what the player needs of a playlist entry.

#include <map>
#include <string>

namespace tavero {

/// The kind of content of an entry, as the catalog tells it from the entry's
/// URL (contentKindOfUrl). The player never guesses it: whoever hands an
/// entry to the player fills it in.
enum class PlayItemKind { live, movie, series };

struct PlayItem {
  /// Display name (debug lines, the view's title).
  std::string name;
  /// Stream URL as written in the playlist.
  std::string url;
  /// HTTP headers sent with every request for the stream.
  std::map<std::string, std::string> headers;
  PlayItemKind kind = PlayItemKind::live;

  bool operator==(const PlayItem&) const = default;
};

}  // namespace tavero

#pragma once
// The item a player plays: what the player needs of a playlist entry.

#include <map>
#include <string>
#include <string_view>

#include "models/channel.h"

namespace tavero {

struct PlayItem {
  /// Display name (debug lines, the view's title).
  std::string name;
  /// Stream URL as written in the playlist.
  std::string url;
  /// HTTP headers sent with every request for the stream.
  std::map<std::string, std::string> headers;
  /// contentKindOfUrl of the URL.
  ContentKind kind = ContentKind::live;

  bool operator==(const PlayItem&) const = default;

  /// An item for a stream URL; the kind follows from the URL.
  [[nodiscard]] static PlayItem fromUrl(std::string_view name, std::string_view url,
                                        std::map<std::string, std::string> headers = {}) {
    return {std::string(name), std::string(url), std::move(headers), contentKindOfUrl(url)};
  }

  /// The item of a playlist entry.
  [[nodiscard]] static PlayItem of(const Channel& channel) {
    return fromUrl(channel.name(), channel.url(),
                   std::map<std::string, std::string>(channel.headers().begin(), channel.headers().end()));
  }
};

}  // namespace tavero

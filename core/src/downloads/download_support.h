#pragma once
// Whether a playlist entry can be saved as a file at all, judged from its URL
// before anything is requested.

#include <optional>

#include "models/channel.h"

namespace tavero {

/// Why an entry cannot be downloaded.
enum class DownloadBlock {
  live,             ///< a live channel, or a URL that is not http or https
  hls,              ///< an HLS playlist
  transportStream,  ///< an MPEG transport stream
  audioOnly,        ///< an audio file
};

/// Without a block the entry may be downloaded.
struct DownloadSupport {
  std::optional<DownloadBlock> block;

  [[nodiscard]] bool allowed() const noexcept { return !block.has_value(); }
  bool operator==(const DownloadSupport&) const = default;
};

/// The support of an entry, from its URL alone: not http(s) is live; a path
/// ending in ".mp3" or ".aac" is audio; an HLS or transport-stream path is
/// blocked and any other known video file allowed; without a known ending an
/// Xtream live path is live and a film or series path allowed.
[[nodiscard]] DownloadSupport downloadSupportOf(const Channel& channel);

}  // namespace tavero

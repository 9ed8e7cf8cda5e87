#pragma once
// Small vocabularies of the player: which stream URLs may be played at all,
// the format of a stream (told from its URL) and how the picture is fitted
// into the player's area.

#include <optional>
#include <string_view>

namespace tavero {

/// Whether a URL names a network stream, the only thing the player may open.
/// Every list is fetched over HTTP, so an entry that opened anything else
/// (a local path, file://, or one of libmpv's own sources such as edl://,
/// av://, lavf://, memory://, fd://) would let a remote list read the
/// user's files. True only when the text begins, without leading spaces, with
/// one of the schemes http, https, rtmp, rtmps, rtsp, udp, rtp or mms (in any
/// letter case) followed by "://".
[[nodiscard]] bool isNetworkStreamUrl(std::string_view url) noexcept;

/// What a stream URL points at, judged by the path alone.
enum class StreamFormat { hls, mpegTs, progressive, unknown };

/// The format of a stream URL: only the URL's path counts (query and fragment
/// are ignored), compared without regard to letter case. A URL that does not
/// parse has an empty path and gives unknown.
///   ".m3u8", ".m3u"                       -> hls
///   ".ts", ".mts", ".m2ts"                -> mpegTs
///   ".mp4", ".m4v", ".mkv", ".mov", ".avi",
///   ".webm", ".mp3", ".aac"               -> progressive (never live)
[[nodiscard]] StreamFormat detectStreamFormat(std::string_view url);

[[nodiscard]] std::string_view streamFormatName(StreamFormat format) noexcept;

/// How the picture fills the player's area. Stored by name under "player_fit".
///   original: own aspect ratio, fitted inside (bars where shapes differ)
///   wide:     stretched to the largest 16:9 box that fits
///   standard: stretched to the largest 4:3 box that fits
///   zoom:     own aspect ratio, covering the area (edges cropped)
///   stretch:  stretched to the whole area
enum class VideoFit { original, wide, standard, zoom, stretch };

inline constexpr VideoFit kAllVideoFits[] = {VideoFit::original, VideoFit::wide, VideoFit::standard, VideoFit::zoom,
                                             VideoFit::stretch};

/// "original", "wide", "standard", "zoom" or "stretch".
[[nodiscard]] std::string_view videoFitName(VideoFit fit) noexcept;

/// The fit whose name equals the text exactly (letter case included);
/// original for anything else and for no text.
[[nodiscard]] VideoFit parseVideoFit(std::optional<std::string_view> text) noexcept;

}  // namespace tavero

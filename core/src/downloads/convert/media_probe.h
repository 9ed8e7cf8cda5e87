#pragma once
// What FFmpeg says about a media file. `ffmpeg -hide_banner -i <file>` prints
// the container, the duration and one line per stream on standard error; the
// parser reads only those lines and ignores the rest (metadata, chapters,
// side data).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavero {

struct ProbedAudio {
  std::string codec;  ///< lower case, e.g. "aac", "ac3"
};

struct ProbedSubtitle {
  std::string codec;  ///< lower case, e.g. "subrip", "dvd_subtitle"
};

struct MediaProbe {
  /// The comma-separated list of the first input line, each trimmed
  /// ("mov", "mp4", "m4a", ...).
  std::vector<std::string> containers;
  /// The first video stream that is not an attached picture.
  std::optional<std::string> videoCodec;
  std::optional<std::string> pixelFormat;
  std::optional<int> height;
  std::vector<ProbedAudio> audio;
  std::vector<ProbedSubtitle> subtitles;
  /// Milliseconds; nothing when FFmpeg printed no duration line.
  std::optional<std::int64_t> durationMs;

  [[nodiscard]] bool isMp4Container() const;
};

/// The probe of FFmpeg's standard error text, or nothing when it names no
/// container, no video and no audio. Bad bytes in the text are harmless.
[[nodiscard]] std::optional<MediaProbe> parseFfmpegProbe(std::string_view text);

}  // namespace tavero

#pragma once
// How little work turns a probed file into an MP4 that common players take
// (H.264 video, AAC audio, text subtitles as MP4 text tracks), and the FFmpeg
// command line that does it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "downloads/convert/media_probe.h"

namespace tavero {

enum class ConversionKind { alreadyCompatible, remux, audio, video, unsupported };

struct ConversionPlan {
  ConversionKind kind = ConversionKind::unsupported;
  /// One per audio stream, in stream order: already AAC.
  std::vector<bool> audioIsAac;
  /// Indexes, among the subtitle streams, of the text subtitles kept.
  std::vector<std::size_t> keptSubtitles;
};

/// One way of encoding H.264 with FFmpeg.
struct H264Encoder {
  std::string name;
  std::vector<std::string> inputOptions;  ///< placed before "-i"
  std::optional<std::string> videoFilter;
  std::optional<std::string> pixelFormat;
  std::vector<std::string> outputOptions;
};

/// The known encoders in the order they are tried: NVIDIA, VA-API, OpenH264.
[[nodiscard]] const std::vector<H264Encoder>& h264Encoders();

/// True when the path, lower-cased, ends in ".mp4" or ".m4v".
[[nodiscard]] bool isMp4Name(std::string_view path);

[[nodiscard]] ConversionPlan planConversion(const MediaProbe& probe, bool mp4Name);

/// Video bitrate in kbit/s for a probed height (1080 when unknown).
[[nodiscard]] int videoBitrateKbps(std::optional<int> height);

/// The full argument list (without the executable). A video plan needs an
/// encoder: without one this throws std::invalid_argument.
[[nodiscard]] std::vector<std::string> ffmpegArguments(const H264Encoder* encoder, const std::string& input,
                                                       const std::string& output, const ConversionPlan& plan,
                                                       const MediaProbe& probe);

}  // namespace tavero

#pragma once
// Converts a finished download into an MP4 file: probe, plan the least work,
// run FFmpeg (trying the H.264 encoders in turn for a video re-encode), and
// check the result before calling it a success. The source is never renamed
// or deleted; only the output path is written, and it is deleted again
// whenever an attempt fails.

#include <functional>
#include <optional>
#include <string>

#include "downloads/convert/ffmpeg_runner.h"

namespace tavero {

/// How one conversion ended. The download records keep the same names in
/// their conversion state.
enum class ConvertEnd { unneeded, copied, audioConverted, converted, noEncoder, engineMissing, failed, cancelled };

[[nodiscard]] std::string_view convertEndName(ConvertEnd end);

struct ConvertOutcome {
  ConvertEnd end = ConvertEnd::failed;
  std::optional<std::string> detail;
};

using ConvertProgress = std::function<void(double fraction)>;

/// Blocking; run it off the GUI thread. Errors that are not outcomes (the
/// executable cannot be started) propagate.
[[nodiscard]] ConvertOutcome convertToMp4(const std::string& input, const std::string& output,
                                          const ConvertProgress& onProgress, ConvertAbort* abort,
                                          const FfmpegRunner& runner);

/// Whether an output of outputMs checks out against a source of sourceMs:
/// always when either is unknown or the source lasts 5 whole seconds or less;
/// otherwise when they differ by at most 3 % of the source plus 2 s.
[[nodiscard]] bool durationMatches(std::optional<std::int64_t> sourceMs, std::optional<std::int64_t> outputMs);

}  // namespace tavero

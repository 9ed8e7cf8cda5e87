/*
 * Converts one file to MP4 and reports how it ended. It probes the input, plans the least work,
 * and runs FFmpeg once for a copy or audio plan, or once per listed encoder until one gives an
 * acceptable file. A result counts after it has been probed again and its codecs and duration fit.
 * Failed and cancelled runs have their output deleted, so a file is left behind on success alone,
 * as far as deletion works.
 */
#include "downloads/convert/mp4_converter.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "downloads/convert/conversion_plan.h"
#include "util/text.h"

namespace tavero {

namespace {

// The error_code overload reports failure without throwing, and a missing file is no error.
void deleteQuietly(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// Paths go to FFmpeg as arguments: an absolute path can never be read as an
// option ("-x") or a protocol ("name:...").
std::string absolutePath(const std::string& path) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

// Searches backwards from the end. For "x\nerr\n" the first pass sees the empty piece after the
// last newline, the second finds "err". Blank text gives an empty string.
std::string lastNonBlankLine(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t newline = text.rfind('\n', end - 1);
    const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
    const std::string_view line = trimText(text.substr(start, end - start));
    if (!line.empty()) return std::string(line);
    if (newline == std::string_view::npos) break;
    end = newline;
  }
  return {};
}

bool looksRight(const FfmpegRunner& runner, const std::string& output, std::optional<std::int64_t> sourceMs) {
  const auto probe = runner.probe(output);
  // An output without video has an empty optional here, which compares unequal to "h264" and is
  // rejected too.
  if (!probe || probe->videoCodec != "h264") return false;
  for (const ProbedAudio& a : probe->audio) {
    if (a.codec != "aac") return false;
  }
  return durationMatches(sourceMs, probe->durationMs);
}

}  // namespace

std::string_view convertEndName(ConvertEnd end) {
  switch (end) {
    case ConvertEnd::unneeded:
      return "unneeded";
    case ConvertEnd::copied:
      return "copied";
    case ConvertEnd::audioConverted:
      return "audioConverted";
    case ConvertEnd::converted:
      return "converted";
    case ConvertEnd::noEncoder:
      return "noEncoder";
    case ConvertEnd::engineMissing:
      return "engineMissing";
    case ConvertEnd::failed:
      return "failed";
    case ConvertEnd::cancelled:
      return "cancelled";
  }
  // Reached for a value outside the enumerators, such as a cast integer.
  return "failed";
}

bool durationMatches(std::optional<std::int64_t> sourceMs, std::optional<std::int64_t> outputMs) {
  // A missing duration proves nothing wrong, so it passes.
  if (!sourceMs || !outputMs) return true;
  // Integer division lets sources up to 5999 ms through unchecked. At 60000 ms the tolerance is
  // 1800 + 2000 = 3800 ms, so an output of 56200 ms still passes and 56199 ms does not.
  if (*sourceMs / 1000 <= 5) return true;
  const double tolerance = static_cast<double>(*sourceMs) * 0.03 + 2000.0;
  return std::abs(static_cast<double>(*sourceMs - *outputMs)) <= tolerance;
}

ConvertOutcome convertToMp4(const std::string& inputPath, const std::string& outputPath,
                            const ConvertProgress& onProgress, ConvertAbort* abort, const FfmpegRunner& runner) {
  const std::string input = absolutePath(inputPath);
  const std::string output = absolutePath(outputPath);
  // Removes an earlier result before any early return, so the unneeded and failed ends leave no
  // stale file there. The output path must therefore differ from the input path.
  deleteQuietly(output);
  const auto probe = runner.probe(input);
  if (!probe) return {ConvertEnd::failed, "No se pudo leer el archivo"};
  const ConversionPlan plan = planConversion(*probe, isMp4Name(inputPath));
  if (plan.kind == ConversionKind::alreadyCompatible) return {ConvertEnd::unneeded, std::nullopt};
  if (plan.kind == ConversionKind::unsupported) return {ConvertEnd::failed, "El archivo no tiene video"};

  std::vector<const H264Encoder*> attempts;
  if (plan.kind == ConversionKind::video) {
    const std::set<std::string> listed = runner.videoEncoders();
    for (const H264Encoder& encoder : h264Encoders()) {
      // The pointers refer to the static encoder list, which outlives this call, and keep its
      // order of preference.
      if (listed.contains(encoder.name)) attempts.push_back(&encoder);
    }
    if (attempts.empty()) return {ConvertEnd::noEncoder, std::nullopt};
  } else {
    // A single null entry makes the loop below run once without an encoder, which ffmpegArguments
    // accepts for plans that copy the video.
    attempts.push_back(nullptr);
  }

  auto cancelled = [abort] { return abort != nullptr && abort->cancelled(); };
  std::string detail;
  for (const H264Encoder* encoder : attempts) {
    if (cancelled()) break;
    const FfmpegResult result =
        runner.run(ffmpegArguments(encoder, input, output, plan, *probe), probe->durationMs, onProgress, abort);
    // Checked before the exit code, so a file cut short by SIGTERM is neither judged nor reported
    // as a failed encode.
    if (cancelled()) break;
    if (result.exitCode == 0 && looksRight(runner, output, probe->durationMs)) {
      // Progress may have stopped short of the end, or never been reported when the duration is
      // unknown.
      if (onProgress) onProgress(1.0);
      switch (plan.kind) {
        case ConversionKind::remux:
          return {ConvertEnd::copied, std::nullopt};
        case ConversionKind::audio:
          return {ConvertEnd::audioConverted, std::nullopt};
        default:
          return {ConvertEnd::converted, std::nullopt};
      }
    }
    // Overwritten by each attempt, so the caller gets the reason of the last one.
    detail = result.exitCode != 0 ? lastNonBlankLine(result.stderrText) : "El archivo convertido no es válido";
    deleteQuietly(output);
  }
  // The breaks above skip the deletion in the loop, so a partial file from a cancelled run is
  // removed here.
  deleteQuietly(output);
  if (cancelled()) return {ConvertEnd::cancelled, std::nullopt};
  return {ConvertEnd::failed, detail};
}

}  // namespace tavero

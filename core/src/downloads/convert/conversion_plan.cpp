/*
 * Turns a probe into a decision about which streams can be copied and which must be encoded, then
 * spells that decision out as an FFmpeg argument list. planConversion fills the plan, and
 * ffmpegArguments reads it back together with the same probe and, for a video plan, one encoder
 * from h264Encoders. The plan refers to streams by position, so it is valid just for the file it
 * was made from. Nothing here starts a process or touches a file.
 */
#include "downloads/convert/conversion_plan.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace tavero {

namespace {

// The suffix must be given in lower case, because ASCII folding is applied to the text alone:
// "A.MP4" matches ".mp4", but nothing could match ".MP4".
bool endsWithLower(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

bool isTextSubtitle(std::string_view codec) {
  static constexpr std::array<std::string_view, 9> kText = {"subrip",   "srt",  "ass",      "ssa",      "webvtt",
                                                            "mov_text", "text", "microdvd", "subviewer"};
  return std::find(kText.begin(), kText.end(), codec) != kText.end();
}

}  // namespace

const std::vector<H264Encoder>& h264Encoders() {
  // The VA-API entry converts to nv12 and uploads frames in its filter, so it sets no separate
  // pixel format; the other two ask for yuv420p directly.
  static const std::vector<H264Encoder> encoders = {
      {"h264_nvenc", {}, std::nullopt, "yuv420p", {"-preset", "p4"}},
      {"h264_vaapi", {"-vaapi_device", "/dev/dri/renderD128"}, "format=nv12,hwupload", std::nullopt, {}},
      {"libopenh264", {}, std::nullopt, "yuv420p", {}},
  };
  return encoders;
}

bool isMp4Name(std::string_view path) { return endsWithLower(path, ".mp4") || endsWithLower(path, ".m4v"); }

ConversionPlan planConversion(const MediaProbe& probe, bool mp4Name) {
  ConversionPlan plan;
  // Without video the kind stays unsupported and the stream lists stay empty.
  if (!probe.videoCodec) return plan;
  // An unknown pixel format is accepted. The names are compared whole, so 10-bit "yuv420p10le"
  // fails and leads to a video encode even though the codec is h264.
  const bool videoUsable =
      *probe.videoCodec == "h264" && (!probe.pixelFormat || *probe.pixelFormat == "yuv420p" ||
                                      *probe.pixelFormat == "yuvj420p" || *probe.pixelFormat == "nv12");
  // Stays true for a file without audio, so a silent H.264 file can still be remuxed.
  bool audioUsable = true;
  for (const ProbedAudio& a : probe.audio) {
    plan.audioIsAac.push_back(a.codec == "aac");
    audioUsable = audioUsable && a.codec == "aac";
  }
  for (std::size_t i = 0; i < probe.subtitles.size(); ++i) {
    // The index counts all subtitle streams, dropped ones included, as "0:s:N" does: dvd_subtitle
    // followed by subrip keeps {1}, not {0}.
    if (isTextSubtitle(probe.subtitles[i].codec)) plan.keptSubtitles.push_back(i);
  }
  // Video is tested first, so a video plan may also contain audio to convert; audioIsAac still
  // decides that per stream.
  if (!videoUsable) {
    plan.kind = ConversionKind::video;
  } else if (!audioUsable) {
    plan.kind = ConversionKind::audio;
  } else {
    plan.kind = mp4Name && probe.isMp4Container() ? ConversionKind::alreadyCompatible : ConversionKind::remux;
  }
  return plan;
}

int videoBitrateKbps(std::optional<int> height) {
  const int h = height.value_or(1080);
  if (h <= 480) return 1800;
  if (h <= 720) return 4000;
  if (h <= 1080) return 7000;
  if (h <= 1440) return 12000;
  return 20000;
}

std::vector<std::string> ffmpegArguments(const H264Encoder* encoder, const std::string& input,
                                         const std::string& output, const ConversionPlan& plan,
                                         const MediaProbe& probe) {
  const bool videoPlan = plan.kind == ConversionKind::video;
  if (videoPlan && encoder == nullptr) throw std::invalid_argument("Falta el codificador de video");
  std::vector<std::string> args = {"-hide_banner", "-nostdin",  "-y",     "-loglevel",
                                   "error",        "-progress", "pipe:1", "-nostats"};
  // FFmpeg applies options to the file that follows them, so these must come before "-i".
  if (videoPlan) args.insert(args.end(), encoder->inputOptions.begin(), encoder->inputOptions.end());
  args.insert(args.end(), {"-i", input, "-map", "0:v:0"});
  for (std::size_t i = 0; i < plan.audioIsAac.size(); ++i)
    args.insert(args.end(), {"-map", "0:a:" + std::to_string(i)});
  for (std::size_t s : plan.keptSubtitles) args.insert(args.end(), {"-map", "0:s:" + std::to_string(s)});
  if (!videoPlan) {
    args.insert(args.end(), {"-c:v", "copy"});
  } else {
    args.insert(args.end(), {"-c:v", encoder->name, "-b:v", std::to_string(videoBitrateKbps(probe.height)) + "k"});
    if (encoder->pixelFormat) args.insert(args.end(), {"-pix_fmt", *encoder->pixelFormat});
    if (encoder->videoFilter) args.insert(args.end(), {"-vf", *encoder->videoFilter});
    args.insert(args.end(), encoder->outputOptions.begin(), encoder->outputOptions.end());
  }
  // All audio streams were mapped in order, so output index i is also input index i. With {true,
  // false} this gives "-c:a:0 copy", then "-c:a:1 aac -b:a:1 192k".
  for (std::size_t i = 0; i < plan.audioIsAac.size(); ++i) {
    const std::string index = std::to_string(i);
    if (plan.audioIsAac[i]) {
      args.insert(args.end(), {"-c:a:" + index, "copy"});
    } else {
      args.insert(args.end(), {"-c:a:" + index, "aac", "-b:a:" + index, "192k"});
    }
  }
  if (!plan.keptSubtitles.empty()) args.insert(args.end(), {"-c:s", "mov_text"});
  // "+faststart" moves the index to the front so playback can begin before the whole file is read.
  // The explicit "-f mp4" makes the format independent of the output name.
  args.insert(args.end(), {"-map_metadata", "0", "-movflags", "+faststart", "-f", "mp4", output});
  return args;
}

}  // namespace tavero

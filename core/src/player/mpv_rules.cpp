/*
 * Translates between the player and libmpv in both directions. Going in, it builds start options,
 * header fields and number texts; coming out, it classifies log messages, turns tracks and
 * property updates into player state, and formats statistics rows. Nothing here calls libmpv: the
 * results depend on the arguments and, for MpvStatePublisher, on its own members. Real numbers are
 * written and read with to_chars and from_chars, so a decimal comma in the user's locale cannot
 * reach an option or break a property value.
 */
#include "player/mpv_rules.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "util/ascii.h"
#include "util/text.h"
#include "util/url.h"

namespace tavero {
namespace {

// ASCII lower case; the texts compared here are libmpv's English messages.
// The scheme before "://", lower case; empty when there is none.
std::string schemeOf(std::string_view url) {
  // A URL that does not parse has an empty scheme, which leaves mpvProtocolWhitelist with its base
  // list.
  if (const auto parsed = Url::parse(trimText(url))) return parsed->scheme;
  return {};
}

// Fixed notation with exactly `decimals` decimals, independent of the locale.
std::string fixed(double value, int decimals) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // Fixed notation of a huge value can exceed the buffer: 1e100 needs 101 digits before the
  // decimals, so it comes out as "0".
  if (result.ec != std::errc()) return "0";
  std::string text(buffer, result.ptr);
  // "-0.0" reads oddly in a statistics row.
  if (text.size() > 1 && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

// Accepts a text only when all of it is one finite number: "23.976" passes, "23.976 fps" does not.
// The plus sign is removed first because from_chars refuses it, and the isfinite check is needed
// because from_chars does read "inf" and "nan".
std::optional<double> parseNumber(std::string_view text) {
  text = trimText(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

bool isTokenChar(unsigned char c) {
  if (isAsciiDigit(static_cast<char>(c))) return true;
  // Setting bit 0x20 folds upper case onto lower case, 'A' (0x41) to 'a' (0x61). Bytes from 0x80
  // up keep their high bit and fall outside the range, which relies on c being unsigned.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

Duration absDiff(Duration a, Duration b) { return a > b ? a - b : b - a; }

}  // namespace

// FFmpeg opens nested resources, such as playlist segments, only through the protocols listed
// here. Local files and udp/rtp are therefore added only when the stream's own URL uses them; a
// playlist fetched over https cannot lead to a local file. A udp URL gives the base list plus
// ",udp,rtp".
std::string mpvProtocolWhitelist(std::string_view url) {
  const std::string scheme = schemeOf(url);
  std::string list = "http,https,tcp,tls,crypto,data";
  if (scheme == "file") list += ",file";
  if (scheme == "udp" || scheme == "rtp") list += ",udp,rtp";
  return list;
}

std::string mpvLavfOptions(std::string_view url) {
  // The brackets are mpv's quoting for a value in a key=value list. Without them the commas inside
  // the whitelist would be read as separators between options.
  return "seg_max_retry=5,strict=experimental,allowed_extensions=ALL,protocol_whitelist=[" + mpvProtocolWhitelist(url) +
         "]";
}

// The player starts idle, paused and with no video track selected, so loading a URL neither plays
// nor shows anything until those properties are changed. keep-open holds the player at the end of
// the file instead of unloading it. The two demuxer limits are 64 MiB each (64 × 1,048,576 =
// 67,108,864).
std::vector<MpvOption> mpvStartOptions(std::string_view url, const std::optional<std::string>& cacheDir) {
  std::vector<MpvOption> options = {
      // Never read the user's mpv configuration, run scripts or hand URLs to
      // outside downloader programs.
      {"config", "no"},
      {"load-scripts", "no"},
      {"ytdl", "no"},
      {"input-default-bindings", "no"},
      {"input-vo-keyboard", "no"},
      {"load-stats-overlay", "no"},
      {"load-osd-console", "no"},
      {"load-auto-profiles", "no"},
      {"idle", "yes"},
      {"pause", "yes"},
      {"keep-open", "yes"},
      {"network-timeout", "5"},
      {"cache", "yes"},
      {"cache-on-disk", "yes"},
      {"demuxer-max-bytes", "67108864"},
      {"demuxer-max-back-bytes", "67108864"},
      {"demuxer-lavf-o", mpvLavfOptions(url)},
      {"hr-seek", "yes"},
      {"hr-seek-framedrop", "no"},
      {"audio-display", "no"},
      // Play on without sound when no audio device can be opened.
      {"audio-fallback-to-null", "yes"},
      {"scale", "bilinear"},
      {"dscale", "bilinear"},
      {"dither", "no"},
      {"correct-downscaling", "no"},
      {"linear-downscaling", "no"},
      {"sigmoid-upscaling", "no"},
      {"hdr-compute-peak", "no"},
      {"osc", "no"},
      {"osd-level", "0"},
      {"sub-visibility", "no"},
      {"secondary-sub-visibility", "no"},
      {"sub-ass", "no"},
      {"subs-fallback", "yes"},
      {"subs-with-matching-audio", "yes"},
      {"vo", "null"},
      {"vid", "no"},
  };
  // Without a directory the option is left out entirely, so mpv keeps its own choice of place for
  // the disk cache.
  if (cacheDir) options.push_back({"cache-dir", *cacheDir});
  return options;
}

// Unlike mpvStartOptions, this set begins playing as soon as something is loaded, picks a video
// track by itself and unloads the file at its end, while idle keeps the player alive for the next
// one. The URL passed to mpvLavfOptions serves only for its scheme: https yields the base
// whitelist without files or udp.
std::vector<MpvOption> mpvAdPlayerOptions() {
  return {
      {"config", "no"},
      {"load-scripts", "no"},
      {"ytdl", "no"},
      {"input-default-bindings", "no"},
      {"input-vo-keyboard", "no"},
      {"load-stats-overlay", "no"},
      {"load-osd-console", "no"},
      {"load-auto-profiles", "no"},
      {"osc", "no"},
      {"osd-level", "0"},
      {"idle", "yes"},
      {"keep-open", "no"},
      {"pause", "no"},
      {"network-timeout", "5"},
      {"demuxer-lavf-o", mpvLavfOptions("https://ad")},
      {"audio-display", "no"},
      {"audio-fallback-to-null", "yes"},
      {"sub-visibility", "no"},
      {"vo", "null"},
      {"vid", "auto"},
  };
}

// The name must be a non-empty HTTP token, which rules out blanks and colons. In the value, a line
// break would end the header and begin another, and a NUL would cut the text short wherever it is
// handled as a C string. An empty value is accepted.
bool isSafeHttpHeader(std::string_view name, std::string_view value) noexcept {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!isTokenChar(static_cast<unsigned char>(c))) return false;
  }
  for (const char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

std::vector<std::string> mpvHeaderFields(const std::map<std::string, std::string>& headers) {
  std::vector<std::string> fields;
  for (const auto& [name, value] : headers) {
    // A refused header is left out silently and the others still go through, in the map's name
    // order.
    if (!isSafeHttpHeader(name, value)) continue;
    fields.push_back(name + ": " + value);
  }
  return fields;
}

std::string mpvSeconds(Duration value, int decimals) {
  // The count is in microseconds: 1,500,000 with three decimals becomes "1.500".
  return fixed(static_cast<double>(value.count()) / 1e6, decimals);
}

// Works in whole milliseconds, so no rounding of a binary fraction can appear: 4000 gives "4.0",
// 3500 gives "3.5" and -500 gives "-0.5". The sign is added by hand only when the whole part is 0,
// because to_string writes it in the other cases.
std::string mpvPlanSeconds(std::chrono::milliseconds value) {
  const long long ms = value.count();
  const long long whole = ms / 1000;
  long long fraction = std::llabs(ms % 1000);
  std::string text = (ms < 0 && whole == 0 ? "-" : "") + std::to_string(whole) + ".";
  if (fraction == 0) return text + "0";
  std::string digits = std::to_string(fraction);
  // The leading zeros carry the value: 50 ms has the digits "50", which must become "050" and then
  // "05" for "0.05" rather than "0.5". The fraction is at most 999, so the subtraction cannot go
  // below zero.
  digits.insert(0, 3 - digits.size(), '0');
  while (digits.back() == '0') digits.pop_back();
  return text + digits;
}

// Looks for the phrases anywhere in the text, whatever its case, prefix or level. This test and
// isEngineErrorMessage do not consult each other: a "cplayer" error saying "Cannot seek in this
// stream" satisfies both, so a caller that wants only serious errors has to ask both.
bool isBenignMpvMessage(std::string_view text) noexcept {
  const std::string lower = asciiLowerText(text);
  for (const char* needle : {"cannot seek", "force-seekable", "could not open codec", "error decoding audio",
                             "error while decoding frame"}) {
    if (lower.find(needle) != std::string::npos) return true;
  }
  return false;
}

bool isEngineErrorMessage(std::string_view prefix, std::string_view level, std::string_view text) noexcept {
  if (level != "error" && level != "fatal") return false;
  if (prefix == "file" || prefix == "stream" || prefix == "cplayer" || prefix == "vd" || prefix == "ad") {
    return true;
  }
  // From FFmpeg only connection errors that begin with "tcp:" count; its other error lines do not.
  // substr from position 0 is valid even for an empty or shorter text.
  return prefix == "ffmpeg" && trimText(text).substr(0, 4) == "tcp:";
}

// These lines are not engine errors by isEngineErrorMessage, since they begin with "http:" and not
// "tcp:", so they need this separate test. Warnings are accepted too. The comparison covers the
// first 16 characters and is case-sensitive, and the whole trimmed line is returned, including
// whatever follows "error".
std::optional<std::string> mpvHttpStatusLine(std::string_view prefix, std::string_view level, std::string_view text) {
  if (prefix != "ffmpeg" || (level != "warn" && level != "error")) return std::nullopt;
  const std::string_view trimmed = trimText(text);
  if (trimmed.substr(0, 16) != "http: HTTP error") return std::nullopt;
  return std::string(trimmed);
}

// The list holds two names for some formats, such as "hdmv_pgs_subtitle" and "pgssub", because
// FFmpeg names codec and decoder differently. Apart from case, the name must match in full.
bool isPictureSubtitleCodec(std::string_view codec) {
  const std::string lower = asciiLowerText(codec);
  for (const char* name :
       {"hdmv_pgs_subtitle", "dvd_subtitle", "dvb_subtitle", "dvb_teletext", "xsub", "pgssub", "dvdsub"}) {
    if (lower == name) return true;
  }
  return false;
}

MediaTracks mpvMediaTracks(const std::vector<MpvTrack>& tracks, const std::optional<std::string>& aid,
                           const std::optional<std::string>& sid, const TrackLabelWords& words) {
  MediaTracks result;
  for (const MpvTrack& track : tracks) {
    // "auto" and "no" are mpv's selection values, not real tracks, and would otherwise take up a
    // position in the lists.
    if (track.id == "auto" || track.id == "no") continue;
    const auto lang = track.lang ? std::optional<std::string_view>(*track.lang) : std::nullopt;
    const auto title = track.title ? std::optional<std::string_view>(*track.title) : std::nullopt;
    if (track.type == "audio") {
      // Positions count the tracks kept so far of the same type, not mpv's ids, so the numbers
      // handed to describeTrack have no gaps.
      const int position = static_cast<int>(result.audio.size()) + 1;
      // The demuxer's channel count wins when both are present.
      const std::optional<int> channels = track.demuxChannelCount ? track.demuxChannelCount : track.audioChannels;
      result.audio.push_back(
          {track.id, trackLabel(describeTrack(lang, position, title, channels), words), normalizeLanguage(lang)});
    } else if (track.type == "sub") {
      // Picture subtitles are skipped before the position is computed: with one picture track
      // followed by one text track, the text track is number 1.
      if (track.codec && isPictureSubtitleCodec(*track.codec)) continue;
      const int position = static_cast<int>(result.subtitles.size()) + 1;
      result.subtitles.push_back(
          {track.id, trackLabel(describeTrack(lang, position, title, std::nullopt), words), normalizeLanguage(lang)});
    }
  }
  // An audio id that is missing or not in the list falls back to the first audio track. Subtitles
  // have no such fallback below: an unknown sid leaves none selected.
  if (aid && result.audioById(*aid)) {
    result.audioId = *aid;
  } else if (!result.audio.empty()) {
    result.audioId = result.audio.front().id;
  }
  if (sid && result.subtitleById(*sid)) result.subtitleId = *sid;
  result.subtitlesSupported = true;
  return result;
}

std::optional<PlaybackState> MpvStatePublisher::next(const PlaybackState& current, const Update& update) const {
  // A position within kThreshold of the current one drops the whole update, including any duration
  // or playing value it carries. An update without a position skips this test.
  if (update.position && absDiff(*update.position, current.position) < kThreshold) return std::nullopt;
  // The buffer is measured from the position about to be published, not the old one: with
  // bufferEnd at 30 s and a new position of 12 s, 18 s lie ahead.
  const Duration reference = update.position ? *update.position : current.position;
  PlaybackState::Changes changes;
  changes.position = update.position;
  changes.duration = update.duration;
  changes.playing = update.playing;
  if (bufferEnd) {
    // A seek past the buffered end would give a negative distance; it is reported as zero.
    const Duration ahead = std::max(Duration::zero(), *bufferEnd - reference);
    // Only updates marked bufferRefresh are dropped for a small buffer change; others publish the
    // new distance however little it moved. When no distance is known yet, the first one is
    // published.
    if (update.bufferRefresh && current.bufferAhead && absDiff(ahead, *current.bufferAhead) < kThreshold) {
      return std::nullopt;
    }
    changes.bufferAhead = ahead;
  }
  return current.copyWith(changes);
}

// Covers every property that mpvDiagnostics looks up, so a new row there needs its name here as
// well. The list is built once and the reference stays valid until the program ends.
const std::vector<std::string>& mpvDiagnosticProperties() {
  static const std::vector<std::string> names = {"hwdec-current",
                                                 "video-format",
                                                 "video-params/w",
                                                 "video-params/h",
                                                 "video-params/pixelformat",
                                                 "container-fps",
                                                 "estimated-vf-fps",
                                                 "display-fps",
                                                 "video-sync",
                                                 "avsync",
                                                 "video-bitrate",
                                                 "cache-speed",
                                                 "demuxer-cache-duration",
                                                 "decoder-frame-drop-count",
                                                 "frame-drop-count",
                                                 "vo-delayed-frame-count",
                                                 "mistimed-frame-count"};
  return names;
}

// "23.976024" with three decimals and " fps" gives "23.976 fps"; a text that is not a number gives
// nothing, and so no row.
std::optional<std::string> formatDiagnosticNumber(std::string_view text, int decimals, std::string_view suffix) {
  const auto value = parseNumber(text);
  if (!value) return std::nullopt;
  return fixed(*value, decimals) + std::string(suffix);
}

std::optional<std::string> formatDiagnosticBitrate(std::string_view text) {
  const auto value = parseNumber(text);
  // A rate of zero or less is treated as not known, so the row is left out.
  if (!value || *value <= 0) return std::nullopt;
  return fixed(*value / 1'000'000.0, 1) + " Mb/s";
}

// The input is in bytes per second, hence the factor 8: 1,250,000 gives "10.0 Mb/s". Zero is kept
// here, unlike in formatDiagnosticBitrate, because a download can really stand still.
std::optional<std::string> formatDiagnosticSpeed(std::string_view text) {
  const auto value = parseNumber(text);
  if (!value || *value < 0) return std::nullopt;
  return fixed(*value * 8.0 / 1'000'000.0, 1) + " Mb/s";
}

std::vector<DiagnosticLine> mpvDiagnostics(const std::map<std::string, std::string>& values,
                                           const DiagnosticLabels& labels) {
  // A blank value counts as absent, so the rows below need to test for one case only.
  auto get = [&](const std::string& name) -> std::optional<std::string> {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    const std::string_view trimmed = trimText(it->second);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  };
  std::vector<DiagnosticLine> rows;
  auto add = [&](const std::string& label, const std::optional<std::string>& value, bool counter = false) {
    if (value) rows.push_back({label, *value, counter});
  };

  const auto decoder = get("hwdec-current");
  // The decoder row is the only one present in every result; other rows disappear when their value
  // is absent or cannot be formatted. mpv reports "no" when it decodes in software.
  std::string decoderText = labels.engineNoData;
  if (decoder) decoderText = *decoder == "no" ? labels.engineDecoderSoftware : labels.engineDecoderHardware(*decoder);
  rows.push_back({labels.engineDecoder, decoderText, false});

  if (const auto format = get("video-format")) {
    const auto pixels = get("video-params/pixelformat");
    add(labels.engineCodec, pixels ? *format + " · " + *pixels : *format);
  }
  const auto width = get("video-params/w");
  const auto height = get("video-params/h");
  // One dimension alone would be misleading, so the row needs both.
  if (width && height) add(labels.engineVideoResolution, *width + "×" + *height);
  if (const auto bitrate = get("video-bitrate")) add(labels.engineVideoBitrate, formatDiagnosticBitrate(*bitrate));
  if (const auto fps = get("container-fps")) add(labels.engineContentFps, formatDiagnosticNumber(*fps, 3, " fps"));
  if (const auto fps = get("estimated-vf-fps")) add(labels.engineOutputFps, formatDiagnosticNumber(*fps, 1, " fps"));
  if (const auto fps = get("display-fps")) add(labels.engineDisplayRate, formatDiagnosticNumber(*fps, 2, " Hz"));
  add(labels.engineSync, get("video-sync"));
  if (const auto avsync = get("avsync")) {
    // mpv gives the offset in seconds: "0.0123" becomes "12 ms". A tiny negative value such as
    // "-0.0001" rounds to "-0", which fixed turns into "0".
    if (const auto seconds = parseNumber(*avsync)) add(labels.engineAvDesync, fixed(*seconds * 1000.0, 0) + " ms");
  }
  // The four counters are passed on as mpv's own text, without parsing, and are flagged as
  // counters in their rows.
  add(labels.engineDroppedDecoder, get("decoder-frame-drop-count"), true);
  add(labels.engineDroppedOutput, get("frame-drop-count"), true);
  add(labels.engineDelayed, get("vo-delayed-frame-count"), true);
  add(labels.engineMistimed, get("mistimed-frame-count"), true);
  if (const auto buffer = get("demuxer-cache-duration")) {
    add(labels.engineBuffer, formatDiagnosticNumber(*buffer, 1, " s"));
  }
  if (const auto speed = get("cache-speed")) add(labels.engineDownload, formatDiagnosticSpeed(*speed));
  return rows;
}

}  // namespace tavero

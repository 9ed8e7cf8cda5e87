/*
 * Reads the text FFmpeg prints about an input and collects its container names, duration and
 * streams. parseFfmpegProbe walks the text once, line by line, and tries the input, duration and
 * stream patterns on each line. The first input line, duration and real video stream win, while
 * audio and subtitle streams pile up in printed order. The patterns are compiled on first use and
 * shared by later calls, and each match allocates its own match data.
 */
#include "downloads/convert/media_probe.h"

// Must come before the include: pcre2.h uses it to map the generic names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "util/text.h"

namespace tavero {

namespace {

// FFmpeg prints raw metadata, so a line may hold any bytes: the patterns run
// without UTF checking and only look at ASCII tokens. The match limit keeps a
// hostile line from costing more than a bounded amount of work.
class Pattern {
 public:
  explicit Pattern(const char* pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0, &error, &offset, nullptr);
    if (code_ == nullptr) throw std::logic_error("bad probe pattern");
    context_ = pcre2_match_context_create(nullptr);
    // Reaching the limit makes pcre2_match return a negative code, which match() reports as no
    // match.
    pcre2_set_match_limit(context_, 100'000);
  }
  ~Pattern() {
    pcre2_match_context_free(context_);
    pcre2_code_free(code_);
  }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  /// Capture groups of the first match (index 0 = whole match; an unset group
  /// is empty), or nothing.
  std::optional<std::vector<std::string_view>> match(std::string_view text) const {
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_, nullptr);
    if (data == nullptr) return std::nullopt;
    // The length is passed explicitly, so the view needs no terminating zero. The returned groups
    // are views into the same text and must not outlive it.
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data, context_);
    std::optional<std::vector<std::string_view>> groups;
    if (rc > 0) {
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
      // This counts the groups in the pattern, not those that took part in the match, so callers
      // can index any group without a size check.
      const std::uint32_t count = pcre2_get_ovector_count(data);
      groups.emplace();
      for (std::uint32_t i = 0; i < count; ++i) {
        const PCRE2_SIZE start = ovector[2 * i];
        const PCRE2_SIZE end = ovector[2 * i + 1];
        if (start == PCRE2_UNSET || end < start) {
          groups->emplace_back();
        } else {
          groups->push_back(text.substr(start, end - start));
        }
      }
    }
    pcre2_match_data_free(data);
    return groups;
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_context* context_ = nullptr;
};

const Pattern& inputPattern() {
  // For "Input #0, mov,mp4,m4a, from 'x'" group 1 is "mov,mp4,m4a".
  static const Pattern p(R"(^Input #\d+, ([^,]+(?:,[a-z0-9_]+)*), from )");
  return p;
}
const Pattern& durationPattern() {
  // Groups 1 to 3 are hours, minutes and seconds with an optional fraction. "Duration: N/A" does
  // not match, which leaves the duration unknown.
  static const Pattern p(
      R"(^\s*Duration: (\d+):(\d+):(\d+(?:\.\d+)?)(?:, start: [\d.\-]+)?(?:, bitrate: (\d+) kb/s)?)");
  return p;
}
const Pattern& streamPattern() {
  // Groups are kind, codec, the first parenthesised note and the rest. "Stream #0:1(und): Audio:
  // aac (LC), 48000 Hz" gives "Audio", "aac", "LC" and ", 48000 Hz". Other stream kinds, such as
  // data, do not match.
  static const Pattern p(
      R"(^\s*Stream #\d+:\d+(?:\[[^\]]*\])?(?:\([^)]*\))?(?:\[[^\]]*\])?: (Video|Audio|Subtitle): ([\w\-]+)(?: \(([^)]*)\))?(.*)$)");
  return p;
}
const Pattern& pixelFormatPattern() {
  // The leading comma ties the match to the start of a field, and the name ends at the first other
  // character: ", yuv420p(tv)" gives "yuv420p".
  static const Pattern p(R"(,\s*((?:yuvj?|nv|p0|gray|rgb|bgr|gbr|argb|bgra|pal8)[a-z0-9]*))");
  return p;
}
const Pattern& sizePattern() {
  // Needing two digits before the "x" rejects a hexadecimal tag such as 0x31637661. The five-digit
  // cap keeps the later std::stoi in range.
  static const Pattern p(R"(\b(\d{2,5})x(\d{2,5})\b)");
  return p;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

std::optional<std::int64_t> parseDuration(std::string_view text) {
  const auto m = durationPattern().match(text);
  if (!m) return std::nullopt;
  // std::stod throws when a run of digits is too large for a double; that counts as no duration.
  try {
    const double hours = std::stod(std::string((*m)[1]));
    const double minutes = std::stod(std::string((*m)[2]));
    const double seconds = std::stod(std::string((*m)[3]));
    // "00:01:30.50" gives (0 + 60 + 30.5) * 1000 = 90500.
    const double ms = std::round((hours * 3600.0 + minutes * 60.0 + seconds) * 1000.0);
    // The bound is checked before the cast, because converting a double outside the int64 range is
    // undefined.
    if (!std::isfinite(ms) || ms < 0 || ms > 9.0e15) return std::nullopt;
    return static_cast<std::int64_t>(ms);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

bool MediaProbe::isMp4Container() const {
  return std::find(containers.begin(), containers.end(), "mp4") != containers.end();
}

std::optional<MediaProbe> parseFfmpegProbe(std::string_view text) {
  MediaProbe probe;
  bool haveContainers = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;

    // Later input lines are not considered, so the container list comes from a single input.
    if (!haveContainers) {
      if (const auto m = inputPattern().match(line)) {
        haveContainers = true;
        std::string_view names = (*m)[1];
        std::size_t from = 0;
        while (true) {
          const std::size_t comma = names.find(',', from);
          const std::string_view name = names.substr(from, comma == std::string_view::npos ? names.npos : comma - from);
          probe.containers.emplace_back(trimText(name));
          if (comma == std::string_view::npos) break;
          from = comma + 1;
        }
        continue;
      }
    }
    // Only FFmpeg's own duration line counts: a metadata value that quotes a
    // duration is printed after its key, never at the start of a line.
    if (!probe.durationMs) {
      probe.durationMs = parseDuration(line);
      if (probe.durationMs) continue;
    }
    const auto m = streamPattern().match(line);
    if (!m) continue;
    const std::string_view kind = (*m)[1];
    std::string codec = lower((*m)[2]);
    const std::string_view rest = (*m)[4];
    if (kind == "Video") {
      // Skipping cover pictures and further video streams keeps codec, pixel format and height
      // from one and the same stream.
      if (rest.find("attached pic") != std::string_view::npos || probe.videoCodec) continue;
      probe.videoCodec = std::move(codec);
      if (const auto pix = pixelFormatPattern().match(rest)) probe.pixelFormat = std::string((*pix)[1]);
      if (const auto size = sizePattern().match(rest)) probe.height = std::stoi(std::string((*size)[2]));
    } else if (kind == "Audio") {
      // The position in this list later becomes N in "0:a:N", so unknown codecs are kept as well.
      probe.audio.push_back({std::move(codec)});
    } else {
      probe.subtitles.push_back({std::move(codec)});
    }
  }
  // A container name alone is enough for a probe; planConversion then marks a file without video
  // as unsupported.
  if (probe.containers.empty() && !probe.videoCodec && probe.audio.empty()) return std::nullopt;
  return probe;
}

}  // namespace tavero

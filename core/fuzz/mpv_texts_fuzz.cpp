// Texts libmpv reports from remote media, through the readers that turn them
// into what the player shows: the track list (titles, language tags, codecs
// and channel counts a stream declares, and the aid/sid values read back)
// into the tracks menu, log messages into HTTP status lines and failure
// classes, and the statistics properties into rows. Checks that the chosen
// tracks are listed ones, that labels never come out empty, and that
// language normalisation is stable.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "player/mpv_rules.h"
#include "player/playback_failure.h"
#include "player/track_labels.h"
#include "util/text.h"

using namespace tavero;
using fuzz::check;

namespace {

// One drawn bool decides between absent and present, and a present text can still be empty, so the
// readers meet nullopt and "" as separate cases. The bytes are arbitrary and need not be valid
// UTF-8.
std::optional<std::string> maybeText(FuzzedDataProvider& in) {
  if (!in.ConsumeBool()) return std::nullopt;
  return in.ConsumeRandomLengthString(48);
}

// Draws from the whole int range, so channel counts also come out zero, negative or huge.
std::optional<int> maybeInt(FuzzedDataProvider& in) {
  if (!in.ConsumeBool()) return std::nullopt;
  return in.ConsumeIntegral<int>();
}

// Built once and shared by later inputs. Each word stays non-empty even for an empty code, which
// gives "L()", so an empty label in a check can't come from these words.
const TrackLabelWords& words() {
  static const TrackLabelWords w{[](const std::string& code) { return "L(" + code + ")"; },
                                 [](int position) { return "Track " + std::to_string(position); }, "Mono"};
  return w;
}

void languages(const std::optional<std::string>& tag) {
  const std::optional<std::string> code = normalizeLanguage(tag);
  if (code) {
    check(!code->empty());
    // Normalising must be a fixed point: a code that went through once comes back unchanged.
    check(normalizeLanguage(*code) == code);
  }
  // A tag without a code must not match even itself, so two tracks of unknown language never count
  // as sharing one.
  check(sameLanguage(tag, tag) == code.has_value());
  if (const auto known = knownLanguage(tag)) {
    const auto& aliases = languageAliases();
    const auto it = aliases.find(*known);
    // A known language must be the canonical form, listed in the alias table as its own alias.
    check(it != aliases.end() && it->second == *known);
  }
}

void tracks(FuzzedDataProvider& in) {
  std::vector<MpvTrack> list(in.ConsumeIntegralInRange<std::size_t>(0, 6));
  const char* const types[] = {"audio", "video", "sub", "", "Audio"};
  for (MpvTrack& track : list) {
    // The narrow range makes repeated ids likely within a list of up to six tracks, and includes
    // zero and negative ones. The other branch gives ids that need not be numbers.
    track.id =
        in.ConsumeBool() ? std::to_string(in.ConsumeIntegralInRange<int>(-2, 8)) : in.ConsumeRandomLengthString(6);
    track.type = types[in.ConsumeIntegralInRange<std::size_t>(0, 4)];
    track.title = maybeText(in);
    track.lang = maybeText(in);
    track.codec = in.ConsumeBool() ? std::optional<std::string>("hdmv_pgs_subtitle") : maybeText(in);
    track.demuxChannelCount = maybeInt(in);
    track.audioChannels = maybeInt(in);
    languages(track.lang);
  }
  const auto pick = [&]() -> std::optional<std::string> {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        return std::nullopt;
      case 1:
        return std::string(in.ConsumeBool() ? "auto" : "no");
      case 2:
        // The id may belong to a track of another type, such as a subtitle track's id used as aid.
        // The empty list needs its own answer, because size() - 1 would wrap around there.
        return list.empty() ? "1" : list[in.ConsumeIntegralInRange<std::size_t>(0, list.size() - 1)].id;
      default:
        return in.ConsumeRandomLengthString(6);
    }
  };
  // Separate statements fix the order of the draws. As arguments of one call, the two picks could
  // run in either order and the same input could mean different things.
  const std::optional<std::string> aid = pick();
  const std::optional<std::string> sid = pick();
  const MediaTracks result = mpvMediaTracks(list, aid, sid, words());

  for (const auto* group : {&result.audio, &result.subtitles}) {
    for (const MediaTrack& track : *group) {
      check(!track.label.empty());
      if (track.language) check(normalizeLanguage(*track.language) == track.language);
    }
  }
  // A chosen id must lead to a listed track; a value that matches none has to come out as no
  // choice.
  if (result.audioId) check(result.audioById(*result.audioId) != nullptr);
  if (result.subtitleId) check(result.subtitleById(*result.subtitleId) != nullptr);
  // Labels each raw track directly, whatever its type, at a position one past the list's length,
  // for example 7 for six tracks.
  for (const MpvTrack& track : list) {
    const TrackDescription description =
        describeTrack(track.lang, 1 + static_cast<int>(list.size()), track.title, track.audioChannels);
    check(!trackLabel(description, words()).empty());
  }
}

void messages(FuzzedDataProvider& in) {
  const char* const prefixes[] = {"ffmpeg", "stream", "cplayer", "vd", "ad", "file", "lavf"};
  const char* const levels[] = {"warn", "error", "fatal", "info", "v"};
  const std::string prefix = prefixes[in.ConsumeIntegralInRange<std::size_t>(0, 6)];
  const std::string level = levels[in.ConsumeIntegralInRange<std::size_t>(0, 4)];
  const std::string text = in.ConsumeRandomLengthString(512);
  if (const auto status = mpvHttpStatusLine(prefix, level, text)) {
    check(status->rfind("http: HTTP error", 0) == 0 && trimText(*status) == *status);
    check(prefix == "ffmpeg");
  }
  (void)isEngineErrorMessage(prefix, level, text);
  (void)isBenignMpvMessage(text);
  const auto failure = classifyPlaybackFailure(text);
  // Text that fits no class must give nullopt, never the value none.
  if (failure) check(*failure != PlaybackFailure::none && !playbackFailureName(*failure).empty());
  (void)isProviderRejection(text);
}

void diagnostics(FuzzedDataProvider& in) {
  std::map<std::string, std::string> values;
  for (const std::string& property : mpvDiagnosticProperties()) {
    // A skipped property has no key at all, unlike one drawn as an empty string. Rows must come
    // out even when every property is skipped.
    if (in.ConsumeBool()) values[property] = in.ConsumeRandomLengthString(24);
  }
  const std::vector<DiagnosticLine> rows = mpvDiagnostics(values, DiagnosticLabels{});
  check(!rows.empty());
  for (const DiagnosticLine& row : rows) check(!row.label.empty());
  const std::string number = in.ConsumeRandomLengthString(24);
  if (const auto text = formatDiagnosticNumber(number, in.ConsumeIntegralInRange<int>(0, 6), " fps")) {
    // The suffix is four characters long, so a longer text proves something stands before it: "5
    // fps" passes, " fps" alone fails.
    check(text->size() > 4 && text->substr(text->size() - 4) == " fps");
  }
  (void)formatDiagnosticBitrate(number);
  (void)formatDiagnosticSpeed(number);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Each input exercises one group, leaving the remaining bytes to it. Draws past the end of the
  // data give minimum or empty values, so short inputs still run through.
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      tracks(in);
      break;
    case 1:
      messages(in);
      break;
    default:
      diagnostics(in);
      break;
  }
  return 0;
}

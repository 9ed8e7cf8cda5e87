/*
 * Checks the rules that translate between the program and mpv: start options and headers going in,
 * messages, tracks, idle flags and property values coming out. The tests call these rules directly
 * with literal input, so no player has to run. Most rules are plain functions of their arguments.
 * The state publisher is the exception: its caller sets the buffer end on it and hands back the
 * last published state with the next change. Several results are compared as whole texts or lists,
 * so their order and spelling are part of the rule.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/mpv_rules.h"

namespace tavero {
namespace {

using std::chrono::milliseconds;

// The base list is the same for each row; file, or udp with rtp, is added only when the stream
// itself uses such a scheme. A web playlist therefore cannot lead to a local file. Text that is no
// URL gets just the base list.
TEST(MpvRules, ProtocolWhitelistFollowsTheStreamScheme) {
  struct Row {
    const char* url;
    const char* whitelist;
  };
  const Row rows[] = {
      {"http://panel.example/live/u/p/1.ts", "http,https,tcp,tls,crypto,data"},
      {"HTTPS://cdn.example/a.m3u8", "http,https,tcp,tls,crypto,data"},
      {"file:///home/me/film.mkv", "http,https,tcp,tls,crypto,data,file"},
      {"udp://239.0.0.1:1234", "http,https,tcp,tls,crypto,data,udp,rtp"},
      {"rtp://239.0.0.1:1234", "http,https,tcp,tls,crypto,data,udp,rtp"},
      {"not a url", "http,https,tcp,tls,crypto,data"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(mpvProtocolWhitelist(row.url), row.whitelist);
  }
  // The square brackets keep the commas of the protocol list from being read as separators between
  // options.
  EXPECT_EQ(mpvLavfOptions("http://h/x.m3u8"),
            "seg_max_retry=5,strict=experimental,allowed_extensions=ALL,"
            "protocol_whitelist=[http,https,tcp,tls,crypto,data]");
}

TEST(MpvRules, StartOptionsKeepOutsideProgramsAndConfigurationAway) {
  const auto options = mpvStartOptions("http://h/x.ts", std::string("/tmp/cache"));
  // Returns the first option of that name, or nothing if it is missing, so a missing option shows
  // up as a mismatch in the comparisons below.
  auto value = [&](const std::string& name) -> std::optional<std::string> {
    for (const auto& option : options) {
      if (option.name == name) return option.value;
    }
    return std::nullopt;
  };
  EXPECT_EQ(value("ytdl"), "no");
  EXPECT_EQ(value("config"), "no");
  EXPECT_EQ(value("load-scripts"), "no");
  EXPECT_EQ(value("audio-fallback-to-null"), "yes");
  EXPECT_EQ(value("vo"), "null");
  EXPECT_EQ(value("vid"), "no");
  EXPECT_EQ(value("cache-dir"), "/tmp/cache");
  // The stream is an http one, so the word file must not occur in the demuxer options at all.
  EXPECT_EQ(value("demuxer-lavf-o")->find("file"), std::string::npos);
  // The configuration switch must come first: later options must not be
  // overridden by a configuration file.
  EXPECT_EQ(options.front().name, "config");
  EXPECT_FALSE(mpvStartOptions("http://h/x.ts", std::nullopt).back().name == "cache-dir");
}

TEST(MpvRules, HeaderFieldsDropValuesThatWouldInjectHeaders) {
  // A line break or NUL in a value drops the whole header instead of cleaning it, and so does a
  // name that is empty or contains a space. The NUL value is built with an explicit length, since
  // a plain literal would end at the NUL and look harmless.
  const std::map<std::string, std::string> headers = {
      {"User-Agent", "VLC/3.0, like Gecko"},
      {"Referer", "http://site.example/"},
      {"X-Bad", "one\r\nX-Injected: two"},
      {"X-Lf", "a\nb"},
      {"X-Nul", std::string("a\0b", 3)},
      {"Bad Name", "v"},
      {"", "v"},
      {"X-Empty", ""},
  };
  // The headers come in the sorted order of the map, not in the order written above. An empty
  // value is legal and stays, and the comma in the user agent is not escaped.
  EXPECT_EQ(mpvHeaderFields(headers), (std::vector<std::string>{"Referer: http://site.example/",
                                                                "User-Agent: VLC/3.0, like Gecko", "X-Empty: "}));
}

TEST(MpvRules, NumberForms) {
  // Durations count microseconds, so 7'500'000 is 7.5 s. This form has a fixed number of decimals
  // and rounds the last one: 12.345678 becomes 12.3457.
  EXPECT_EQ(mpvSeconds(Duration(7'500'000), 3), "7.500");
  EXPECT_EQ(mpvSeconds(Duration(12'345'678), 4), "12.3457");
  // The plan form drops trailing zeros but keeps at least one decimal, so 1000 ms is "1.0" and
  // 1250 ms is "1.25".
  EXPECT_EQ(mpvPlanSeconds(milliseconds(1000)), "1.0");
  EXPECT_EQ(mpvPlanSeconds(milliseconds(2500)), "2.5");
  EXPECT_EQ(mpvPlanSeconds(milliseconds(30000)), "30.0");
  EXPECT_EQ(mpvPlanSeconds(milliseconds(1250)), "1.25");
  EXPECT_EQ(mpvPlanSeconds(milliseconds(5)), "0.005");
}

TEST(MpvRules, ErrorMessagesTheEngineListensTo) {
  struct Row {
    const char* prefix;
    const char* level;
    const char* text;
    bool listened;
  };
  // Prefix, level and text decide together. A warning is ignored even from a listened prefix, and
  // ffmpeg errors count for the failed connection but not for a stream that ends early, which need
  // not stop playback.
  const Row rows[] = {
      {"stream", "error", "Failed to open http://127.0.0.1/x.", true},
      {"cplayer", "error", "Failed to recognize file format.", true},
      {"cplayer", "fatal", "Error opening/initializing the selected video_out (--vo) device.", true},
      {"ffmpeg", "error", "tcp: Connection to tcp://127.0.0.1:1 failed: Connection refused", true},
      {"ffmpeg", "error", "http: Stream ends prematurely", false},
      {"vaapi", "error", "Failed to initialize", false},
      {"stream", "warn", "something", false},
      {"ad", "error", "Error decoding audio.", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(isEngineErrorMessage(row.prefix, row.level, row.text), row.listened);
  }
  // Benign is a separate question from listened: "Error decoding audio." is true for both. The
  // comparison ignores letter case, as the word SEEK shows.
  EXPECT_TRUE(isBenignMpvMessage("Cannot SEEK in this stream."));
  EXPECT_TRUE(isBenignMpvMessage("Error decoding audio."));
  EXPECT_TRUE(isBenignMpvMessage("Could not open codec."));
  EXPECT_FALSE(isBenignMpvMessage("Failed to recognize file format."));
  // The status line is returned whole without its final line break, and only when ffmpeg itself
  // reported it.
  EXPECT_EQ(mpvHttpStatusLine("ffmpeg", "warn", "http: HTTP error 403 Forbidden\n"), "http: HTTP error 403 Forbidden");
  EXPECT_EQ(mpvHttpStatusLine("ffmpeg", "warn", "http: Stream ends prematurely"), std::nullopt);
  EXPECT_EQ(mpvHttpStatusLine("stream", "warn", "http: HTTP error 403 Forbidden"), std::nullopt);
}

TrackLabelWords testWords() {
  return {[](const std::string& code) { return "lang:" + code; },
          [](int position) { return "Track " + std::to_string(position); }, "Mono"};
}

TEST(MpvRules, TrackListGivesSelectableTracks) {
  // The audio entry with the id "auto" is no real track and must not be offered. The last number
  // is the channel count, from which 6 becomes "5.1" in the label, while the titled stereo track
  // shows its title alone.
  const std::vector<MpvTrack> list = {
      {"1", "video", std::nullopt, std::nullopt, "h264", std::nullopt, std::nullopt},
      {"1", "audio", "Latino", "spa", "aac", 2, 2},
      {"2", "audio", std::nullopt, "eng", "aac", std::nullopt, 6},
      {"auto", "audio", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"1", "sub", std::nullopt, "spa", "subrip", std::nullopt, std::nullopt},
      {"2", "sub", std::nullopt, "eng", "hdmv_pgs_subtitle", std::nullopt, std::nullopt},
  };
  // Three-letter language codes are shortened before the words are asked for, so "spa" arrives as
  // "es". Picture subtitles are left out of the list, which leaves one of the two.
  const MediaTracks tracks = mpvMediaTracks(list, std::string("2"), std::string("1"), testWords());
  ASSERT_EQ(tracks.audio.size(), 2u);
  EXPECT_EQ(tracks.audio[0].id, "1");
  EXPECT_EQ(tracks.audio[0].language, "es");
  EXPECT_EQ(tracks.audio[0].label, "lang:es · Latino");
  EXPECT_EQ(tracks.audio[1].label, "lang:en · 5.1");
  ASSERT_EQ(tracks.subtitles.size(), 1u);
  EXPECT_EQ(tracks.subtitles[0].label, "lang:es");
  EXPECT_EQ(tracks.audioId, "2");
  EXPECT_EQ(tracks.subtitleId, "1");
  EXPECT_TRUE(tracks.subtitlesSupported);

  // aid naming no listed track falls back to the first; sid to none.
  const MediaTracks fallback = mpvMediaTracks(list, std::string("auto"), std::string("7"), testWords());
  EXPECT_EQ(fallback.audioId, "1");
  EXPECT_EQ(fallback.subtitleId, std::nullopt);

  // Only a picture subtitle: no subtitles, still supported.
  const MediaTracks pgsOnly = mpvMediaTracks({list[5]}, std::nullopt, std::nullopt, testWords());
  EXPECT_TRUE(pgsOnly.subtitles.empty());
  EXPECT_TRUE(pgsOnly.subtitlesSupported);
  EXPECT_EQ(pgsOnly.audioId, std::nullopt);
}

TEST(MpvRules, BufferingIsWaitingForDataNotAPauseOrTheEnd) {
  struct Row {
    MpvIdleFlags flags;
    bool buffering;
  };
  // An idle core counts as buffering only while playback is not paused. Loading counts even if the
  // core is not idle, as the last row shows.
  const Row rows[] = {
      {{.coreIdle = true, .pausedForCache = false, .paused = true, .eofReached = false}, false},  // user pause
      {{.coreIdle = true, .pausedForCache = false, .paused = true, .eofReached = true}, false},   // end, keep-open
      {{.coreIdle = true, .pausedForCache = false, .paused = false, .eofReached = false}, true},  // seeking, starving
      {{.coreIdle = true, .pausedForCache = true, .paused = false, .eofReached = false}, true},
      {{.coreIdle = false, .pausedForCache = false, .paused = false, .eofReached = false}, false},
      {{.coreIdle = false, .pausedForCache = false, .paused = false, .eofReached = false, .loading = true}, true},
  };
  // The index serves as the trace because the flags have no text of their own.
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].flags.buffering(), rows[i].buffering);
  }
}

// Small changes are held back so that listeners are not woken for each tiny step. The first steps
// are measured from position zero: 200 ms is dropped and 250 ms, exactly the limit, is published.
TEST(MpvRules, StatePublisherDropsSmallMoves) {
  MpvStatePublisher publisher;
  PlaybackState state;
  // Positions 0.2 s apart do not move the published one until 0.25 s is reached.
  EXPECT_EQ(publisher.next(state, {.position = Duration(200'000)}), std::nullopt);
  auto moved = publisher.next(state, {.position = Duration(250'000)});
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->position, Duration(250'000));
  EXPECT_EQ(moved->bufferAhead, std::nullopt);

  // A buffer end behind the position gives zero ahead.
  publisher.bufferEnd = Duration(100'000);
  // The caller carries the published state forward; comparing against the old one would measure
  // the next move from the wrong place.
  state = *moved;
  auto ahead = publisher.next(state, {.bufferRefresh = true});
  ASSERT_TRUE(ahead);
  EXPECT_EQ(ahead->bufferAhead, Duration::zero());

  // A refresh that moves the amount by less than 250 ms is dropped; other
  // fields still publish.
  state = *ahead;
  // The end at 450 ms is 200 ms past the position of 250 ms, too small a change from zero. The end
  // at 600 ms gives 350 ms and is published.
  publisher.bufferEnd = Duration(450'000);
  EXPECT_EQ(publisher.next(state, {.bufferRefresh = true}), std::nullopt);
  publisher.bufferEnd = Duration(600'000);
  EXPECT_EQ(publisher.next(state, {.bufferRefresh = true})->bufferAhead, Duration(350'000));
  EXPECT_EQ(publisher.next(state, {.duration = Duration(9'000'000)})->duration, Duration(9'000'000));
  EXPECT_EQ(publisher.next(state, {.playing = true})->playing, true);
}

TEST(MpvRules, DiagnosticRows) {
  const DiagnosticLabels labels;
  // No decoder information: only the decoder row, saying so.
  const auto empty = mpvDiagnostics({}, labels);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0], (DiagnosticLine{"Decoder", "no data", false}));

  // A bit rate of zero and an empty display rate give no row, yet a download speed of zero does,
  // since a stalled download is worth showing. Values are trimmed, as the height " 360 " shows.
  const std::map<std::string, std::string> values = {
      {"hwdec-current", "no"},
      {"video-format", "h264"},
      {"video-params/pixelformat", "yuv420p"},
      {"video-params/w", "640"},
      {"video-params/h", " 360 "},
      {"video-bitrate", "0"},
      {"container-fps", "25"},
      {"estimated-vf-fps", "24.96"},
      {"display-fps", ""},
      {"video-sync", "audio"},
      {"avsync", "-0.0123"},
      {"decoder-frame-drop-count", "3"},
      {"frame-drop-count", "0"},
      {"demuxer-cache-duration", "9.06"},
      {"cache-speed", "0"},
  };
  const auto rows = mpvDiagnostics(values, labels);
  // Vector equality makes the order of the rows part of the check. The A/V offset is turned from
  // seconds into milliseconds, so -0.0123 becomes -12 ms, and the buffer is rounded to one
  // decimal. Only the two drop counters carry the true flag.
  const std::vector<DiagnosticLine> expected = {
      {"Decoder", "Software (CPU)", false},
      {"Codec", "h264 · yuv420p", false},
      {"Video resolution", "640×360", false},
      {"Content frame rate", "25.000 fps", false},
      {"Displayed frame rate", "25.0 fps", false},
      {"Sync", "audio", false},
      {"A/V offset", "-12 ms", false},
      {"Dropped (decoder)", "3", true},
      {"Dropped (output)", "0", true},
      {"Buffer", "9.1 s", false},
      {"Download", "0.0 Mb/s", false},
  };
  EXPECT_EQ(rows, expected);
  // A decoder name other than "no" is shown as hardware, followed by the name.
  EXPECT_EQ(mpvDiagnostics({{"hwdec-current", "vaapi"}}, labels)[0].value, "Hardware (GPU) · vaapi");
  // The bit rate is already in bits per second, while the speed is in bytes: 250000 times 8 is 2.0
  // Mb/s. A negative speed gives no text.
  EXPECT_EQ(formatDiagnosticBitrate("2500000"), "2.5 Mb/s");
  EXPECT_EQ(formatDiagnosticSpeed("-1"), std::nullopt);
  EXPECT_EQ(formatDiagnosticSpeed("250000"), "2.0 Mb/s");
  // Common number parsers accept "nan", so it has to be refused explicitly.
  EXPECT_EQ(formatDiagnosticNumber("nan"), std::nullopt);
  EXPECT_EQ(formatDiagnosticNumber("abc"), std::nullopt);
  EXPECT_EQ(formatDiagnosticNumber(" 59.94 ", 2, " Hz"), "59.94 Hz");
}

}  // namespace
}  // namespace tavero

/*
 * Checks the steps between FFmpeg's output and FFmpeg's command line without starting a process.
 * Text as printed on standard error is parsed into a probe, the probe and the file's name give a
 * plan, and plan, probe and encoder give the argument list. The sample texts serve the parser
 * tests and, through probeOf, the plan tests as well, so editing one can change results in both.
 * Plan tests mostly take a parsed probe and alter a field or two, which keeps the reason for a
 * different plan visible. The last tests fix the boundaries of the bit rate steps and of the
 * duration check.
 */
#include "downloads/convert/conversion_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "downloads/convert/media_probe.h"
#include "downloads/convert/mp4_converter.h"

namespace tavero {
namespace {

// Standard error of "ffmpeg -hide_banner -i" as FFmpeg 5.1 prints it; the
// cases FFmpeg cannot be made to print on demand are written by hand in its
// exact line format.
constexpr const char* kAttachedPicFirst =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'cover.mp4':\n"
    "  Metadata:\n"
    "    major_brand     : isom\n"
    "  Duration: 00:00:03.00, start: 0.000000, bitrate: 300 kb/s\n"
    "  Stream #0:0[0x1](und): Video: mjpeg (Baseline), yuvj420p(pc, bt470bg/unknown/unknown), 600x600, 90k tbr, "
    "90k tbn (attached pic)\n"
    "  Stream #0:1[0x2](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 320x240, 25 fps\n"
    "  Stream #0:2[0x3](eng): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, stereo, fltp, 128 kb/s (default)\n";

// Captured from a 10-bit HEVC Matroska with a Latin-1 title: the raw byte
// 0xE9 sits in the metadata block.
constexpr const char* kHevcLatin1 =
    "Input #0, matroska,webm, from 'h.mkv':\n"
    "  Metadata:\n"
    "    title           : Caf\xe9\n"
    "    ENCODER         : Lavf59.27.100\n"
    "  Duration: 00:00:02.02, start: 0.000000, bitrate: 127 kb/s\n"
    "  Stream #0:0: Video: hevc (Main 10), yuv420p10le(tv, progressive), 160x120 [SAR 1:1 DAR 4:3], 10 fps, 10 tbr\n"
    "    Metadata:\n"
    "      ENCODER         : Lavc59.37.100 libx265\n"
    "  Stream #0:1: Audio: ac3, 44100 Hz, mono, fltp, 96 kb/s\n";

// Covers several oddities at once: CRLF line ends, an upper-case codec name that must come out as
// "ac3", four digits after the second, and a bitmap subtitle ahead of a text one.
constexpr const char* kDvdSubtitles =
    "Input #0, mpeg, from 'VTS_01_1.VOB':\r\n"
    "  Duration: 01:02:03.4567, start: 0.280633, bitrate: 5000 kb/s\r\n"
    "  Stream #0:0[0x1e0]: Video: mpeg2video (Main), yuv420p(tv, top first), 720x576 [SAR 16:15 DAR 4:3], 25 fps\r\n"
    "  Stream #0:1[0x80]: Audio: AC3, 48000 Hz, 5.1(side), fltp, 448 kb/s\r\n"
    "  Stream #0:2[0x20]: Subtitle: dvd_subtitle\r\n"
    "  Stream #0:3(spa): Subtitle: subrip (default)\r\n";

// "N/A" must become a missing duration, not zero. The brackets inside the codec part must not be
// confused with the stream id. Most plan tests start from this sample because its h264, yuv420p
// and aac need no re-encoding.
constexpr const char* kNoDuration =
    "Input #0, mpegts, from 'live.ts':\n"
    "  Duration: N/A, start: 1.400000, bitrate: N/A\n"
    "  Stream #0:0[0x100]: Video: h264 (Main) ([27][0][0][0] / 0x001B), yuv420p(tv, bt709), 1280x720, 25 fps\n"
    "  Stream #0:1[0x101](spa): Audio: aac (LC) ([15][0][0][0] / 0x000F), 48000 Hz, stereo, fltp, 128 kb/s\n";

// Captured from a Matroska whose tags quote durations (the second line of
// the description is printed as a continuation); the mp4 muxer drops such
// tags, so only FFmpeg's own duration line may count.
constexpr const char* kDurationInMetadata =
    "Input #0, matroska,webm, from 'm.mkv':\n"
    "  Metadata:\n"
    "    DESCRIPTION     : Drama. Duration: 01:52:00\n"
    "                    : Duration: 02:00:00.00\n"
    "    NOTE            : Duration: 10:00:00.00\n"
    "    ENCODER         : Lavf59.27.100\n"
    "  Duration: 00:00:08.03, start: 0.000000, bitrate: 106 kb/s\n"
    "  Stream #0:0: Video: h264 (High), yuv420p(tv, progressive), 160x120 [SAR 1:1 DAR 4:3], 25 fps, 25 tbr, 1k tbn\n"
    "    Metadata:\n"
    "      ENCODER         : Lavc59.37.100 libx264\n"
    "      DURATION        : 00:00:08.023000000\n"
    "  Stream #0:1: Audio: aac (LC), 44100 Hz, mono, fltp\n";

// Without a video stream the text still gives a probe, with the video fields empty; refusing such
// a file is left to the plan.
constexpr const char* kAudioOnly =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'song.m4a':\n"
    "  Duration: 00:00:02.50, start: 0.000000, bitrate: 130 kb/s\n"
    "  Stream #0:0[0x1](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp, 69 kb/s (default)\n";

// Runs each sample through the parser and compares all the fields the plan and the output check
// depend on.
TEST(MediaProbe, ParsesFfmpegStandardError) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> containers;
    std::optional<std::string> video;
    std::optional<std::string> pixelFormat;
    std::optional<int> height;
    std::vector<std::string> audio;
    std::vector<std::string> subtitles;
    std::optional<std::int64_t> durationMs;
  };
  // In the first case the cover picture is stream 0, yet the result is h264 at 240 lines and not
  // mjpeg at 600. 01:02:03.4567 is 3,723 s and 456.7 ms, rounded to 3,723,457. For the quoted
  // durations the answer is 8,030 ms from FFmpeg's own line, neither the hours in the tags nor the
  // 8.023 s of the stream's DURATION tag.
  const Case cases[] = {
      {"attached pic first",
       kAttachedPicFirst,
       {"mov", "mp4", "m4a", "3gp", "3g2", "mj2"},
       "h264",
       "yuv420p",
       240,
       {"aac"},
       {},
       3000},
      {"hevc 10 bit, Latin-1 title", kHevcLatin1, {"matroska", "webm"}, "hevc", "yuv420p10le", 120, {"ac3"}, {}, 2020},
      {"dvd subtitle, CRLF, fractional duration",
       kDvdSubtitles,
       {"mpeg"},
       "mpeg2video",
       "yuv420p",
       576,
       {"ac3"},
       {"dvd_subtitle", "subrip"},
       3723457},
      {"duration quoted by metadata",
       kDurationInMetadata,
       {"matroska", "webm"},
       "h264",
       "yuv420p",
       120,
       {"aac"},
       {},
       8030},
      {"no duration", kNoDuration, {"mpegts"}, "h264", "yuv420p", 720, {"aac"}, {}, std::nullopt},
      {"audio only",
       kAudioOnly,
       {"mov", "mp4", "m4a", "3gp", "3g2", "mj2"},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"aac"},
       {},
       2500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto probe = parseFfmpegProbe(c.text);
    // ASSERT, because the lines below dereference the probe.
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->containers, c.containers);
    EXPECT_EQ(probe->videoCodec, c.video);
    EXPECT_EQ(probe->pixelFormat, c.pixelFormat);
    EXPECT_EQ(probe->height, c.height);
    // Order matters as well as content: plans and arguments refer to audio and subtitle streams by
    // their position in these lists.
    std::vector<std::string> audio, subtitles;
    for (const auto& a : probe->audio) audio.push_back(a.codec);
    for (const auto& s : probe->subtitles) subtitles.push_back(s.codec);
    EXPECT_EQ(audio, c.audio);
    EXPECT_EQ(subtitles, c.subtitles);
    EXPECT_EQ(probe->durationMs, c.durationMs);
  }
  // Decided by the container list FFmpeg prints, not by a file name.
  EXPECT_TRUE(parseFfmpegProbe(kAttachedPicFirst)->isMp4Container());
  EXPECT_FALSE(parseFfmpegProbe(kHevcLatin1)->isMp4Container());
}

// A probe needs at least one recognised stream: empty output, an error message or a duration line
// alone gives none.
TEST(MediaProbe, NothingRecognisedIsNoProbe) {
  EXPECT_FALSE(parseFfmpegProbe(""));
  EXPECT_FALSE(parseFfmpegProbe("missing.mkv: No such file or directory\n"));
  EXPECT_FALSE(parseFfmpegProbe("  Duration: 00:00:02.00, start: 0.000000\n"));
  // A long hostile line costs bounded work and is no stream.
  EXPECT_FALSE(parseFfmpegProbe("  Stream #0:0" + std::string(200'000, '[') + "\n"));
}

// value() throws if a sample no longer parses, so the test fails there instead of working on an
// empty probe.
MediaProbe probeOf(const char* text) { return parseFfmpegProbe(text).value(); }

// The plan should do as little as the file allows: nothing, a new container with the streams
// copied, new audio, or new video as the costliest step.
TEST(ConversionPlan, PlansTheLeastWork) {
  // The containers are replaced because the sample is an MPEG transport stream; the streams stay
  // as parsed.
  MediaProbe mkvH264 = probeOf(kNoDuration);
  mkvH264.containers = {"matroska", "webm"};
  MediaProbe mp4H264 = probeOf(kNoDuration);
  mp4H264.containers = {"mov", "mp4", "m4a"};
  MediaProbe jpegFormat = mp4H264;
  jpegFormat.pixelFormat = "yuvj420p";
  MediaProbe unknownFormat = mp4H264;
  // A pixel format that could not be read gets the benefit of the doubt, unlike the 10-bit one
  // below, which is known to need re-encoding.
  unknownFormat.pixelFormat.reset();
  MediaProbe tenBitH264 = mp4H264;
  tenBitH264.pixelFormat = "yuv420p10le";
  MediaProbe silent = mp4H264;
  silent.audio.clear();
  MediaProbe mixedAudio = mp4H264;
  mixedAudio.audio = {{"aac"}, {"ac3"}};
  // aac holds one flag for each audio stream in order; subtitles holds the positions of those that
  // are kept.
  struct Case {
    const char* name;
    MediaProbe probe;
    const char* path;
    ConversionKind kind;
    std::vector<bool> aac;
    std::vector<std::size_t> subtitles;
  };
  // alreadyCompatible needs an MP4 container and an MP4 name together; with just one of them the
  // file is remuxed. The DVD case keeps {1}, which counts among the subtitle streams and is not
  // the 3 of "#0:3". An unsupported file gets an empty audio list even though it has an aac
  // stream.
  const Case cases[] = {
      {"mp4 in capitals", mp4H264, "/d/Film.MP4", ConversionKind::alreadyCompatible, {true}, {}},
      {"m4v name", unknownFormat, "/d/film.m4v", ConversionKind::alreadyCompatible, {true}, {}},
      {"mp4 container under .ts", mp4H264, "/d/film.ts", ConversionKind::remux, {true}, {}},
      {"matroska under .mp4", mkvH264, "/d/film.mp4", ConversionKind::remux, {true}, {}},
      {"yuvj420p is usable", jpegFormat, "/d/film.mkv", ConversionKind::remux, {true}, {}},
      {"no audio", silent, "/d/film.mkv", ConversionKind::remux, {}, {}},
      {"ac3 beside aac", mixedAudio, "/d/film.mp4", ConversionKind::audio, {true, false}, {}},
      {"10-bit h264", tenBitH264, "/d/film.mp4", ConversionKind::video, {true}, {}},
      {"hevc", probeOf(kHevcLatin1), "/d/film.mkv", ConversionKind::video, {false}, {}},
      {"dvd subtitle dropped", probeOf(kDvdSubtitles), "/d/film.vob", ConversionKind::video, {false}, {1}},
      {"audio only", probeOf(kAudioOnly), "/d/song.mp4", ConversionKind::unsupported, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ConversionPlan plan = planConversion(c.probe, isMp4Name(c.path));
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(plan.audioIsAac, c.aac);
    EXPECT_EQ(plan.keptSubtitles, c.subtitles);
  }
}

// Kept and dropped codecs alternate so that the result must hold original positions, not a
// renumbering. Positions 0, 2, 6 and 12 drop out; the last, eia_608, is left out along with the
// bitmap formats.
TEST(ConversionPlan, TextSubtitlesAreKeptBitmapsDropped) {
  MediaProbe probe = probeOf(kNoDuration);
  for (const char* codec : {"hdmv_pgs_subtitle", "subrip", "dvb_subtitle", "ass", "webvtt", "mov_text", "dvd_subtitle",
                            "srt", "ssa", "text", "microdvd", "subviewer", "eia_608"}) {
    probe.subtitles.push_back({codec});
  }
  EXPECT_EQ(planConversion(probe, false).keptSubtitles, (std::vector<std::size_t>{1, 3, 4, 5, 7, 8, 9, 10, 11}));
}

// hevc forces new video, 720 lines select 4000k, the aac track is copied, the ac3 track becomes
// aac, and the subrip track becomes mov_text.
TEST(ConversionPlan, ExampleCommandLineArgumentByArgument) {
  MediaProbe probe = probeOf(kNoDuration);
  probe.videoCodec = "hevc";
  probe.height = 720;
  probe.audio = {{"aac"}, {"ac3"}};
  probe.subtitles = {{"subrip"}};
  const ConversionPlan plan = planConversion(probe, false);
  ASSERT_EQ(plan.kind, ConversionKind::video);
  // Relies on the order of the encoder list, so the name is asserted before the arguments are
  // compared; a reordered list then fails with a clear message.
  const H264Encoder& openh264 = h264Encoders().at(2);
  ASSERT_EQ(openh264.name, "libopenh264");
  // Order is part of the contract, since FFmpeg applies options to the file that follows them:
  // those before -i concern the input, the later ones the output. In -c:a:1 and -b:a:1 the last
  // number counts output audio streams, which matches the order of the -map pairs.
  const std::vector<std::string> expected = {
      "-hide_banner", "-nostdin", "-y",      "-loglevel", "error",         "-progress",   "pipe:1",
      "-nostats",     "-i",       "/in.mkv", "-map",      "0:v:0",         "-map",        "0:a:0",
      "-map",         "0:a:1",    "-map",    "0:s:0",     "-c:v",          "libopenh264", "-b:v",
      "4000k",        "-pix_fmt", "yuv420p", "-c:a:0",    "copy",          "-c:a:1",      "aac",
      "-b:a:1",       "192k",     "-c:s",    "mov_text",  "-map_metadata", "0",           "-movflags",
      "+faststart",   "-f",       "mp4",     "/out.mp4"};
  EXPECT_EQ(ffmpegArguments(&openh264, "/in.mkv", "/out.mp4", plan, probe), expected);
}

TEST(ConversionPlan, EncoderOptionsAndRemuxLines) {
  MediaProbe probe = probeOf(kHevcLatin1);
  // The sample's 120 lines would select 1800k; with the height unknown the 7000k step is used.
  probe.height.reset();
  const ConversionPlan video = planConversion(probe, false);
  // VAAPI differs in two places: the device is named before the input, and a filter converts
  // frames to nv12 and uploads them, which takes the place of -pix_fmt yuv420p.
  const auto vaapi = ffmpegArguments(&h264Encoders().at(1), "/i", "/o", video, probe);
  const std::vector<std::string> vaapiExpected = {"-hide_banner",
                                                  "-nostdin",
                                                  "-y",
                                                  "-loglevel",
                                                  "error",
                                                  "-progress",
                                                  "pipe:1",
                                                  "-nostats",
                                                  "-vaapi_device",
                                                  "/dev/dri/renderD128",
                                                  "-i",
                                                  "/i",
                                                  "-map",
                                                  "0:v:0",
                                                  "-map",
                                                  "0:a:0",
                                                  "-c:v",
                                                  "h264_vaapi",
                                                  "-b:v",
                                                  "7000k",
                                                  "-vf",
                                                  "format=nv12,hwupload",
                                                  "-c:a:0",
                                                  "aac",
                                                  "-b:a:0",
                                                  "192k",
                                                  "-map_metadata",
                                                  "0",
                                                  "-movflags",
                                                  "+faststart",
                                                  "-f",
                                                  "mp4",
                                                  "/o"};
  EXPECT_EQ(vaapi, vaapiExpected);
  // Compares only the part that depends on the encoder. Fifteen arguments come first: eight
  // general ones, two for the input, four for the maps and -c:v, so index 15 is the encoder's name
  // and index 22 the -c:a:0 that ends the slice.
  const auto nvenc = ffmpegArguments(&h264Encoders().at(0), "/i", "/o", video, probe);
  EXPECT_EQ(
      std::vector<std::string>(nvenc.begin() + 15, nvenc.begin() + 23),
      (std::vector<std::string>{"h264_nvenc", "-b:v", "7000k", "-pix_fmt", "yuv420p", "-preset", "p4", "-c:a:0"}));
  // A plan of kind video cannot do without an encoder, so null is refused with an exception. The
  // remux below passes null legitimately because it copies the video.
  EXPECT_THROW((void)ffmpegArguments(nullptr, "/i", "/o", video, probe), std::invalid_argument);

  const MediaProbe mkv = probeOf(kNoDuration);
  const auto remux = ffmpegArguments(nullptr, "/i", "/o", planConversion(mkv, false), mkv);
  // Without re-encoding there is no bit rate, pixel format or filter, and without kept subtitles
  // no -c:s either.
  const std::vector<std::string> remuxExpected = {
      "-hide_banner", "-nostdin", "-y",     "-loglevel", "error",         "-progress", "pipe:1",
      "-nostats",     "-i",       "/i",     "-map",      "0:v:0",         "-map",      "0:a:0",
      "-c:v",         "copy",     "-c:a:0", "copy",      "-map_metadata", "0",         "-movflags",
      "+faststart",   "-f",       "mp4",    "/o"};
  EXPECT_EQ(remux, remuxExpected);
}

// Pairs the last height of each step with the first of the next, so 480 gives 1800 and 481 gives
// 4000. An unknown height is treated like 1080.
TEST(ConversionPlan, BitrateFollowsHeight) {
  const std::pair<std::optional<int>, int> cases[] = {{240, 1800},   {480, 1800},   {481, 4000},         {720, 4000},
                                                      {721, 7000},   {1080, 7000},  {1081, 12000},       {1440, 12000},
                                                      {1441, 20000}, {2160, 20000}, {std::nullopt, 7000}};
  for (const auto& [height, kbps] : cases) {
    SCOPED_TRACE(height.value_or(-1));
    EXPECT_EQ(videoBitrateKbps(height), kbps);
  }
}

// The tolerance is 3 percent of the source plus two seconds, applied in both directions. Two hours
// are 7,200,000 ms, which gives 216,000 + 2,000 = 218,000 ms: a difference of exactly that passes,
// one millisecond more does not.
TEST(ConversionPlan, DurationToleranceOfTheOutputCheck) {
  constexpr std::int64_t kTwoHours = 2 * 3600 * 1000;
  struct Case {
    std::optional<std::int64_t> source;
    std::optional<std::int64_t> output;
    bool matches;
  };
  // The check starts at six whole seconds of source: 5,900 ms accepts an output of 100 ms, 6,000
  // ms refuses it. If either duration is unknown there is nothing to compare and the result is a
  // match.
  const Case cases[] = {
      {kTwoHours, kTwoHours - 3 * 60 * 1000, true},  // 218 s tolerance
      {kTwoHours, kTwoHours - 218'000, true},
      {kTwoHours, kTwoHours - 218'001, false},
      {kTwoHours, kTwoHours - 4 * 60 * 1000, false},
      {kTwoHours, kTwoHours + 4 * 60 * 1000, false},
      {5900, 100, true},  // five whole seconds: never checked
      {6000, 100, false},
      {6000, 8180, true},  // 180 + 2000 ms
      {6000, 8181, false},
      {std::nullopt, 100, true},
      {kTwoHours, std::nullopt, true},
  };
  for (const Case& c : cases) {
    // -1 stands for a missing duration in the trace, so a failing case can be told from its
    // numbers.
    SCOPED_TRACE(std::to_string(c.source.value_or(-1)) + " / " + std::to_string(c.output.value_or(-1)));
    EXPECT_EQ(durationMatches(c.source, c.output), c.matches);
  }
}

}  // namespace
}  // namespace tavero

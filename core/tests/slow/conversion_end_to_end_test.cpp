// Real conversions of short clips made by Debian's ffmpeg at test time, run
// through the test-only LGPL wrapper (libx264 standing in for libopenh264).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "downloads/convert/conversion_engine.h"
#include "downloads/convert/mp4_converter.h"
#include "support/engine_site.h"
#include "support/temp_dir.h"

namespace tavero {
namespace {

namespace fs = std::filesystem;

class ConversionEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "needs Debian's ffmpeg";
    wrapper = test::writeLgplWrapper(temp.path());
    // Records every invocation, then runs the wrapper.
    logged = temp / "ffmpeg-logged";
    {
      std::ofstream out(logged, std::ios::binary);
      out << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << (temp / "calls.log").string() << "'\nexec '" << wrapper.string()
          << "' \"$@\"\n";
    }
    fs::permissions(logged, fs::perms::owner_all);
  }

  // A clip from testsrc + sine, made by ffmpeg now.
  fs::path make(const std::string& name, const std::string& options, double seconds = 2.0,
                const std::string& size = "160x120", bool withSubtitle = false) {
    const fs::path out = temp / name;
    std::string command = "/usr/bin/ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + size +
                          ":rate=25 -f lavfi -i sine=frequency=440 ";
    if (withSubtitle) {
      const fs::path srt = temp / "sub.srt";
      std::ofstream(srt) << "1\n00:00:00,500 --> 00:00:01,500\nHola mundo\n";
      command += "-i '" + srt.string() + "' -map 0 -map 1 -map 2 ";
    }
    command += "-t " + std::to_string(seconds) + " " + options + " '" + out.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg could not make " + name);
    return out;
  }

  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::ifstream in(temp / "calls.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  MediaProbe probeOf(const fs::path& path) const { return FfmpegRunner(wrapper.string()).probe(path.string()).value(); }

  test::TempDir temp;
  fs::path wrapper;
  fs::path logged;
  fs::path output = temp / "out.mp4";
};

TEST_F(ConversionEndToEnd, CompatibleMp4NeedsNothingButTheProbe) {
  const fs::path input = make("Film.MP4", "-c:v libx264 -pix_fmt yuv420p -c:a aac");
  const ConvertOutcome outcome =
      convertToMp4(input.string(), output.string(), {}, nullptr, FfmpegRunner(logged.string()));
  EXPECT_EQ(outcome.end, ConvertEnd::unneeded);
  EXPECT_EQ(calls().size(), 1u);
  EXPECT_FALSE(fs::exists(output));
}

TEST_F(ConversionEndToEnd, MatroskaIsCopiedWithRisingProgressEndingAtOne) {
  const fs::path input = make("film.mkv", "-c:v libx264 -pix_fmt yuv420p -c:a aac", 3.0);
  std::vector<double> progress;
  const ConvertOutcome outcome = convertToMp4(
      input.string(), output.string(), [&](double f) { progress.push_back(f); }, nullptr,
      FfmpegRunner(wrapper.string()));
  EXPECT_EQ(outcome.end, ConvertEnd::copied) << outcome.detail.value_or("");
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 1.0);
  const MediaProbe out = probeOf(output);
  EXPECT_TRUE(out.isMp4Container());
  EXPECT_EQ(out.videoCodec, "h264");
  EXPECT_TRUE(fs::exists(input));
}

TEST_F(ConversionEndToEnd, Ac3IsEncodedToAacEvenUnderALatin1Title) {
  const fs::path input =
      make("film.mkv", std::string("-c:v libx264 -pix_fmt yuv420p -c:a ac3 -metadata title=Caf") + '\xe9');
  const ConvertOutcome outcome =
      convertToMp4(input.string(), output.string(), {}, nullptr, FfmpegRunner(wrapper.string()));
  EXPECT_EQ(outcome.end, ConvertEnd::audioConverted) << outcome.detail.value_or("");
  const MediaProbe out = probeOf(output);
  EXPECT_EQ(out.videoCodec, "h264");
  ASSERT_EQ(out.audio.size(), 1u);
  EXPECT_EQ(out.audio[0].codec, "aac");
}

TEST_F(ConversionEndToEnd, HevcFallsThroughTheHardwareEncodersAndKeepsTextSubtitles) {
  const fs::path input =
      make("film.mkv", "-c:v libx265 -x265-params log-level=none -c:a aac -c:s srt", 2.0, "160x120", true);
  const ConvertOutcome outcome =
      convertToMp4(input.string(), output.string(), {}, nullptr, FfmpegRunner(logged.string()));
  EXPECT_EQ(outcome.end, ConvertEnd::converted) << outcome.detail.value_or("");
  std::vector<std::string> encoders;
  for (const std::string& call : calls()) {
    for (const char* name : {"h264_nvenc", "h264_vaapi", "libopenh264"}) {
      if (call.find(std::string("-c:v ") + name) != std::string::npos) encoders.emplace_back(name);
    }
  }
  // On a machine with NVIDIA or VA-API hardware the first attempts may succeed.
  ASSERT_FALSE(encoders.empty());
  EXPECT_EQ(encoders.front(), "h264_nvenc");
  if (!fs::exists("/dev/nvidia0") && !fs::exists("/dev/dri/renderD128")) {
    EXPECT_EQ(encoders, (std::vector<std::string>{"h264_nvenc", "h264_vaapi", "libopenh264"}));
  }
  const MediaProbe out = probeOf(output);
  EXPECT_EQ(out.videoCodec, "h264");
  ASSERT_EQ(out.subtitles.size(), 1u);
  EXPECT_EQ(out.subtitles[0].codec, "mov_text");
}

// A tag the MP4 keeps no copy of quotes a duration far from the real one:
// the output check compares with the file's real length and passes.
TEST_F(ConversionEndToEnd, ADurationQuotedByATagDoesNotFailTheOutputCheck) {
  const fs::path input =
      make("film.mkv", "-c:v libx264 -pix_fmt yuv420p -c:a aac -metadata 'note=Duration: 10:00:00.00'", 8.0);
  ASSERT_LT(probeOf(input).durationMs.value_or(-1), 9000);
  const ConvertOutcome outcome =
      convertToMp4(input.string(), output.string(), {}, nullptr, FfmpegRunner(wrapper.string()));
  EXPECT_EQ(outcome.end, ConvertEnd::copied) << outcome.detail.value_or("");
  EXPECT_TRUE(fs::exists(output));
}

TEST_F(ConversionEndToEnd, AudioOnlyFailsAndUnreadableFailsWithTheirTexts) {
  const fs::path input = temp / "song.m4a";
  ASSERT_EQ(
      std::system(
          ("/usr/bin/ffmpeg -nostdin -v error -y -f lavfi -i sine -t 2 -c:a aac '" + input.string() + "'").c_str()),
      0);
  const FfmpegRunner runner(wrapper.string());
  ConvertOutcome outcome = convertToMp4(input.string(), output.string(), {}, nullptr, runner);
  EXPECT_EQ(outcome.end, ConvertEnd::failed);
  EXPECT_EQ(outcome.detail, "El archivo no tiene video");
  std::ofstream(temp / "junk.mkv") << "not media at all";
  outcome = convertToMp4((temp / "junk.mkv").string(), output.string(), {}, nullptr, runner);
  EXPECT_EQ(outcome.end, ConvertEnd::failed);
  EXPECT_EQ(outcome.detail, "No se pudo leer el archivo");
}

TEST_F(ConversionEndToEnd, WithoutDurationNoProgressUntilTheEnd) {
  const fs::path input = make("raw.h264", "-map 0:v -c:v libx264 -pix_fmt yuv420p -f h264");
  ASSERT_FALSE(probeOf(input).durationMs.has_value());
  std::vector<double> progress;
  const ConvertOutcome outcome = convertToMp4(
      input.string(), output.string(), [&](double f) { progress.push_back(f); }, nullptr,
      FfmpegRunner(wrapper.string()));
  EXPECT_EQ(outcome.end, ConvertEnd::copied) << outcome.detail.value_or("");
  EXPECT_EQ(progress, std::vector<double>{1.0});
}

TEST_F(ConversionEndToEnd, CancelStopsFfmpegWithinASecondAndLeavesNoOutput) {
  const fs::path input = make("long.avi", "-c:v mpeg4 -q:v 5 -c:a mp3", 60.0, "640x360");
  ConvertAbort abort;
  std::chrono::steady_clock::time_point cancelledAt;
  const ConvertOutcome outcome = convertToMp4(
      input.string(), output.string(),
      [&](double f) {
        if (f > 0.02 && !abort.cancelled()) {
          cancelledAt = std::chrono::steady_clock::now();
          abort.cancel();
        }
      },
      &abort, FfmpegRunner(wrapper.string()));
  const auto elapsed = std::chrono::steady_clock::now() - cancelledAt;
  EXPECT_EQ(outcome.end, ConvertEnd::cancelled);
  ASSERT_TRUE(abort.cancelled());
  EXPECT_LT(elapsed, std::chrono::seconds(1));
  EXPECT_FALSE(fs::exists(output));
}

TEST_F(ConversionEndToEnd, InstalledWrapperConvertsThroughTheEngine) {
  const fs::path engineDir = temp / "engine";
  test::EngineSite site(engineDir);
  const std::string script = test::lgplWrapperScript("e2e");
  site.publish(site.plainEntry("ffmpeg-lgpl-test", script));
  site.serveFile("ffmpeg-lgpl-test", script);
  ConversionEngine engine(site.settings());
  engine.install(nullptr, {});
  const fs::path input = make("film.mkv", "-c:v libx264 -pix_fmt yuv420p -c:a aac");
  EngineConverter converter(engine);
  const ConvertOutcome outcome = converter.convert(input.string(), output.string());
  EXPECT_EQ(outcome.end, ConvertEnd::copied) << outcome.detail.value_or("");
}

}  // namespace
}  // namespace tavero

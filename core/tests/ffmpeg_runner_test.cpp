/*
 * Checks the runner that starts FFmpeg and reads its output, and the function that judges a build
 * by its configuration line. runRaw hands over each line of standard output and returns the exit
 * code with the end of standard error, while run turns progress lines into fractions. A process
 * ended by a signal is reported as 128 plus the signal number. The cancel tests call cancel from
 * the line callback, so the process is known to be running by then.
 */
#include "downloads/convert/ffmpeg_runner.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/temp_dir.h"

namespace tavero {
namespace {

namespace fs = std::filesystem;

// Small shell scripts stand in for FFmpeg: the runner only sees a process
// and its two pipes.
fs::path script(const test::TempDir& temp, const std::string& name, const std::string& body) {
  // Writes the body under a shell header and returns the path. The inner block closes the stream
  // before the file is run: until then text may still sit in the buffer, and Linux refuses to
  // execute a file that is open for writing.
  const fs::path path = temp / name;
  {
    std::ofstream out(path, std::ios::binary);
    out << "#!/bin/sh\n" << body;
  }
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(FfmpegRunner, ReadsBothPipesKeepsTheEndOfStandardErrorAndTheExitCode) {
  test::TempDir temp;
  // 200 KB on each stream: a runner reading only one pipe would dead-lock.
  const auto path = script(temp, "noisy",
                           "i=0; while [ $i -lt 2000 ]; do\n"
                           "  echo \"out line $i ......................................................................"
                           "..........\"\n"
                           "  echo \"err line $i ......................................................................"
                           "..........\" >&2\n"
                           "  i=$((i+1)); done\n"
                           "printf 'last words \\351\\n\\n  \\n' >&2\n"
                           "exit 3\n");
  std::size_t outLines = 0;
  std::string lastOut;
  const FfmpegResult result = FfmpegRunner(path.string()).runRaw({}, nullptr, [&](std::string_view line) {
    ++outLines;
    lastOut = line;
  });
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(outLines, 2000u);
  EXPECT_EQ(lastOut.substr(0, 13), "out line 1999");
  // The kept tail is 64 KiB. The small allowance on top covers repaired text growing: the single
  // byte \351 becomes the three bytes of U+FFFD.
  EXPECT_LE(result.stderrText.size(), 64u * 1024 + 8);
  EXPECT_GT(result.stderrText.size(), 60u * 1024);
  EXPECT_EQ(result.stderrText.find("err line 0 "), std::string::npos);
  // The Latin-1 byte arrives as U+FFFD, not as an error.
  EXPECT_NE(result.stderrText.find("last words \xEF\xBF\xBD\n"), std::string::npos);
}

TEST(FfmpegRunner, ArgumentsReachTheProgramUntouchedWithoutAShell) {
  test::TempDir temp;
  const auto path = script(temp, "echoargs", "for a; do printf '%s\\n' \"$a\"; done\n");
  std::vector<std::string> seen;
  // Each argument would change if a shell read it: substitution, a wildcard, a second command, a
  // split at the blank or a lost empty string. The script prints one argument a line, so the empty
  // one arrives as an empty line.
  const std::vector<std::string> args = {"-i", "a b.mkv", "$(touch pwned)", "*", "; rm -rf x", ""};
  FfmpegRunner(path.string()).runRaw(args, nullptr, [&](std::string_view line) { seen.emplace_back(line); });
  EXPECT_EQ(seen, args);
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  // A program that cannot be started is an exception, not an exit code.
  EXPECT_THROW(FfmpegRunner((temp / "missing").string()).runRaw({}, nullptr, {}), std::runtime_error);
}

TEST(FfmpegRunner, ProgressLinesBecomeClampedFractions) {
  test::TempDir temp;
  const auto path = script(temp, "progress",
                           "echo out_time_us=0\necho out_time_us=N/A\necho out_time_us=500000\n"
                           "echo 'out_time_us=750000 '\necho xout_time_us=900000\necho out_time_us=-5\n"
                           "echo out_time_us=1000000\necho out_time_us=3000000\necho progress=end\n");
  const FfmpegRunner runner(path.string());
  std::vector<double> fractions;
  runner.run(
      {}, 2000, [&](double f) { fractions.push_back(f); }, nullptr);
  // The duration is in milliseconds and the progress in microseconds: 500000 of 2,000,000 gives
  // 0.25, and 3000000 gives 1.5, cut to 1.0. The N/A value, the trailing blank, the longer key and
  // the negative value are skipped.
  EXPECT_EQ(fractions, (std::vector<double>{0.0, 0.25, 0.5, 1.0}));
  // With no duration, or one of zero, there is nothing to divide by, so no fraction is reported.
  for (const std::optional<std::int64_t> duration : {std::optional<std::int64_t>(), std::optional<std::int64_t>(0)}) {
    fractions.clear();
    runner.run(
        {}, duration, [&](double f) { fractions.push_back(f); }, nullptr);
    EXPECT_TRUE(fractions.empty());
  }
}

TEST(FfmpegRunner, CancelTerminatesTheRunningProcess) {
  test::TempDir temp;
  // With exec the sleep replaces the shell and receives the signal itself. As a child it could
  // outlive the shell and hold the pipe open for the full 30 seconds.
  const auto path = script(temp, "sleeper", "echo started\nexec sleep 30\n");
  ConvertAbort abort;
  const auto start = std::chrono::steady_clock::now();
  const FfmpegResult result = FfmpegRunner(path.string()).runRaw({}, &abort, [&](std::string_view) { abort.cancel(); });
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(result.exitCode, 128 + SIGTERM);
  EXPECT_TRUE(abort.cancelled());
  // Cancelled before the start: the process is stopped at once.
  const auto again = FfmpegRunner(path.string()).runRaw({}, &abort, {});
  EXPECT_EQ(again.exitCode, 128 + SIGTERM);
}

TEST(FfmpegRunner, AProcessThatOutlastsSigtermIsKilled) {
  test::TempDir temp;
  // SIGTERM ignored, as by a program busy finishing its file.
  const auto path = script(temp, "stubborn", "trap '' TERM\necho started\nexec sleep 30\n");
  ConvertAbort abort;
  const auto start = std::chrono::steady_clock::now();
  // An ignored signal stays ignored across exec, so sleep does not react to SIGTERM either. The
  // runner has to follow up with SIGKILL, and the exit code shows which signal ended the process.
  const FfmpegResult result = FfmpegRunner(path.string()).runRaw({}, &abort, [&](std::string_view) { abort.cancel(); });
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(result.exitCode, 128 + SIGKILL);
}

TEST(FfmpegRunner, LicenceLineDecides) {
  struct Case {
    const char* text;
    bool lgpl;
  };
  // The first line starting with "configuration:" decides. It passes if it has neither
  // --enable-gpl nor --enable-nonfree, and text without such a line does not pass.
  const Case cases[] = {
      {"ffmpeg version 5.1\nconfiguration: --enable-shared --enable-libopenh264\nlibavutil 57\n", true},
      {"configuration:\n", true},
      {"ffmpeg version 5.1.9-0+deb12u1\nconfiguration: --prefix=/usr --enable-gpl --enable-libx264\n", false},
      {"configuration: --enable-nonfree --enable-libfdk-aac\n", false},
      {"configuration: --disable-debug\nconfiguration: --enable-gpl\n", true},  // the first line counts
      {"ffmpeg version 5.1\n  configuration: --enable-shared\n", false},        // must start the line
      {"no such line\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isLgplBuild(c.text), c.lgpl);
  }
}

}  // namespace
}  // namespace tavero

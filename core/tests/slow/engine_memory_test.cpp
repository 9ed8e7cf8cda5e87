// Installing the largest allowed component streams it: memory grows by about
// one chunk, not by the build's size. The build is served from disk by a
// separate process (python3's http.server on 127.0.0.1), so the test process
// holds none of it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "downloads/convert/conversion_engine.h"
#include "support/engine_site.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace tavero {
namespace {

namespace fs = std::filesystem;

// Linux gives ru_maxrss in KiB as a high-water mark that never falls, so the difference of two
// readings shows only growth beyond the earlier peak.
long peakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs the command through the shell, so callers quote paths themselves. The exit status is
// dropped, and a pipe that cannot be opened gives an empty string.
std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  return out;
}

TEST(EngineMemory, A150MiBReleaseInstallsWithinSixteenMiBOfPeakGrowth) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "needs python3";
  test::TempDir temp;
  const fs::path site = temp / "site";
  fs::create_directories(site / "download");
  constexpr std::uint64_t kSize = 157'286'400;
  const fs::path build = site / "download" / "ffmpeg-big";
  {
    // The wrapper answers before sh ever reads the padding after it.
    std::ofstream out(build, std::ios::binary);
    const std::string script = test::lgplWrapperScript("big");
    // The "#" turns the padding into a shell comment. It is the one extra byte taken off below, so
    // the file comes to exactly kSize, 150 * 1,048,576 bytes, with a shorter last block.
    out << script << "#";
    const std::string block(1 << 20, 'p');
    std::uint64_t left = kSize - script.size() - 1;
    while (left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
      out.write(block.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
  }
  ASSERT_EQ(fs::file_size(build), kSize);
  // sha256sum prints 64 hex digits before the file name. Hashing in a child process keeps that
  // work out of this process's peak.
  const std::string sha = commandOutput("sha256sum '" + build.string() + "'").substr(0, 64);

  test::EngineSite signer(temp / "unused");
  OrderedJson entry = OrderedJson::object();
  entry["version"] = "big";
  entry["file"] = "ffmpeg-big";
  entry["sha256"] = sha;
  entry["size"] = kSize;
  entry["license"] = "LGPL-2.1-or-later";
  entry["source"] = "https://example.invalid/src";
  // Has to come before the manifest is built, which takes a copy of the entry.
  signer.resign(entry);
  OrderedJson manifest = {{"schema", 1}, {"platforms", {{"linux-x64", entry}}}};
  // The unnamed stream closes at the end of the statement, so the manifest is fully on disk before
  // the server starts.
  std::ofstream(site / "download" / "ffmpeg.json") << dumpJson(manifest);

  // Pick a free port by binding python to 0 and reading what it printed.
  const pid_t server = ::fork();
  ASSERT_GE(server, 0);
  const fs::path portFile = temp / "port";
  if (server == 0) {
    const std::string script =
        "import http.server,functools,sys\n"
        "h=functools.partial(http.server.SimpleHTTPRequestHandler,directory=sys.argv[1])\n"
        "s=http.server.ThreadingHTTPServer(('127.0.0.1',0),h)\n"
        "open(sys.argv[2],'w').write(str(s.server_address[1]))\n"
        "s.serve_forever()\n";
    ::execl("/usr/bin/python3", "python3", "-c", script.c_str(), site.c_str(), portFile.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string port;
  // Waits up to 500 * 10 ms = 5 s. Python writes the port only after its socket is listening, so a
  // connection made from then on is accepted or queued.
  for (int i = 0; i < 500 && port.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(portFile);
    std::getline(in, port);
  }
  ASSERT_FALSE(port.empty());

  EngineSettings settings = signer.settings();
  settings.directory = temp / "engine";
  settings.baseUrl = "http://127.0.0.1:" + port + "/download/";
  ConversionEngine engine(settings);
  // Read after the setup, whose 1 MiB block already counts towards the peak.
  const long before = peakRssKb();
  double last = 0;
  // A throw is recorded without leaving the test, so the server below is still stopped and reaped.
  EXPECT_NO_THROW(engine.install(nullptr, [&](double f) { last = f; }));
  const long growthKb = peakRssKb() - before;
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  EXPECT_EQ(last, 1.0);
  EXPECT_TRUE(engine.isInstalled());
  std::printf("install of %llu bytes: peak RSS grew by %ld KiB\n", static_cast<unsigned long long>(kSize), growthKb);
  // Both sides are in KiB: the limit is 16,384, while holding the whole build would take 153,600.
  EXPECT_LE(growthKb, 16 * 1024);
}

}  // namespace
}  // namespace tavero

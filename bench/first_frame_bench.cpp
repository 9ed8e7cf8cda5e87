// "first-frame": how long the libmpv engine takes from open (player creation
// included) until libmpv reports playback running (first frame shown, audio
// ready), on a stream URL, with no picture output and no sound device; also
// until open completes (0.3 s played). Prints the medians of the runs.
// bench/first_frame_vs_mpv.sh compares it with the mpv command.
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "bench.h"
#include "player/mpv_playback_engine.h"
#include "player/mpv_player.h"

namespace {

int runFirstFrame(const tavero::bench::Args& args) {
  if (args.empty()) return 2;
  const std::string url = args[0];
  const int runs = args.size() > 1 ? std::max(1, std::atoi(args[1].c_str())) : 5;
  int argc = 1;
  static char name[] = "tavero-bench";
  static char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);

  std::vector<double> times;
  std::vector<double> opens;
  for (int i = 0; i < runs; ++i) {
    tavero::MpvEngineConfig config;
    config.video = false;
    config.extraOptions = {{"ao", "null"}, {"vid", "auto"}};
    auto engine = std::make_unique<tavero::MpvPlaybackEngine>(config);
    tavero::StreamRequest request;
    request.url = url;
    bool finished = false;
    bool failed = false;
    const auto begin = std::chrono::steady_clock::now();
    double ms = 0;
    engine->open(request, [&](std::exception_ptr error) {
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
      finished = true;
      failed = static_cast<bool>(error);
    });
    while (!finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const auto restart = engine->firstRestartAt();
    bool disposed = false;
    engine->dispose([&] { disposed = true; });
    while (!disposed) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    engine.reset();
    tavero::MpvPlayer::waitForDestroys(std::chrono::seconds(10));
    if (failed || !restart) return 1;
    times.push_back(std::chrono::duration<double, std::milli>(*restart - begin).count());
    opens.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  std::sort(opens.begin(), opens.end());
  const double median = times[times.size() / 2];
  tavero::bench::printResult("first-frame", static_cast<long long>(times.size()), median,
                             {{"min_ms", tavero::bench::formatMs(times.front())},
                              {"max_ms", tavero::bench::formatMs(times.back())},
                              {"open_ms", tavero::bench::formatMs(opens[opens.size() / 2])}});
  return 0;
}

}  // namespace

TAVERO_BENCH_COMMAND("first-frame", "URL [RUNS]", runFirstFrame);

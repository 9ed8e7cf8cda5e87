// "download-save": what one change of state of the download queue costs the
// event loop with N stored records (1,000 by default): the queue storing its
// list on the loop (the whole list as JSON at each change) against storing it
// on its writer thread (the loop only copies the records). The two modes
// alternate, ROUNDS times (5 by default), each timing CHANGES changes
// (pausing and resuming a queued title); prints the median per change of
// each, on the calling thread's CPU clock and on the wall clock.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench.h"
#include "downloads/download_manager.h"
#include "util/json.h"

namespace {

using tavero::bench::Args;
using tavero::bench::median;
using tavero::bench::Stopwatch;
using tavero::bench::threadCpuMs;

// Keeps what the queue hands it and runs none of it: the titles stay queued
// or "downloading" without any transfer, and change events are dropped.
class IdleRunner final : public tavero::TaskRunner {
 public:
  void run(tavero::TaskLane, std::function<void()>, std::function<void()>) override {}
  void post(std::function<void()>) override {}
};

std::string storedList(int records, const std::string& folder) {
  tavero::OrderedJson list = tavero::OrderedJson::array();
  for (int i = 0; i < records; ++i) {
    const std::string id = std::to_string(5000 + i);
    tavero::DownloadRecordState state{.status = tavero::DownloadStatus::done, .bytesDone = 700'000'000 + i};
    list.push_back(
        tavero::DownloadRecord(tavero::Channel("Stored film " + id, "http://h.test/movie/u/p/" + id + ".mkv"), folder,
                               "Stored film " + id + ".mkv", tavero::DownloadFormat::original, "src|movie:" + id,
                               "movie:" + id, "src", state)
            .toJson());
  }
  return tavero::dumpJson(list);
}

struct Timing {
  double cpuMs;
  double wallMs;
};

// Times `changes` changes of state with the list stored on the loop or on
// the writer; the writer's work is waited for outside the timing.
Timing timeChanges(bool background, const std::string& stored, const std::string& folder, int changes) {
  IdleRunner runner;
  std::size_t saved = 0;
  tavero::DownloadManager manager(tavero::DownloadManagerParts{
      .runner = &runner,
      .folder = [&] { return folder; },
      .load = [&] { return std::optional<std::string>(stored); },
      .save = [&](std::string text) { saved += text.size(); },
      .saveInBackground = background,
  });
  manager.restore();
  for (int i = 1; i <= 3; ++i) {
    manager.enqueue(
        "src", tavero::Channel("New " + std::to_string(i), "http://h.test/movie/u/p/" + std::to_string(i) + ".mp4"),
        tavero::DownloadFormat::original);
  }
  manager.flushSaves();
  const std::string queued = tavero::DownloadRecord::idOf("src", "movie:3");
  const double cpuStart = threadCpuMs();
  const Stopwatch wall;
  for (int i = 0; i < changes; ++i) {
    if (i % 2 == 0) {
      manager.pause(queued);
    } else {
      manager.resume(queued);
    }
  }
  const Timing timing{(threadCpuMs() - cpuStart) / changes, wall.ms() / changes};
  manager.flushSaves();
  if (saved == 0) std::fprintf(stderr, "download-save: nothing was stored\n");
  return timing;
}

int runDownloadSave(const Args& args) {
  const int records = args.size() > 0 ? std::atoi(args[0].c_str()) : 1000;
  const int changes = args.size() > 1 ? std::atoi(args[1].c_str()) : 20;
  const int rounds = args.size() > 2 ? std::atoi(args[2].c_str()) : 5;
  if (records < 0 || changes < 2 || rounds < 1) {
    std::fprintf(stderr, "usage: download-save [RECORDS=1000] [CHANGES=20] [ROUNDS=5]\n");
    return 2;
  }
  const std::string folder = std::filesystem::temp_directory_path().string();
  const std::string stored = storedList(records, folder);
  std::vector<double> loopCpu, loopWall, writerCpu, writerWall;
  for (int round = 0; round < rounds; ++round) {
    const Timing onLoop = timeChanges(false, stored, folder, changes);
    const Timing onWriter = timeChanges(true, stored, folder, changes);
    loopCpu.push_back(onLoop.cpuMs);
    loopWall.push_back(onLoop.wallMs);
    writerCpu.push_back(onWriter.cpuMs);
    writerWall.push_back(onWriter.wallMs);
  }
  const auto fixed = [](double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", value);
    return std::string(buf);
  };
  tavero::bench::printResult("download-save", records, median(writerWall),
                             {{"on_loop_cpu_ms", fixed(median(loopCpu))},
                              {"on_loop_wall_ms", fixed(median(loopWall))},
                              {"background_cpu_ms", fixed(median(writerCpu))},
                              {"background_wall_ms", fixed(median(writerWall))},
                              {"rounds", std::to_string(rounds)},
                              {"changes", std::to_string(changes)}});
  return 0;
}

}  // namespace

TAVERO_BENCH_COMMAND("download-save",
                     "download-save [RECORDS=1000] [CHANGES=20] [ROUNDS=5]: the event loop's cost of one change of "
                     "the download queue, list stored on the loop against on its writer",
                     runDownloadSave);

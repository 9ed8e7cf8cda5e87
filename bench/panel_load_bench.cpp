// "panel-load": a panel source added as the user adds it, against the
// generated panel (by default 300,000 entries: 40,000 live channels, 160,000
// films, 100,000 episodes) served from a loopback server in a child process
// that answers several requests at once, as panels do. The real
// AppController runs with the real loaders on worker threads; the bench
// times, from the moment the source is added, the first home list (the
// playlist shown) and the playlist with the panel's categories applied and
// its catalog built (ms). It prints the requests the panel answered, per
// route, and how many routes were asked more than once. Exits 1 when the
// load fails or the list comes back short.

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "child_http_server.h"
#include "device/device_identity_provider.h"
#include "epg/epg_cache.h"
#include "epg/epg_loader.h"
#include "shell/app_controller.h"
#include "shell/playlist_services.h"
#include "sources/xtream_categories_cache.h"
#include "sources/xtream_categories_loader.h"
#include "store/key_value_store.h"
#include "support/fake_playlist.h"
#include "util/scheduler.h"
#include "util/task_runner.h"

namespace {

using tavero::bench::Args;
using tavero::bench::formatMs;
using tavero::bench::Stopwatch;
namespace fs = std::filesystem;

// Worker lanes like the application's (four downloads at once, one disk
// worker, a compute worker per core) and an event loop on the bench's
// thread, run by loopUntil.
class ThreadedRunner final : public tavero::TaskRunner {
 public:
  ThreadedRunner() {
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    addWorkers(tavero::TaskLane::download, 4);
    addWorkers(tavero::TaskLane::disk, 1);
    addWorkers(tavero::TaskLane::compute, cores);
  }
  ~ThreadedRunner() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    workAdded_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  void run(tavero::TaskLane lane, std::function<void()> work, std::function<void()> done) override {
    {
      std::lock_guard lock(mutex_);
      queues_[lane].push_back([this, work = std::move(work), done = std::move(done)]() mutable {
        work();
        work = nullptr;
        if (done) post(std::move(done));
      });
    }
    workAdded_.notify_all();
  }

  void post(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      posted_.push_back(std::move(fn));
    }
    postedAdded_.notify_all();
  }

  // Runs posted calls on this thread until done() holds; false when
  // `limit` passed first.
  bool loopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        if (!postedAdded_.wait_until(lock, end, [this] { return !posted_.empty(); })) return false;
        fn = std::move(posted_.front());
        posted_.pop_front();
      }
      fn();
    }
    return true;
  }

 private:
  void addWorkers(tavero::TaskLane lane, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      workers_.emplace_back([this, lane] {
        for (;;) {
          std::function<void()> task;
          {
            std::unique_lock lock(mutex_);
            workAdded_.wait(lock, [&] { return stopping_ || !queues_[lane].empty(); });
            if (queues_[lane].empty()) return;
            task = std::move(queues_[lane].front());
            queues_[lane].pop_front();
          }
          task();
        }
      });
    }
  }

  std::mutex mutex_;
  std::condition_variable workAdded_;
  std::condition_variable postedAdded_;
  std::map<tavero::TaskLane, std::deque<std::function<void()>>> queues_;
  std::deque<std::function<void()>> posted_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

// Timers never come due within a bench run (the controller's tick is 60 s).
class IdleScheduler final : public tavero::Scheduler {
 public:
  tavero::SteadyTime now() const override { return std::chrono::steady_clock::now(); }
  tavero::TimerId schedule(std::chrono::milliseconds, Task) override { return ++next_; }
  void cancel(tavero::TimerId) override {}

 private:
  tavero::TimerId next_ = 0;
};

std::string valueAfter(std::string_view target, std::string_view key) {
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (pair.substr(0, key.size()) == key && pair.size() > key.size() && pair[key.size()] == '=') {
      return std::string(pair.substr(key.size() + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

// The route of a panel request: "get.php", "login" (player_api.php without
// an action), the action's name, or the path.
std::string panelRoute(std::string_view target) {
  const std::string_view path = target.substr(0, target.find('?'));
  if (path == "/get.php") return "get.php";
  if (path != "/player_api.php") return std::string(path);
  const std::string action = valueAfter(target, "action");
  return action.empty() ? "login" : action;
}

int optionValue(const Args& args, const std::string& name, int fallback) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) return std::stoi(args[i + 1]);
  }
  return fallback;
}

int runPanelLoad(const Args& args) {
  namespace answers_of = tavero::test::fake_panel_answers;
  using tavero::test::FakeKind;
  tavero::test::FakeListOptions list;
  list.entries = static_cast<std::size_t>(optionValue(args, "--entries", 300000));

  tavero::bench::ChildHttpServer server(
      [&list] {
        const std::vector<tavero::test::FakeEntry> entries = tavero::test::generateFakeEntries(list);
        tavero::bench::ServedRoutes routes;
        const auto json = [](std::string body) {
          return tavero::bench::ServedBody{"application/json", std::move(body), {}};
        };
        routes.bodies["get.php"] = {"audio/x-mpegurl", tavero::test::renderFakeList(entries, list), {}};
        routes.bodies["login"] = json(answers_of::loginAccepted(list));
        routes.bodies["get_live_categories"] = json(answers_of::categories(entries, FakeKind::live));
        routes.bodies["get_vod_categories"] = json(answers_of::categories(entries, FakeKind::movie));
        routes.bodies["get_series_categories"] = json(answers_of::categories(entries, FakeKind::series));
        routes.bodies["get_live_streams"] = json(answers_of::streams(entries, FakeKind::live));
        routes.bodies["get_vod_streams"] = json(answers_of::streams(entries, FakeKind::movie));
        routes.bodies["get_series"] = json(answers_of::seriesList(entries));
        std::uint64_t bytes = 0;
        for (const auto& [name, body] : routes.bodies) bytes += body.body.size();
        routes.info = {bytes};
        return routes;
      },
      panelRoute);
  const std::string panelUrl = "http://127.0.0.1:" + std::to_string(server.port());

  std::string scratch = (fs::temp_directory_path() / "tavero-bench-XXXXXX").string();
  if (!mkdtemp(scratch.data())) throw std::runtime_error("cannot create a scratch folder");

  double listMs = -1;
  double categorizedMs = -1;
  std::size_t shownEntries = 0;
  bool failed = false;
  {
    tavero::MemoryStore store;
    IdleScheduler scheduler;
    // Joined (its queued cache writes done) before the scratch folder goes.
    ThreadedRunner runner;
    tavero::AppControllerParts parts;
    parts.store = &store;
    parts.scheduler = &scheduler;
    parts.runner = &runner;
    parts.identity = std::make_shared<tavero::PlatformDeviceIdentityProvider>(store, [] { return std::nullopt; });
    parts.playlistLoader = std::make_shared<tavero::HttpPlaylistFetcher>();
    parts.snapshots = tavero::makePlaylistSnapshotStore(fs::path(scratch), tavero::bench::benchSeal());
    parts.categoriesLoader = std::make_shared<tavero::HttpXtreamCategoriesLoader>();
    parts.categoriesCache = tavero::makeXtreamCategoriesCache(fs::path(scratch));
    parts.guideLoader = std::make_shared<tavero::HttpEpgLoader>();
    parts.guideCache = std::make_shared<tavero::NoEpgCache>();
    // The guide is not what the home list waits for.
    parts.epgEnabled = false;

    {
      tavero::AppController controller(std::move(parts));
      controller.init();
      Stopwatch watch;
      controller.addListener([&](tavero::AppChanges) {
        if (listMs < 0 && controller.phase() == tavero::PlaylistPhase::loaded && controller.playlist()) {
          listMs = watch.ms();
        }
        if (categorizedMs < 0 && controller.categories() && controller.playlist()) {
          (void)controller.playlist()->catalog();
          categorizedMs = watch.ms();
          shownEntries = controller.playlist()->channels().size();
        }
      });
      controller.addSource(std::make_shared<const tavero::XtreamSource>("BENCHPANEL000001", "Bench panel", panelUrl,
                                                                        list.username, list.password),
                           [&](std::exception_ptr error) { failed = error != nullptr; });
      const bool finished = runner.loopUntil([&] { return failed || categorizedMs >= 0; }, std::chrono::minutes(5));
      if (!finished) failed = true;
    }
  }
  const std::map<std::string, std::uint64_t> requests = server.stopAndCount();
  std::error_code ignored;
  fs::remove_all(scratch, ignored);

  std::uint64_t total = 0;
  std::uint64_t repeated = 0;
  std::string perRoute;
  for (const auto& [route, n] : requests) {
    total += n;
    repeated += n > 1 ? 1 : 0;
    perRoute += (perRoute.empty() ? "" : ",") + route + ":" + std::to_string(n);
  }
  tavero::bench::printResult("panel-load", static_cast<long long>(shownEntries), categorizedMs,
                             {{"list_ms", formatMs(listMs)},
                              {"categorized_ms", formatMs(categorizedMs)},
                              {"answers_mb", std::to_string(server.info().at(0) >> 20)},
                              {"requests", std::to_string(total)},
                              {"repeated_routes", std::to_string(repeated)},
                              {"per_route", perRoute}});
  if (failed || shownEntries != list.entries) {
    std::fprintf(stderr, "panel-load: the load failed or came back short (%zu of %zu entries)\n", shownEntries,
                 list.entries);
    return 1;
  }
  return 0;
}

}  // namespace

TAVERO_BENCH_COMMAND("panel-load",
                     "panel-load [--entries N]: a panel source added against the generated panel on a loopback "
                     "server in a child process: time to the home list and to the list in the panel's categories, "
                     "requests per route",
                     runPanelLoad);

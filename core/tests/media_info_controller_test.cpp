// The state behind film and series details, with a fake loader and cache, a
// runner whose work the test runs, and the application clock held by the
// test; then with the HTTP loader against a loopback panel.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sources/media_info_controller.h"
#include "support/scripted_http_server.h"
#include "util/clock.h"
#include "util/log.h"

namespace tavero {
namespace {

using namespace std::chrono_literals;

// The path holds the kind, user, password and stream id in that order. The tests expect this URL
// to reach the loader as host key "panel.example:8080" and id "55".
constexpr const char* kFilm = "http://panel.example:8080/movie/user/pass/55.mkv";
constexpr const char* kOtherFilm = "http://panel.example:8080/movie/other/secret/56.mp4?t=1";
constexpr const char* kEpisode = "http://panel.example:8080/series/user/pass/901.mkv";
// Differs from kEpisode in its host alone, path and id being equal, so a test can show that a list
// loading for one panel does not count for another.
constexpr const char* kOtherPanelEpisode = "http://elsewhere.example/series/user/pass/901.mkv";

// Answers at once from the fields a test fills in and ignores the cancel token. The overrides are
// const, so the call records and the mutex are mutable. The mutex covers the overrides only: tests
// reach the public fields directly, which works because the manual runner runs the work on the
// test's own thread.
class FakeLoader : public MediaInfoLoader {
 public:
  MediaInfoMap series(const XtreamApi& api, const CancelToken*) const override {
    std::lock_guard lock(mutex_);
    seriesCalls.push_back(api.hostKey());
    // A set error wins over a set answer, so a test has to clear it before a retry can succeed.
    // The call is recorded before the throw, which is why failed loads count in seriesCalls.
    if (seriesError) std::rethrow_exception(seriesError);
    return seriesAnswer;
  }
  std::optional<MediaInfo> movie(const XtreamApi& api, std::string_view id, const CancelToken*) const override {
    std::lock_guard lock(mutex_);
    movieCalls.push_back(api.hostKey() + "|" + std::string(id));
    if (movieError) std::rethrow_exception(movieError);
    return movieAnswer;
  }

  mutable std::vector<std::string> seriesCalls;
  mutable std::vector<std::string> movieCalls;
  MediaInfoMap seriesAnswer;
  std::optional<MediaInfo> movieAnswer;
  std::exception_ptr seriesError;
  std::exception_ptr movieError;

 private:
  mutable std::mutex mutex_;
};

// Returns whatever the test stored, for any key and age. Expiry is therefore not simulated: the
// age limit and the time are only recorded for the test to compare. A write is recorded too but
// does not change what later reads return.
class FakeCache : public MediaInfoCache {
 public:
  std::optional<MediaInfoMap> readSeries(std::string_view key, std::chrono::seconds maxAge,
                                         SystemTime now) const override {
    reads.push_back(std::string(key));
    lastMaxAge = maxAge;
    lastReadTime = now;
    return stored;
  }
  void writeSeries(std::string_view key, const MediaInfoMap& series, SystemTime now) const override {
    writes.push_back({std::string(key), series.size(), now});
  }

  struct Write {
    std::string key;
    std::size_t entries;
    SystemTime at;
  };
  std::optional<MediaInfoMap> stored;
  mutable std::vector<std::string> reads;
  mutable std::vector<Write> writes;
  mutable std::chrono::seconds lastMaxAge{0};
  mutable SystemTime lastReadTime;
};

// Runs handed-over work only when the test says so, each piece followed by
// its continuation.
class ManualRunner {
 public:
  // The returned function holds a pointer to this object, so the runner must stay in place and
  // outlive whoever calls it. Work is only queued here, which lets a test look at the loading
  // state before anything runs.
  MediaInfoController::Runner runner() {
    return [this](MediaInfoController::Work work) { queue_.push_back(std::move(work)); };
  }
  std::size_t pending() const { return queue_.size(); }
  void runAll() {
    while (!queue_.empty()) {
      // Taken off the queue before it runs, so work that hands over more work can safely append to
      // the queue. The loop goes on until the queue is empty, so such additions run in the same
      // call.
      MediaInfoController::Work work = std::move(queue_.front());
      queue_.pop_front();
      // Work returns what should follow it, and an empty continuation is skipped. Both halves run
      // on the test's thread, one after the other, so when runAll returns the results are in
      // place.
      if (auto continuation = work()) continuation();
    }
  }

 private:
  std::deque<MediaInfoController::Work> queue_;
};

// Member order matters: the clock reads now, and the controller is built from the loader, cache
// and runner, so those are declared first. The clock and the listener capture this, so a Fixture
// must not be copied or moved.
struct Fixture {
  SystemTime now = SystemTime(std::chrono::seconds(1714564800));
  // Tests let time pass by adding to now; the clock reads it afresh at each call, so no test has
  // to sleep for a pause.
  ScopedAppClock clock{[this] { return now; }};
  std::shared_ptr<FakeLoader> loader = std::make_shared<FakeLoader>();
  std::shared_ptr<FakeCache> cache = std::make_shared<FakeCache>();
  ManualRunner runner;
  std::unique_ptr<MediaInfoController> controller =
      std::make_unique<MediaInfoController>(loader, cache, runner.runner());
  int notifications = 0;

  Fixture() {
    // A load that runs to its end adds two: one when it starts and one when its outcome is in,
    // whether that is an answer or an error.
    controller->listen([this] { ++notifications; });
  }
};

// Builds a list as the lookup expects it: each key that seriesInfoKeys derives from a title leads
// to the same shared details. The map can thus hold more entries than there are titles, so sizes
// are compared with the map's own size and not with the number of titles.
MediaInfoMap seriesMap(std::initializer_list<std::pair<const char*, MediaInfo>> titles) {
  MediaInfoMap map;
  for (const auto& [title, info] : titles) {
    auto shared = std::make_shared<const MediaInfo>(info);
    for (std::string& key : seriesInfoKeys(title)) map.emplace(std::move(key), shared);
  }
  return map;
}

MediaInfoStatus statusOf(const MediaInfoController& c, const char* url,
                         std::optional<std::string_view> title = std::nullopt) {
  return c.lookup(url, title).status;
}

TEST(MediaInfoControllerTest, EntriesWithoutPanelDetails) {
  Fixture f;
  struct Row {
    const char* url;
    std::optional<std::string_view> title;
  };
  // A title alone does not make an entry a series: the live and the plain file URL stay
  // unsupported with one. The other way round, a series URL needs its title, since details are
  // found by title in the panel's list.
  const Row rows[] = {
      {"http://panel.example:8080/live/user/pass/1.ts", std::nullopt},
      {"http://panel.example:8080/live/user/pass/1.ts", "News"},
      {"http://cdn.example/films/big.mkv", std::nullopt},
      {"http://cdn.example/films/big.mkv", "Show"},
      {kEpisode, std::nullopt},                                          // a series entry without its series
      {"http://panel.example:8080/movie/user/pass/.mkv", std::nullopt},  // no stream id
      {"not a url", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    f.controller->ensure(row.url, row.title);
    EXPECT_EQ(statusOf(*f.controller, row.url, row.title), MediaInfoStatus::unsupported);
  }
  // Checked once after the loop, so it covers all the rows: an unsupported entry neither queues
  // work nor wakes the listener.
  EXPECT_EQ(f.runner.pending(), 0u);
  EXPECT_EQ(f.notifications, 0);
}

TEST(MediaInfoControllerTest, AFilmLoadsOnceAndStays) {
  Fixture f;
  f.loader->movieAnswer = MediaInfo{.plot = "Plot"};
  // A film URL that could be asked for is unavailable, not unsupported, before its first load. The
  // lookup starts nothing itself: the single piece of work counted below comes from ensure.
  EXPECT_EQ(statusOf(*f.controller, kFilm), MediaInfoStatus::unavailable);  // not asked yet

  f.controller->ensure(kFilm);
  f.controller->ensure(kFilm);  // already loading
  EXPECT_EQ(f.runner.pending(), 1u);
  // Only the first ensure notifies; the second finds the load under way and changes nothing.
  EXPECT_EQ(f.notifications, 1);
  EXPECT_EQ(statusOf(*f.controller, kFilm), MediaInfoStatus::loading);
  EXPECT_EQ(statusOf(*f.controller, kOtherFilm), MediaInfoStatus::unavailable);

  f.runner.runAll();
  EXPECT_EQ(f.notifications, 2);
  const MediaInfoResult result = f.controller->lookup(kFilm);
  EXPECT_EQ(result.status, MediaInfoStatus::ready);
  ASSERT_TRUE(result.info);
  EXPECT_EQ(result.info->plot, "Plot");
  EXPECT_EQ(f.loader->movieCalls, std::vector<std::string>{"panel.example:8080|55"});

  // Stored for good: no further request, also much later.
  f.now += 24h;
  f.controller->ensure(kFilm);
  EXPECT_EQ(f.runner.pending(), 0u);
  // The same film through other credentials of the same panel is another key.
  f.controller->ensure(kOtherFilm);
  f.runner.runAll();
  EXPECT_EQ(f.loader->movieCalls.size(), 2u);
}

TEST(MediaInfoControllerTest, AFilmWithoutDetailsStaysUnavailable) {
  Fixture f;
  // An empty optional is a valid answer that the panel has no details, not a failure. It is
  // remembered, so an hour later, well past the 120 s retry pause, there is still no second
  // request.
  f.loader->movieAnswer = std::nullopt;
  f.controller->ensure(kFilm);
  f.runner.runAll();
  EXPECT_EQ(statusOf(*f.controller, kFilm), MediaInfoStatus::unavailable);
  f.now += 1h;
  f.controller->ensure(kFilm);
  EXPECT_EQ(f.runner.pending(), 0u);
  EXPECT_EQ(f.loader->movieCalls.size(), 1u);
}

// The failure is at 0 s; calls at 60 s and 119 s are turned away and the one at 121 s loads again.
// The refused calls do not restart the pause, or the last one would be refused as well.
TEST(MediaInfoControllerTest, AFailedLoadWaitsTheRetryPause) {
  Fixture f;
  f.loader->movieError = std::make_exception_ptr(MediaInfoException("El servidor tardó demasiado."));
  f.controller->ensure(kFilm);
  f.runner.runAll();
  EXPECT_EQ(statusOf(*f.controller, kFilm), MediaInfoStatus::unavailable);
  // A failure notifies like a success, so a listener showing the loading state learns that it is
  // over.
  EXPECT_EQ(f.notifications, 2);

  f.now += 60s;
  f.controller->ensure(kFilm);
  EXPECT_EQ(f.runner.pending(), 0u);
  f.now += 59s;  // 119 s after the failure
  f.controller->ensure(kFilm);
  EXPECT_EQ(f.runner.pending(), 0u);

  f.now += 2s;  // 121 s
  f.loader->movieError = nullptr;
  f.loader->movieAnswer = MediaInfo{.year = 2019};
  f.controller->ensure(kFilm);
  EXPECT_EQ(f.runner.pending(), 1u);
  f.runner.runAll();
  EXPECT_EQ(f.controller->lookup(kFilm).info->year, 2019);
  EXPECT_EQ(f.loader->movieCalls.size(), 2u);
}

TEST(MediaInfoControllerTest, AnUnexpectedErrorIsLoggedNotCountedAsFailure) {
  Fixture f;
  std::vector<std::string> lines;
  const LogSink previous = setLogSink([&](std::string_view line) { lines.emplace_back(line); });
  // Any exception type other than MediaInfoException serves here; the text of what() must appear
  // at the end of the logged line.
  f.loader->movieError = std::make_exception_ptr(std::logic_error("roto"));
  f.controller->ensure(kFilm);
  f.runner.runAll();
  // Put back before the assertions, because a failing ASSERT_EQ leaves the test early and the sink
  // refers to the local lines.
  setLogSink(previous);
  EXPECT_EQ(statusOf(*f.controller, kFilm), MediaInfoStatus::unavailable);
  EXPECT_EQ(f.notifications, 2);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[Tavero] Detalles: fallo inesperado: roto");
  // No pause after it.
  f.controller->ensure(kFilm);
  EXPECT_EQ(f.runner.pending(), 1u);
}

// The list is loaded per panel and titles are looked up in it afterwards. Two ensure calls with
// different titles therefore make one piece of work, and both titles are loading until it ends.
TEST(MediaInfoControllerTest, SeriesComeFromOneListPerPanel) {
  Fixture f;
  f.loader->seriesAnswer = seriesMap({{"The Office (US)", MediaInfo{.seriesId = "12", .plot = "Paper."}},
                                      {"Dark", MediaInfo{.seriesId = "13", .plot = "Time."}}});
  f.controller->ensure(kEpisode, "The Office (US)");
  f.controller->ensure(kEpisode, "Dark");  // same panel: the list is loading
  EXPECT_EQ(f.runner.pending(), 1u);
  EXPECT_EQ(statusOf(*f.controller, kEpisode, "Dark"), MediaInfoStatus::loading);
  EXPECT_EQ(statusOf(*f.controller, kOtherPanelEpisode, "Dark"), MediaInfoStatus::unavailable);
  f.runner.runAll();

  struct Row {
    std::string_view title;
    std::optional<std::string> plot;
  };
  const Row rows[] = {
      {"The Office (US)", "Paper."},
      {"the  OFFICE (us)", "Paper."},    // letter case and inner spacing
      {"The Office US", "Paper."},       // punctuation, through the loose key
      {"The Office (US) HD", "Paper."},  // a trailing quality word
      {" DARK ", "Time."},
      {"Unknown", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    const MediaInfoResult result = f.controller->lookup(kEpisode, row.title);
    EXPECT_EQ(result.status, row.plot ? MediaInfoStatus::ready : MediaInfoStatus::unavailable);
    // For "Unknown" the info pointer is null, so the comparison is between two empty optionals;
    // the other rows must find the very plot of their series.
    EXPECT_EQ(result.info ? result.info->plot : std::nullopt, row.plot);
  }
  EXPECT_EQ(f.loader->seriesCalls, std::vector<std::string>{"panel.example:8080"});
  EXPECT_EQ(f.cache->reads, std::vector<std::string>{"panel.example:8080"});
  // Three days, 259200 s. The controller passes this limit to the cache, and the fake only records
  // it.
  EXPECT_EQ(f.cache->lastMaxAge, std::chrono::seconds(3 * 24 * 3600));
  EXPECT_EQ(f.cache->lastReadTime, f.now);
  // The panel's list went to the cache, in the background.
  ASSERT_EQ(f.cache->writes.size(), 1u);
  EXPECT_EQ(f.cache->writes[0].key, "panel.example:8080");
  EXPECT_EQ(f.cache->writes[0].entries, f.loader->seriesAnswer.size());

  // The list is already there, so a title it lacks is a final answer and does not bring a new
  // request.
  f.controller->ensure(kEpisode, "Unknown");
  EXPECT_EQ(f.runner.pending(), 0u);
}

// The cache is read first, and the panel is asked only if the cached list cannot be used. The two
// plots, "Cached." and "Fresh.", show which source the lookup ended up with.
TEST(MediaInfoControllerTest, SeriesFromTheCacheWhenItHasSeriesIds) {
  struct Row {
    const char* name;
    std::optional<MediaInfoMap> cached;
    bool asksPanel;
  };
  const Row rows[] = {
      {"usable cache", seriesMap({{"Dark", MediaInfo{.seriesId = "13", .plot = "Cached."}}}), false},
      {"no cache file", std::nullopt, true},
      // Written before series ids were kept: the episodes could not be asked for.
      {"cache without series ids", seriesMap({{"Dark", MediaInfo{.plot = "Old."}}}), true},
      // An empty list is asked for again.
      {"empty cached list", MediaInfoMap{}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    f.cache->stored = row.cached;
    f.loader->seriesAnswer = seriesMap({{"Dark", MediaInfo{.seriesId = "13", .plot = "Fresh."}}});
    f.controller->ensure(kEpisode, "Dark");
    f.runner.runAll();
    EXPECT_EQ(f.loader->seriesCalls.size(), row.asksPanel ? 1u : 0u);
    // Only a list that came from the panel is written; one read from the cache is not written
    // back.
    EXPECT_EQ(f.cache->writes.size(), row.asksPanel ? 1u : 0u);
    EXPECT_EQ(f.controller->lookup(kEpisode, "Dark").info->plot, row.asksPanel ? "Fresh." : "Cached.");
  }
}

// An empty list is kept in memory but not written, so it holds for this controller while a later
// one would find no cached list and ask the panel again.
TEST(MediaInfoControllerTest, AnEmptySeriesListIsNotKeptOnDisk) {
  Fixture f;
  f.loader->seriesAnswer = {};
  f.controller->ensure(kEpisode, "Dark");
  f.runner.runAll();
  EXPECT_EQ(statusOf(*f.controller, kEpisode, "Dark"), MediaInfoStatus::unavailable);
  EXPECT_TRUE(f.cache->writes.empty());
  // Within this run the empty answer stands.
  f.controller->ensure(kEpisode, "Dark");
  EXPECT_EQ(f.runner.pending(), 0u);
}

TEST(MediaInfoControllerTest, ASeriesListFailureWaitsTheRetryPause) {
  Fixture f;
  f.loader->seriesError = std::make_exception_ptr(MediaInfoException("El servidor respondió 500."));
  f.controller->ensure(kEpisode, "Dark");
  f.runner.runAll();
  EXPECT_EQ(statusOf(*f.controller, kEpisode, "Dark"), MediaInfoStatus::unavailable);
  f.now += 119s;
  f.controller->ensure(kEpisode, "Dark");
  EXPECT_EQ(f.runner.pending(), 0u);
  // Exactly 120 s after the failure. With the refusal at 119 s this fixes the edge: the pause is
  // over as soon as 120 s have passed, not one second later.
  f.now += 1s;
  f.loader->seriesError = nullptr;
  f.loader->seriesAnswer = seriesMap({{"Dark", MediaInfo{.seriesId = "1", .plot = "x"}}});
  f.controller->ensure(kEpisode, "Dark");
  f.runner.runAll();
  EXPECT_EQ(statusOf(*f.controller, kEpisode, "Dark"), MediaInfoStatus::ready);
  EXPECT_EQ(f.loader->seriesCalls.size(), 2u);
}

// The work is queued while the controller lives and runs after it is destroyed. The loader is
// still called once, so the work must own what it needs, and its continuation must notice that the
// controller is gone before using it.
TEST(MediaInfoControllerTest, WorkFinishingAfterTheControllerIsGoneDoesNothing) {
  Fixture f;
  f.loader->movieAnswer = MediaInfo{.plot = "x"};
  f.controller->ensure(kFilm);
  f.controller.reset();
  f.runner.runAll();  // must not touch the destroyed controller
  EXPECT_EQ(f.loader->movieCalls.size(), 1u);
}

// ---------------------------------------------------------------------------
// With the HTTP loader and a loopback panel.

using test::RecordedRequest;
using test::Route;
using test::ScriptedHttpServer;

TEST(MediaInfoControllerHttpTest, OneRequestPerFilmAndARetryAfterTheFailurePause) {
  ScriptedHttpServer server;
  // Atomic because the route's handler reads it while serving a request and the test changes it
  // between requests.
  std::atomic<int> vodStatus{500};
  server.route("/player_api.php", Route::dynamic([&](const RecordedRequest&) {
                 // The body is the same for both statuses, so the first load can only fail because
                 // of the 500; details in an error answer must not be used.
                 return Route::text(vodStatus.load(), R"({"info":{"plot":"From the panel"}})");
               }));
  server.start();
  const std::string film = server.url("/movie/user/pass/55.mkv");

  SystemTime now = SystemTime(std::chrono::seconds(1714564800));
  ScopedAppClock clock([&] { return now; });
  ManualRunner runner;
  MediaInfoController controller(std::make_shared<HttpMediaInfoLoader>(), std::make_shared<NoMediaInfoCache>(),
                                 runner.runner());
  controller.ensure(film);
  controller.ensure(film);
  runner.runAll();
  // Two ensure calls before the work runs give one request, and the 500 is not retried within the
  // load itself.
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(controller.lookup(film).status, MediaInfoStatus::unavailable);

  vodStatus = 200;
  now += 60s;
  controller.ensure(film);
  runner.runAll();
  EXPECT_EQ(server.requestCount(), 1u);
  // 60 s + 61 s = 121 s after the failure, just past the 120 s pause; the call at 60 s above left
  // the count at one.
  now += 61s;
  controller.ensure(film);
  controller.ensure(film);
  runner.runAll();
  EXPECT_EQ(server.requestCount(), 2u);
  EXPECT_EQ(controller.lookup(film).info->plot, "From the panel");
}

// A panel that takes the requests and never answers: the loads the
// controller started end as it is destroyed, not at their time-outs (15 s
// for a film, 90 s for a series list), so quitting the application does not
// wait on a silent panel.
TEST(MediaInfoControllerHttpTest, LoadsWaitingOnASilentPanelEndAsTheControllerGoes) {
  ScriptedHttpServer server;
  Route silent = Route::text(200, R"({"info":{"plot":"never sent"}})");
  silent.stallAfter = 0;
  server.route("/player_api.php", silent);
  server.start();
  const std::string film = server.url("/movie/user/pass/55.mkv");
  const std::string episode = server.url("/series/user/pass/901.mkv");

  // Declared before workers, so it outlives the threads that hold a reference to it, also when an
  // assertion returns early.
  std::atomic<int> ended{0};
  // Declared before the controller, so on an early return the controller
  // goes first and the workers are then joined.
  struct Workers {
    std::vector<std::thread> threads;
    ~Workers() {
      for (std::thread& t : threads)
        if (t.joinable()) t.join();
    }
  } workers;
  auto controller =
      std::make_unique<MediaInfoController>(std::make_shared<HttpMediaInfoLoader>(),
                                            std::make_shared<NoMediaInfoCache>(), [&](MediaInfoController::Work work) {
                                              // The continuations are dropped: the controller is gone by then.
                                              workers.threads.emplace_back([&ended, work = std::move(work)] {
                                                (void)work();
                                                // Counted once the work has returned, so the number
                                                // shows how many loads have ended, by whatever
                                                // outcome.
                                                ++ended;
                                              });
                                            });
  controller->ensure(film);
  controller->ensure(episode, "Saga");
  // The runner is called inside ensure, so both threads exist by now: one film load and one series
  // load, each blocked in its own request.
  ASSERT_EQ(workers.threads.size(), 2u);
  // Waits up to 10 s for both requests to reach the server. Destroying the controller earlier
  // could stop a load before it had asked anything, and the test would not show that a waiting
  // request is broken off.
  const auto asked = std::chrono::steady_clock::now() + 10s;
  while (server.requestCount() < 2 && std::chrono::steady_clock::now() < asked) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.requestCount(), 2u);
  std::this_thread::sleep_for(200ms);
  // Without this check, loads that ended early by themselves would also satisfy the count of two
  // below.
  EXPECT_EQ(ended.load(), 0) << "the panel said nothing, yet a load ended";

  const auto start = std::chrono::steady_clock::now();
  // Destroying the controller has to release both threads. If it did not, the joins would last
  // until the loads' own time-outs, far beyond the 3 s allowed.
  controller.reset();
  for (std::thread& worker : workers.threads) worker.join();
  // Read after the joins, when no thread can change it any more. The joined threads are no longer
  // joinable, so the destructor of Workers passes over them.
  EXPECT_EQ(ended.load(), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

}  // namespace
}  // namespace tavero

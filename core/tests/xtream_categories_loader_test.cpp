// Loading a panel's categories over HTTP from a loopback panel whose
// player_api.php answers are scripted per action and per try.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sources/xtream_categories_loader.h"
#include "support/scripted_http_server.h"
#include "util/url.h"

namespace tavero {
namespace {

using test::RecordedRequest;
using test::Route;
using test::ScriptedHttpServer;
using namespace std::chrono_literals;

// player_api.php with one list of answers per action: the n-th request for
// an action gets the n-th answer, the last one repeats; unscripted actions
// get 404.
class ScriptedPanelApi {
 public:
  // The single route goes in before the server starts, so no request can meet an unknown path.
  // Answers may still be added afterwards, because the handler reads them under the mutex each
  // time it is called.
  ScriptedPanelApi() {
    server_.route(
        "/player_api.php", Route::dynamic([this](const RecordedRequest& request) {
          std::string action;
          // A target without a query still parses: find gives npos, npos + 1 wraps to 0, and the
          // whole target is read as the query.
          for (const auto& [key, value] : parseFormQuery(request.target.substr(request.target.find('?') + 1))) {
            if (key == "action") action = value;
          }
          // Held until the handler returns, so the look-up, the counter step and the copy of the
          // chosen answer form one unit. Requests of different kinds can arrive together, and
          // tests replace answers through the same lock.
          std::lock_guard lock(mutex_);
          const auto it = answers_.find(action);
          if (it == answers_.end() || it->second.empty()) return Route::text(404, "no such action");
          // Counts from zero and is clamped below: with two answers, n = 0, 1, 2 picks index 0, 1,
          // 1. The empty list was turned away above, so size() - 1 cannot wrap around.
          const std::size_t n = served_[action]++;
          return it->second[std::min(n, it->second.size() - 1)];
        }));
    server_.start();
  }

  // Replaces the whole list but leaves the request count as it is. After one request for an
  // action, a new two-answer list would start with its second entry, so tests script before they
  // load.
  void answer(const std::string& action, std::vector<Route> tries) {
    std::lock_guard lock(mutex_);
    answers_[action] = std::move(tries);
  }
  void answer(const std::string& action, const std::string& json) { answer(action, {jsonRoute(json)}); }

  static Route jsonRoute(const std::string& json, std::size_t chunk = 0) {
    Route route = Route::text(200, json);
    // The assignment replaces whatever headers Route::text set, leaving the JSON content type as
    // the one listed here.
    route.headers = {{"Content-Type", "application/json"}};
    route.chunkSize = chunk;
    return route;
  }

  // The space and the ampersand are there on purpose: both need escaping in a query, and an
  // unescaped ampersand would cut the password short and start another parameter.
  XtreamApi api() const { return XtreamApi(server_.url(""), "user 1", "p&ss"); }

  /// The action of every request, in arrival order.
  std::vector<std::string> actions() const {
    // Requests without an action parameter leave no entry, so the follow-up of a redirect to
    // "/loop" or "/held/..." is missing here although requestCount() includes it.
    std::vector<std::string> out;
    for (const RecordedRequest& request : server_.requests()) {
      for (const auto& [key, value] : parseFormQuery(request.target.substr(request.target.find('?') + 1))) {
        if (key == "action") out.push_back(value);
      }
    }
    return out;
  }

  ScriptedHttpServer& server() { return server_; }

 private:
  ScriptedHttpServer server_;
  // Guards answers_ and served_, which the server's handler and the test's own thread both use.
  std::mutex mutex_;
  std::map<std::string, std::vector<Route>> answers_;
  std::map<std::string, std::size_t> served_;
};

constexpr const char* kLiveCategories = R"([{"category_id":"1","category_name":"News"}])";
constexpr const char* kLiveStreams = R"([{"stream_id":101,"category_id":"1"},{"stream_id":102,"category_id":"1"}])";
constexpr const char* kVodCategories = R"([{"category_id":"10","category_name":"Action"}])";
// The category id is a number here and text in the category list above, so the film is found only
// if both forms count as the same id.
constexpr const char* kVodStreams = R"([{"stream_id":201,"category_id":10,"rating":"6.4","added":"1650000000"}])";
constexpr const char* kSeriesCategories = R"([{"category_id":"20","category_name":"Comedy"}])";
// There is no "rating", only the five-point value; the first test expects it doubled, 4 to 8.0.
constexpr const char* kSeries = R"([{"name":"Show","category_id":"20","rating_5based":"4"}])";

// Serves as the set of six actions, not as an expected arrival order: the kinds run side by side,
// so the tests check order only within one kind.
const std::vector<std::string> kOrder = {"get_live_categories", "get_vod_categories", "get_series_categories",
                                         "get_live_streams",    "get_vod_streams",    "get_series"};

// Gives each action one good answer, which then repeats. Tests that want a different answer call
// answer() after this, since a later call for the same action wins.
void answerAll(ScriptedPanelApi& panel, std::size_t chunk = 0) {
  panel.answer("get_live_categories", {ScriptedPanelApi::jsonRoute(kLiveCategories, chunk)});
  panel.answer("get_live_streams", {ScriptedPanelApi::jsonRoute(kLiveStreams, chunk)});
  panel.answer("get_vod_categories", {ScriptedPanelApi::jsonRoute(kVodCategories, chunk)});
  panel.answer("get_vod_streams", {ScriptedPanelApi::jsonRoute(kVodStreams, chunk)});
  panel.answer("get_series_categories", {ScriptedPanelApi::jsonRoute(kSeriesCategories, chunk)});
  panel.answer("get_series", {ScriptedPanelApi::jsonRoute(kSeries, chunk)});
}

// The pause of 1 ms keeps tests with many retries short; tests about timing pass their own values.
HttpXtreamCategoriesLoader fastLoader(std::chrono::milliseconds timeout = 2000ms,
                                      std::chrono::milliseconds pause = 1ms) {
  HttpXtreamCategoriesLoader::Options options;
  options.timeout = timeout;
  options.retryPause = pause;
  return HttpXtreamCategoriesLoader(options);
}

// Turns the loader's own exception into its message so that it can be compared as text. Other
// exception types are not caught and fail the test.
std::string failureOf(const XtreamCategoriesLoader& loader, const XtreamApi& api) {
  try {
    (void)loader.load(api);
    return "no failure";
  } catch (const XtreamCategoriesException& e) {
    return e.what();
  }
}

TEST(HttpXtreamCategoriesLoaderTest, FetchesTheSixActionsInOrderAndBuildsTheCategories) {
  ScriptedPanelApi panel;
  answerAll(panel, /*chunk=*/5);  // answers trickle in a few bytes at a time
  const XtreamCategories categories = fastLoader().load(panel.api());
  EXPECT_EQ(categories.order(), (std::vector<std::string>{"News", "Action", "Comedy"}));
  EXPECT_EQ(categories.liveByStream().size(), 2u);
  EXPECT_EQ(categories.vodByStream().at("201").view(), "Action");
  EXPECT_EQ(categories.vodRatings().at("201"), 6.4);
  // The key is the normalised title, "Show" in lower case, and not the name as the panel wrote it.
  EXPECT_EQ(categories.seriesRatings().at("show"), 8.0);
  EXPECT_EQ(categories.seriesByTitle().at("show").view(), "Comedy");

  // Each action once; a kind's categories before its streams.
  const std::vector<std::string> actions = panel.actions();
  // Equal sizes together with a count of one per action leave no room for a seventh, unexpected
  // request.
  ASSERT_EQ(actions.size(), kOrder.size());
  for (const std::string& action : kOrder) EXPECT_EQ(std::count(actions.begin(), actions.end(), action), 1) << action;
  // Gives an iterator into the vector, so EXPECT_LT compares arrival positions. A missing action
  // would give end(), which the counts above already rule out.
  const auto at = [&](const std::string& action) { return std::find(actions.begin(), actions.end(), action); };
  EXPECT_LT(at("get_live_categories"), at("get_live_streams"));
  EXPECT_LT(at("get_vod_categories"), at("get_vod_streams"));
  EXPECT_LT(at("get_series_categories"), at("get_series"));
  for (const RecordedRequest& request : panel.server().requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("user-agent"), "Tavero/0.1");
    // rfind with start 0 matches at the very beginning or not at all, so this is a prefix test
    // that leaves the action itself open.
    EXPECT_EQ(request.target.rfind("/player_api.php?username=user+1&password=p%26ss&action=", 0), 0u) << request.target;
  }
}

TEST(HttpXtreamCategoriesLoaderTest, AFailedTryIsRepeatedOnceAfterThePause) {
  struct Row {
    const char* name;
    Route first;
  };
  Route stalled = ScriptedPanelApi::jsonRoute(kLiveCategories);
  stalled.headDelay = 1000ms;  // beyond the loader's time-out below
  Route cut = ScriptedPanelApi::jsonRoute(kLiveCategories);
  // Less than the length of the JSON text, so the connection ends in the middle of the body.
  cut.closeAfter = 10;
  Route html = Route::text(200, "\n  <html><body>Account expired</body></html>");
  // The server error carries a good JSON body, so only its status can make that try fail.
  const Row rows[] = {
      {"server error", Route::text(500, kLiveCategories)},
      {"html with status 200", html},
      {"empty body", Route::text(200, "")},
      {"blank body", Route::text(200, " \r\n\t ")},
      {"body cut short", cut},
      {"no answer within the time-out", stalled},
      {"redirect loop", Route::redirect(302, "/loop")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedPanelApi panel;
    // The target redirects to itself, so following it can never reach an answer and the try has to
    // be given up.
    panel.server().route("/loop", Route::redirect(302, "/loop"));
    answerAll(panel);
    // Overrides the list set by answerAll: the first try gets the row's bad answer, the second and
    // later ones the good list.
    panel.answer("get_live_categories", {row.first, ScriptedPanelApi::jsonRoute(kLiveCategories)});
    const auto started = std::chrono::steady_clock::now();
    const XtreamCategories categories = fastLoader(/*timeout=*/400ms, /*pause=*/150ms).load(panel.api());
    // The load must contain the whole pause of 150 ms; a retry sent at once would finish sooner on
    // the loopback.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);
    EXPECT_EQ(categories.liveByStream().at("101").view(), "News");
    // The redirect loop makes its own requests; every other first try is one.
    if (std::string(row.name) != "redirect loop") {
      // Five actions asked once and the live categories asked twice: 5 + 2 = 7.
      EXPECT_EQ(panel.server().requestCount(), 7u);
    }
    // Both tries of the live categories came before the live streams.
    const std::vector<std::string> actions = panel.actions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "get_live_categories"), 2);
    const auto streams = std::find(actions.begin(), actions.end(), "get_live_streams");
    // Counts only what came before the streams request. Two here and two in all mean that no try
    // came later.
    EXPECT_EQ(std::count(actions.begin(), streams, "get_live_categories"), 2);
  }
}

TEST(HttpXtreamCategoriesLoaderTest, TheKindsAreAskedSideBySide) {
  // Each kind's category list is held back until the other two kinds'
  // requests have come: a loader that asks one kind after another never
  // gets them, and its first tries fail on the time-out.
  ScriptedPanelApi panel;
  answerAll(panel);
  std::mutex mutex;
  std::map<std::string, bool> sawOthers;
  const auto heldUntilOthers = [&](const std::string& action, const char* json) {
    // The outer objects are captured by reference because they outlive the load; action and json
    // are copied, since this lambda's parameters are gone by the time the route is called.
    panel.server().route("/held/" + action, Route::dynamic([&, action, json](const RecordedRequest&) {
                           // Waiting ends after 1500 ms, below the 3000 ms given to the loader, so
                           // the list is served even when the others stay away and the outcome is
                           // recorded as false.
                           const auto deadline = std::chrono::steady_clock::now() + 1500ms;
                           bool all = false;
                           while (!all && std::chrono::steady_clock::now() < deadline) {
                             std::size_t kinds = 0;
                             for (const std::string& a : panel.actions()) {
                               // Skips its own action and the stream lists, whose names lack
                               // "categories". For the live list, the film and series category
                               // requests make 2.
                               kinds += (a.find("categories") != std::string::npos && a != action) ? 1 : 0;
                             }
                             all = kinds >= 2;
                             if (!all) std::this_thread::sleep_for(5ms);
                           }
                           std::lock_guard lock(mutex);
                           // emplace keeps the first result, so a repeated request could not turn
                           // an earlier false into true.
                           sawOthers.emplace(action, all);
                           return ScriptedPanelApi::jsonRoute(json);
                         }));
    // The redirect gets the action recorded at once and lets the waiting happen in a route of its
    // own, outside the panel's handler and its mutex.
    panel.answer(action, {Route::redirect(302, "/held/" + action)});
  };
  heldUntilOthers("get_live_categories", kLiveCategories);
  heldUntilOthers("get_vod_categories", kVodCategories);
  heldUntilOthers("get_series_categories", kSeriesCategories);
  const XtreamCategories categories = fastLoader(/*timeout=*/3000ms).load(panel.api());
  EXPECT_EQ(categories.order(), (std::vector<std::string>{"News", "Action", "Comedy"}));
  EXPECT_EQ(categories.vodByStream().at("201").view(), "Action");
  // The map was written by route handlers, so it is read under the same mutex. An action whose
  // handler never ran is created here as false and fails the check.
  std::lock_guard lock(mutex);
  for (const char* action : {"get_live_categories", "get_vod_categories", "get_series_categories"}) {
    EXPECT_TRUE(sawOthers[action]) << action;
  }
  EXPECT_EQ(panel.actions().size(), 6u);  // every first try answered
}

TEST(HttpXtreamCategoriesLoaderTest, PanelsThatGiveNothing) {
  {
    // Six HTML pages with status 200: two tries each, then the panel did not answer.
    ScriptedPanelApi panel;
    for (const std::string& action : kOrder) {
      panel.answer(action, {Route::text(200, "<!DOCTYPE html><html>Suspended</html>")});
    }
    EXPECT_EQ(failureOf(fastLoader(), panel.api()), "El panel no contestó.");
    // Six actions with two tries each; a status of 200 does not save a page that is HTML.
    EXPECT_EQ(panel.server().requestCount(), 12u);
  }
  {
    // Nothing scripted: 404 everywhere.
    ScriptedPanelApi panel;
    EXPECT_EQ(failureOf(fastLoader(), panel.api()), "El panel no contestó.");
    EXPECT_EQ(panel.server().requestCount(), 12u);
  }
  {
    // JSON answers without a single category of any stream or title.
    ScriptedPanelApi panel;
    for (const std::string& action : kOrder) panel.answer(action, "[]");
    // A category list alone is not enough: the film answer is an object instead of a list, so no
    // stream points to "Action" and the load fails with the other message.
    panel.answer("get_vod_categories", kVodCategories);
    panel.answer("get_vod_streams", R"({"error":"not a list"})");
    EXPECT_EQ(failureOf(fastLoader(), panel.api()), "El panel no trae categorías.");
    EXPECT_EQ(panel.server().requestCount(), 6u);  // every answer looked like JSON
  }
}

TEST(HttpXtreamCategoriesLoaderTest, AFilmOnlyPanelGivesFilmCategories) {
  ScriptedPanelApi panel;
  panel.answer("get_vod_categories", kVodCategories);
  panel.answer("get_vod_streams", kVodStreams);
  const XtreamCategories categories = fastLoader().load(panel.api());
  EXPECT_FALSE(categories.isEmpty());
  EXPECT_EQ(categories.order(), std::vector<std::string>{"Action"});
  EXPECT_TRUE(categories.liveByStream().empty());
  EXPECT_TRUE(categories.seriesByTitle().empty());
  // Two film actions answered at once and four answered 404 twice: 2 + 4 * 2 = 10. The failed
  // kinds do not make the load fail as long as one kind gives categories.
  EXPECT_EQ(panel.server().requestCount(), 10u);  // four actions tried twice
}

TEST(HttpXtreamCategoriesLoaderTest, MalformedAnswersCountForNothingWithoutRetry) {
  ScriptedPanelApi panel;
  answerAll(panel);
  // The film list breaks off after its first item: the whole list counts
  // for nothing (its good first item included); the others still count.
  panel.answer("get_vod_streams", R"([{"stream_id":201,"category_id":"10"},{"stream_id":)");
  // A series item that is no JSON spoils the series list.
  panel.answer("get_series", R"([{"name":"Show","category_id":"20"},{name:"Bad"}])");
  const XtreamCategories categories = fastLoader().load(panel.api());
  EXPECT_TRUE(categories.vodByStream().empty());
  EXPECT_TRUE(categories.seriesByTitle().empty());
  EXPECT_EQ(categories.liveByStream().size(), 2u);
  // The category list was well-formed, so its name stays in the order although no film is mapped
  // to it.
  EXPECT_EQ(categories.vodOrder(), std::vector<std::string>{"Action"});
  EXPECT_EQ(panel.server().requestCount(), 6u);
}

TEST(HttpXtreamCategoriesLoaderTest, IllFormedUtf8IsReplacedNotRefused) {
  ScriptedPanelApi panel;
  answerAll(panel);
  // E9 is a Latin-1 e with acute accent; followed by a space it is no valid UTF-8 sequence. The
  // test expects U+FFFD, the bytes EF BF BD, in its place, with the rest of the name kept.
  panel.answer("get_live_categories", "[{\"category_id\":\"1\",\"category_name\":\"Caf\xE9 TV\"}]");
  const XtreamCategories categories = fastLoader().load(panel.api());
  EXPECT_EQ(categories.liveByStream().at("101").view(), "Caf\xEF\xBF\xBD TV");
}

TEST(HttpXtreamCategoriesLoaderTest, CancellingEndsTheLoadAtOnce) {
  ScriptedPanelApi panel;
  answerAll(panel);
  // Every kind's first try fails; then the long pause.
  for (const char* action : {"get_live_categories", "get_vod_categories", "get_series_categories"}) {
    panel.answer(action, {Route::text(500, "")});
  }
  CancelToken cancel;
  std::thread canceller([&] {
    panel.server().waitForRequests(3, 5000ms);
    // Three requests received does not mean three answers handled; the short wait lets the loader
    // reach its pause before the token is set.
    std::this_thread::sleep_for(50ms);
    cancel.cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  try {
    (void)fastLoader(2000ms, /*pause=*/10s).load(panel.api(), &cancel);
    ADD_FAILURE() << "no failure";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpErrorKind::cancelled);
  }
  // The thread uses panel and cancel by reference and must be joined before it is destroyed.
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(panel.server().requestCount(), 3u);  // nothing asked after the cancellation
}

}  // namespace
}  // namespace tavero

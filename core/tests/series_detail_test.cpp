// Series details (episodes of one series) and cast photos, against loopback
// servers standing in for the panel and the encyclopedia.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "sources/person_photos.h"
#include "sources/series_detail.h"
#include "support/scripted_http_server.h"
#include "util/cancel_token.h"

namespace tavero {
namespace {

using json = nlohmann::ordered_json;
using test::RecordedRequest;
using test::Route;
using test::ScriptedHttpServer;
using namespace std::chrono_literals;

std::string describe(const SeriesDetail& detail, std::string_view key) {
  const auto it = detail.episodes.find(key);
  if (it == detail.episodes.end()) return "<none>";
  const EpisodeInfo& e = it->second;
  std::string out = e.title.value_or("-") + "|" + e.image.value_or("-") + "|";
  out += e.rating ? std::to_string(*e.rating).substr(0, 4) : "-";
  return out + "|" + e.plot.value_or("-");
}

TEST(ParseSeriesDetailTest, EpisodesAsObjectOrList) {
  const SeriesDetail byObject = parseSeriesDetail(json::parse(R"({
    "info": {"name": "Show", "cast": "  "},
    "episodes": {
      "1": [
        {"id": "1001", "episode_num": 1, "title": "Pilot",
         "info": {"movie_image": "http://i/1.jpg", "rating": "7.5", "plot": "Start.", "actors": "A, B"}},
        {"id": 1002, "episode_num": "05", "title": "Five",
         "info": {"movie_image": "/relative.jpg", "cover_big": "http://i/big.jpg", "rating": 12}},
        {"id": "1003", "episode_num": "x", "info": {"cover_big": "HTTPS://i/3.jpg", "rating": "0"}},
        "not an episode",
        {"id": "1001", "episode_num": 1, "title": "Pilot again", "info": []}
      ],
      " 2 ": [
        {"id": "2001", "episode_num": 3, "title": "Two-three", "info": {"cast": "C"}}
      ],
      "3": "not a season"
    }
  })"));
  EXPECT_EQ(byObject.cast, "A, B");  // from the first episode that has one
  struct Row {
    std::string_view key;
    std::string_view episode;
  };
  const Row rows[] = {
      // A later item with the same id replaces the earlier one...
      {"1001", "Pilot again|-|-|-"},
      // ...while the season key keeps the first item.
      {"s1:1", "Pilot|http://i/1.jpg|7.50|Start."},
      // A movie_image that is no web address gives no image, even with a cover_big.
      {"1002", "Five|-|10.0|-"},
      {"s1:5", "Five|-|10.0|-"},  // "05" gives 5
      {"1003", "-|HTTPS://i/3.jpg|-|-"},
      {"s1:x", "<none>"},
      {"2001", "Two-three|-|-|-"},
      {"s2:3", "Two-three|-|-|-"},  // the season key trimmed
      {"s 2 :3", "<none>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(describe(byObject, row.key), row.episode);
  }
  EXPECT_EQ(byObject.episodes.size(), 7u);

  const SeriesDetail byList = parseSeriesDetail(json::parse(R"({
    "info": {"cast": "Series cast"},
    "episodes": [[{"id": "1", "episode_num": 1, "title": "S1E1"}],
                 [{"id": "2", "episode_num": "2", "title": "S2E2", "info": {"cast": "ignored"}}],
                 {"not": "a season"}]
  })"));
  EXPECT_EQ(byList.cast, "Series cast");
  EXPECT_EQ(describe(byList, "s1:1"), "S1E1|-|-|-");
  EXPECT_EQ(describe(byList, "s2:2"), "S2E2|-|-|-");
  EXPECT_EQ(byList.episodes.size(), 4u);

  for (const char* empty : {"[]", "null", "\"x\"", R"({"episodes": 5})"}) {
    SCOPED_TRACE(empty);
    const SeriesDetail detail = parseSeriesDetail(json::parse(empty));
    EXPECT_FALSE(detail.cast);
    EXPECT_TRUE(detail.episodes.empty());
  }
}

TEST(ParseSeriesDetailTest, NumericIdsAndEpisodeNumbersReadAsTheStreamListsReadThem) {
  // The same episode as panels write it: the id and the episode number as
  // text, as integers or as integral reals. Its address ends in "/31.mkv", so
  // the page finds it under "31", or else under "s1:4".
  struct Row {
    const char* item;
  };
  const Row rows[] = {
      {R"({"id": "31", "episode_num": "4", "title": "Four"})"},
      {R"({"id": 31, "episode_num": 4, "title": "Four"})"},
      {R"({"id": 31.0, "episode_num": 4.0, "title": "Four"})"},
      {R"({"id": " 31 ", "episode_num": " 4 ", "title": "Four"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.item);
    const SeriesDetail detail =
        parseSeriesDetail(json::parse(std::string(R"({"episodes": {"1": [)") + row.item + "]}}"));
    EXPECT_EQ(describe(detail, "31"), "Four|-|-|-");
    EXPECT_EQ(describe(detail, "s1:4"), "Four|-|-|-");
    EXPECT_EQ(detail.episodes.size(), 2u);
  }
}

constexpr const char* kSeriesInfo =
    R"({"info":{"cast":"Cast"},"episodes":{"1":[{"id":"11","episode_num":1,"title":"One"}]}})";

TEST(SeriesDetailLoaderTest, ConcurrentCallsShareOneRequest) {
  ScriptedHttpServer server;
  Route slow = Route::text(200, kSeriesInfo);
  slow.headDelay = 200ms;
  server.route("/player_api.php", slow);
  server.start();
  const XtreamApi api(server.url(""), "user", "pass");
  SeriesDetailLoader loader;

  std::shared_ptr<const SeriesDetail> first;
  std::shared_ptr<const SeriesDetail> second;
  std::thread a([&] { first = loader.load(api, "42"); });
  std::thread b([&] { second = loader.load(api, "42"); });
  a.join();
  b.join();
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);  // the very same result
  EXPECT_EQ(first->cast, "Cast");
  EXPECT_EQ(server.requestCount(), 1u);
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.target, "/player_api.php?username=user&password=pass&action=get_series_info&series_id=42");
  EXPECT_EQ(request.header("user-agent"), "Tavero/0.1");

  // Kept: later calls and peeks ask nothing.
  EXPECT_EQ(loader.load(api, "42"), first);
  EXPECT_EQ(loader.peek(api, "42"), first);
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_FALSE(loader.peek(api, "43"));
  // Another panel with the same series id is another request.
  const XtreamApi other("http://localhost:" + std::to_string(server.port()), "user", "pass");
  EXPECT_TRUE(loader.load(other, "42"));
  EXPECT_EQ(server.requestCount(), 2u);
}

TEST(SeriesDetailLoaderTest, AFailureIsForgottenSoTheNextCallAsksAgain) {
  struct Row {
    const char* name;
    Route failing;
  };
  Route slow = Route::text(200, kSeriesInfo);
  slow.headDelay = 600ms;
  const Row rows[] = {
      {"time-out", slow},
      {"status", Route::text(503, kSeriesInfo)},
      {"not JSON", Route::text(200, "<html>")},
      {"not UTF-8", Route::text(200, "{\"info\":{\"cast\":\"\xFF\"}}")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedHttpServer server;
    std::atomic<int> served{0};
    server.route("/player_api.php", Route::dynamic([&](const RecordedRequest&) {
                   return served++ == 0 ? row.failing : Route::text(200, kSeriesInfo);
                 }));
    server.start();
    const XtreamApi api(server.url(""), "u", "p");
    SeriesDetailLoader loader(SeriesDetailLoader::Options{.timeout = 300ms});
    EXPECT_EQ(loader.load(api, "7"), nullptr);
    EXPECT_FALSE(loader.peek(api, "7"));
    const auto second = loader.load(api, "7");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->cast, "Cast");
    EXPECT_EQ(server.requestCount(), 2u);
  }
}

// ---------------------------------------------------------------------------

// The encyclopedia's page summaries, by page title as requested.
class Encyclopedia {
 public:
  explicit Encyclopedia(std::map<std::string, std::string> pages, std::chrono::milliseconds delay = 0ms)
      : pages_(std::move(pages)) {
    Route route = Route::dynamic([this, delay](const RecordedRequest& request) {
      const std::string title = request.path.substr(kPrefix.size());
      const auto it = pages_.find(title);
      Route answer = it == pages_.end() ? Route::text(404, R"({"type":"not_found"})") : Route::text(200, it->second);
      answer.headDelay = delay;
      return answer;
    });
    route.prefix = true;
    server_.route(std::string(kPrefix), route);
    server_.start();
  }

  ScriptedHttpServer& server() { return server_; }
  PersonPhotos::Options options() const {
    PersonPhotos::Options options;
    options.encyclopediaBaseUrl = server_.url("");
    options.siteUrl = "https://tavero.example";
    return options;
  }

  static constexpr std::string_view kPrefix = "/api/rest_v1/page/summary/";

 private:
  ScriptedHttpServer server_;
  std::map<std::string, std::string> pages_;
};

std::string summary(const char* type, const char* description, const char* thumbnail) {
  json page = {{"type", type}, {"title", "x"}};
  if (description != nullptr) page["description"] = description;
  if (thumbnail != nullptr) page["thumbnail"] = {{"source", thumbnail}, {"width", 320}};
  return page.dump();
}

TEST(PersonPhotosTest, OnlyPerformersWithAnHttpsThumbnail) {
  Encyclopedia encyclopedia({
      {"Tom_Hanks", summary("standard", "American actor (born 1956)", "https://upload.example/hanks.jpg")},
      {"Ana_Torrent", summary("standard", "ACTRIZ española", "https://upload.example/ana.jpg")},
      {"Gisele", summary("standard", "Brazilian supermodel", "https://upload.example/g.jpg")},
      {"John_Smith", summary("disambiguation", "Actor", "https://upload.example/js.jpg")},
      {"Ferran_Adria", summary("standard", "Spanish chef", "https://upload.example/fa.jpg")},
      {"Old_Star", summary("standard", "actress", "http://upload.example/old.jpg")},
      {"No_Picture", summary("standard", "Singer", nullptr)},
      {"No_Description", summary("standard", nullptr, "https://upload.example/nd.jpg")},
      {"Broken", "{\"type\":\"standard\""},
  });
  PersonPhotos photos(encyclopedia.options());
  struct Row {
    const char* name;
    std::optional<std::string> photo;
  };
  const Row rows[] = {
      {"Tom Hanks", "https://upload.example/hanks.jpg"},
      {"Ana Torrent", "https://upload.example/ana.jpg"},
      {"Gisele", "https://upload.example/g.jpg"},  // "model" inside a longer word
      {"John Smith", std::nullopt},                // not a standard page
      {"Ferran Adria", std::nullopt},              // names no listed word
      {"Old Star", std::nullopt},                  // http thumbnail
      {"No Picture", std::nullopt},
      {"No Description", std::nullopt},
      {"Broken", std::nullopt},
      {"Nobody Known", std::nullopt},  // 404
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(photos.photoOf(row.name), row.photo);
  }
  for (const RecordedRequest& request : encyclopedia.server().requests()) {
    EXPECT_EQ(request.header("user-agent"), "Tavero/0.1 (https://tavero.example)");
    EXPECT_EQ(request.header("accept"), "application/json");
  }
}

TEST(PersonPhotosTest, OneRequestPerNameWhateverItsCaseAndOutcome) {
  Encyclopedia encyclopedia({{"Tom_Hanks", summary("standard", "actor", "https://upload.example/hanks.jpg")}});
  PersonPhotos photos(encyclopedia.options());
  EXPECT_TRUE(photos.photoOf("Tom Hanks"));
  EXPECT_TRUE(photos.photoOf("TOM HANKS"));
  EXPECT_FALSE(photos.photoOf("Nobody"));
  EXPECT_FALSE(photos.photoOf("nobody"));  // failures are remembered too
  EXPECT_EQ(encyclopedia.server().requestCount(), 2u);

  // Concurrent asks share the running request.
  Encyclopedia slow({{"Slow_One", summary("standard", "dancer", "https://upload.example/s.jpg")}}, 200ms);
  PersonPhotos slowPhotos(slow.options());
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      if (slowPhotos.photoOf("Slow One")) ++found;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(found.load(), 4);
  EXPECT_EQ(slow.server().requestCount(), 1u);
}

TEST(PersonPhotosTest, PageTitles) {
  struct Row {
    std::string_view name;
    std::string_view title;
  };
  const Row rows[] = {
      {"Tom Hanks", "Tom_Hanks"},
      {"  Pen\xC3\xA9lope Cruz ", "Pen%C3%A9lope_Cruz"},
      {"Conan O'Brien (host)", "Conan_O'Brien_(host)"},
      {"AC/DC & Co?", "AC%2FDC_%26_Co%3F"},
      {"a.b-c_d!e~f*g", "a.b-c_d!e~f*g"},
      {"tab\there", "tab%09here"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PersonPhotos::pageTitle(row.name), row.title);
  }
  Encyclopedia encyclopedia({});
  PersonPhotos photos(encyclopedia.options());
  (void)photos.photoOf("  Pen\xC3\xA9lope Cruz ");
  ASSERT_EQ(encyclopedia.server().requestCount(), 1u);
  EXPECT_EQ(encyclopedia.server().requests()[0].path, "/api/rest_v1/page/summary/Pen%C3%A9lope_Cruz");
}

// One page closing cancels its own ask; another page waiting on the same
// running request (the same series, or a cast member both pages show) still
// gets the answer instead of a failure it did not cause.
TEST(SharedLookupTest, OneCallersCancellationDoesNotFailAnotherWaitingCall) {
  struct Row {
    const char* name;
    std::function<bool(const CancelToken*)> ask;  // true when the answer came
    ScriptedHttpServer* server;
  };
  ScriptedHttpServer panel;
  Route slow = Route::text(200, kSeriesInfo);
  slow.headDelay = 500ms;
  panel.route("/player_api.php", slow);
  panel.start();
  const XtreamApi api(panel.url(""), "user", "pass");
  SeriesDetailLoader loader;
  Encyclopedia encyclopedia({{"Slow_One", summary("standard", "actor", "https://upload.example/s.jpg")}}, 500ms);
  PersonPhotos photos(encyclopedia.options());
  const Row rows[] = {
      {"series details",
       [&](const CancelToken* cancel) {
         const auto detail = loader.load(api, "42", cancel);
         return detail != nullptr && detail->cast == "Cast";
       },
       &panel},
      {"cast photo",
       [&](const CancelToken* cancel) {
         return photos.photoOf("Slow One", cancel) == std::optional<std::string>("https://upload.example/s.jpg");
       },
       &encyclopedia.server()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CancelToken closing;
    std::atomic<bool> closedGot{true};
    std::atomic<bool> waitingGot{false};
    std::thread first([&] { closedGot = row.ask(&closing); });
    ASSERT_TRUE(row.server->waitForRequests(1, 2s));
    std::thread second([&] { waitingGot = row.ask(nullptr); });
    std::this_thread::sleep_for(100ms);  // the second call waits on the running request
    closing.cancel();
    first.join();
    second.join();
    EXPECT_FALSE(closedGot.load());
    EXPECT_TRUE(waitingGot.load());
  }
}

}  // namespace
}  // namespace tavero

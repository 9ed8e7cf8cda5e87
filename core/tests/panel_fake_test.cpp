// Panel categories, details and series details end to end against the fake
// panel: one generated panel whose list, category and stream answers and
// details agree with each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "m3u/m3u_parser.h"
#include "models/episode.h"
#include "sources/media_info_controller.h"
#include "sources/panel_category_refiner.h"
#include "sources/panel_series_shelf.h"
#include "sources/series_detail.h"
#include "sources/xtream_categories_loader.h"
#include "support/fake_iptv_panel.h"
#include "util/clock.h"
#include "util/utf8.h"

namespace tavero {
namespace {

using namespace std::chrono_literals;
using test::FakeEntry;
using test::FakeIptvPanel;
using test::FakeKind;
using test::Route;

test::FakeListOptions options(std::size_t entries) {
  test::FakeListOptions o;
  o.entries = entries;
  o.seed = 7;
  o.ungrouped = true;
  return o;
}

XtreamApi apiOf(const FakeIptvPanel& panel) {
  return XtreamApi(panel.baseUrl(), panel.options().username, panel.options().password);
}

// The list without any group-title attribute: only the panel knows the
// categories then.
std::string withoutGroups(std::string text) {
  const std::string marker = " group-title=\"";
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
    const std::size_t end = text.find('"', at + marker.size());
    text.erase(at, end + 1 - at);
  }
  return text;
}

const std::vector<std::string> kActions = {"get_live_categories", "get_vod_categories", "get_series_categories",
                                           "get_live_streams",    "get_vod_streams",    "get_series"};

TEST(PanelCategoriesOnTheFakePanel, EveryEntryTakesItsPanelCategory) {
  FakeIptvPanel panel(options(1500));
  HttpXtreamCategoriesLoader::Options fast;
  fast.retryPause = 1ms;
  const XtreamCategories categories = HttpXtreamCategoriesLoader(fast).load(apiOf(panel));
  for (const std::string& action : kActions) EXPECT_EQ(panel.requestsFor(action), 1u) << action;

  const std::string list = withoutGroups(panel.listText());
  const Playlist plain = M3uParser().parse(list);
  const Playlist later = recategorized(plain, categories);
  PanelCategoryRefiner refiner(categories);
  const Playlist refined = M3uParser().parse(list, &refiner);

  const std::vector<FakeEntry>& entries = panel.entries();
  ASSERT_EQ(later.channels().size(), entries.size());
  ASSERT_EQ(refined.channels().size(), entries.size());
  std::size_t categorised = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const FakeEntry& e = entries[i];
    SCOPED_TRACE(e.name);
    const Channel& channel = later.channels()[i];
    EXPECT_EQ(refined.channels()[i], channel);
    // Episodes without a mark are named unlike their show: the panel's
    // list cannot place them.
    const bool unmarked = e.kind == FakeKind::series && !matchEpisodeTitle(e.name);
    if (e.categoryId.empty() || unmarked) {
      EXPECT_FALSE(channel.group());
    } else {
      EXPECT_EQ(channel.group(), e.group);
      ++categorised;
    }
  }
  EXPECT_GT(categorised, entries.size() * 9 / 10);
  EXPECT_EQ(later.order(), categories.order());
  EXPECT_EQ(refined.order(), categories.order());
  EXPECT_EQ(later.catalog().movieCategories().size(), refined.catalog().movieCategories().size());

  // Ratings and added values of films are the panel's.
  std::size_t rated = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].kind != FakeKind::movie) continue;
    const auto added = categories.addedOf(later.channels()[i]);
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, 1600000000 + std::stoll(entries[i].streamId));
    rated += categories.ratingOf(later.channels()[i]) ? 1 : 0;
  }
  EXPECT_GT(rated, 0u);
}

TEST(PanelCategoriesOnTheFakePanel, AFailedActionIsAskedTwiceTheOthersOnce) {
  FakeIptvPanel panel(options(300));
  panel.setActionRoute("get_vod_streams", [](Route& route, std::size_t n) {
    if (n == 1) {
      route.status = 503;
      route.body = "<html>busy</html>";
    }
  });
  panel.setActionRoute("get_series", [](Route& route, std::size_t) { route.closeAfter = 20; });
  HttpXtreamCategoriesLoader::Options fast;
  fast.retryPause = 1ms;
  const XtreamCategories categories = HttpXtreamCategoriesLoader(fast).load(apiOf(panel));
  EXPECT_EQ(panel.requestsFor("get_vod_streams"), 2u);
  EXPECT_EQ(panel.requestsFor("get_series"), 2u);  // cut short both times: no series part
  EXPECT_EQ(panel.requestsFor("get_live_streams"), 1u);
  EXPECT_FALSE(categories.vodByStream().empty());
  EXPECT_TRUE(categories.seriesByTitle().empty());
  EXPECT_FALSE(categories.liveByStream().empty());
}

TEST(PanelCategoriesOnTheFakePanel, KindsReadSideBySideGiveWhatOneReaderOfTheSixAnswersGives) {
  // Each row spoils some answers; the reference reads the six answers as
  // they were served, one after another, with one builder (an answer that
  // never came, or is malformed, counts as none).
  using Answers = std::map<std::string, std::string>;
  using Spoil = std::function<void(Answers&, FakeIptvPanel&)>;
  const auto failTwice = [](const std::string& action) {
    return [action](Answers& answers, FakeIptvPanel& panel) {
      answers.erase(action);
      panel.setActionRoute(action, [](Route& route, std::size_t) {
        route.status = 500;
        route.body = "busy";
      });
    };
  };
  const auto serve = [](const std::string& action, std::function<std::string(std::string)> change) {
    return [action, change](Answers& answers, FakeIptvPanel& panel) {
      answers[action] = change(answers[action]);
      panel.setActionRoute(action, [body = answers[action]](Route& route, std::size_t) { route.body = body; });
    };
  };
  struct Row {
    const char* name;
    std::vector<Spoil> spoils;
    std::vector<std::string> unread;  // answered, but not as a well-formed list
  };
  const std::vector<Row> rows = {
      {"every answer good", {}, {}},
      {"film categories fail twice", {failTwice("get_vod_categories")}, {}},
      {"live streams and the series list fail twice", {failTwice("get_live_streams"), failTwice("get_series")}, {}},
      {"film list breaks off",
       {serve("get_vod_streams", [](std::string body) { return body.substr(0, body.size() / 2); })},
       {"get_vod_streams"}},
      {"series categories are no list",
       {serve("get_series_categories", [](std::string) { return std::string(R"({"error":"none"})"); })},
       {"get_series_categories"}},
      {"a series name carries a stray byte",
       {serve("get_series",
              [](std::string body) {
                const std::size_t at = body.find("\"name\":\"");
                return at == std::string::npos ? body : body.insert(at + 8, "\xE9");
              })},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeIptvPanel panel(options(900));
    const std::vector<FakeEntry>& entries = panel.entries();
    namespace answers_of = test::fake_panel_answers;
    Answers answers = {
        {"get_live_categories", answers_of::categories(entries, FakeKind::live)},
        {"get_vod_categories", answers_of::categories(entries, FakeKind::movie)},
        {"get_series_categories", answers_of::categories(entries, FakeKind::series)},
        {"get_live_streams", answers_of::streams(entries, FakeKind::live)},
        {"get_vod_streams", answers_of::streams(entries, FakeKind::movie)},
        {"get_series", answers_of::seriesList(entries)},
    };
    for (const Spoil& spoil : row.spoils) spoil(answers, panel);
    const auto reference = [&](const std::string& action) {
      const auto it = answers.find(action);
      if (it == answers.end() || std::find(row.unread.begin(), row.unread.end(), action) != row.unread.end()) {
        return nlohmann::json();
      }
      return nlohmann::json::parse(decodeUtf8Lenient(it->second));
    };
    const XtreamCategories expected = buildXtreamCategories(
        reference("get_live_categories"), reference("get_live_streams"), reference("get_vod_categories"),
        reference("get_vod_streams"), reference("get_series_categories"), reference("get_series"));

    HttpXtreamCategoriesLoader::Options fast;
    fast.retryPause = 1ms;
    const XtreamCategories categories = HttpXtreamCategoriesLoader(fast).load(apiOf(panel));
    EXPECT_TRUE(categories == expected);
    EXPECT_FALSE(categories.isEmpty());
    for (const std::string& action : kActions) {
      const bool failing = answers.count(action) == 0;
      EXPECT_EQ(panel.requestsFor(action), failing ? 2u : 1u) << action;
    }
  }
}

// Runs handed-over work on a worker thread at once; continuations are
// queued for the test thread.
class ThreadRunner {
 public:
  MediaInfoController::Runner runner() {
    return [this](MediaInfoController::Work work) {
      threads_.emplace_back([this, work = std::move(work)] {
        auto continuation = work();
        std::lock_guard lock(mutex_);
        done_.push_back(std::move(continuation));
      });
    };
  }
  // Joins the workers started so far and runs their continuations (which
  // may start more work).
  void settle() {
    while (!threads_.empty()) {
      std::vector<std::thread> running = std::move(threads_);
      threads_.clear();
      for (std::thread& t : running) t.join();
      std::deque<std::function<void()>> ready;
      {
        std::lock_guard lock(mutex_);
        ready.swap(done_);
      }
      for (auto& continuation : ready) {
        if (continuation) continuation();
      }
    }
  }

 private:
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::deque<std::function<void()>> done_;
};

TEST(DetailsOnTheFakePanel, FilmsSeriesAndEpisodes) {
  FakeIptvPanel panel(options(600));
  SystemTime now = SystemTime(std::chrono::seconds(1714564800));
  ScopedAppClock clock([&] { return now; });
  ThreadRunner runner;
  MediaInfoController controller(std::make_shared<HttpMediaInfoLoader>(), std::make_shared<NoMediaInfoCache>(),
                                 runner.runner());

  std::vector<const FakeEntry*> films;
  std::map<std::string, const FakeEntry*> firstEpisodeOfShow;
  for (const FakeEntry& e : panel.entries()) {
    if (e.kind == FakeKind::movie) films.push_back(&e);
    if (e.kind == FakeKind::series && e.season) firstEpisodeOfShow.emplace(e.show, &e);
  }
  ASSERT_GE(films.size(), 2u);
  ASSERT_GE(firstEpisodeOfShow.size(), 2u);

  // A film asked for twice while its request runs: one request.
  const std::string film = test::fakeStreamUrl(*films[0], panel.options());
  controller.ensure(film);
  controller.ensure(film);
  runner.settle();
  EXPECT_EQ(panel.requestsFor("get_vod_info"), 1u);
  const MediaInfoResult filmResult = controller.lookup(film);
  ASSERT_EQ(filmResult.status, MediaInfoStatus::ready);
  EXPECT_EQ(filmResult.info->plot, "The plot of " + films[0]->name + ".");
  EXPECT_EQ(filmResult.info->runtime, std::chrono::seconds(3600 + std::stoll(films[0]->streamId) % 3600));

  // Another film fails once; it is asked again only after the pause.
  panel.setActionRoute("get_vod_info", [](Route& route, std::size_t n) {
    if (n == 2) route.status = 500;
  });
  const std::string second = test::fakeStreamUrl(*films[1], panel.options());
  controller.ensure(second);
  runner.settle();
  EXPECT_EQ(controller.lookup(second).status, MediaInfoStatus::unavailable);
  now += 61s;
  controller.ensure(second);
  runner.settle();
  EXPECT_EQ(panel.requestsFor("get_vod_info"), 2u);
  now += 60s;
  controller.ensure(second);
  runner.settle();
  EXPECT_EQ(panel.requestsFor("get_vod_info"), 3u);
  EXPECT_EQ(controller.lookup(second).status, MediaInfoStatus::ready);

  // Series of one panel: one list for all of them.
  for (const auto& [show, episode] : firstEpisodeOfShow) {
    controller.ensure(test::fakeStreamUrl(*episode, panel.options()), show);
  }
  runner.settle();
  EXPECT_EQ(panel.requestsFor("get_series"), 1u);

  // The detail page: series id from the details, episodes by stream id.
  SeriesDetailLoader episodes;
  const XtreamApi api = apiOf(panel);
  for (const auto& [show, episode] : firstEpisodeOfShow) {
    SCOPED_TRACE(show);
    const std::string url = test::fakeStreamUrl(*episode, panel.options());
    const MediaInfoResult result = controller.lookup(url, show);
    ASSERT_EQ(result.status, MediaInfoStatus::ready);
    ASSERT_TRUE(result.info->seriesId);
    EXPECT_EQ(*result.info->seriesId, episode->seriesId);
    const auto detail = episodes.load(*XtreamApi::fromStreamUrl(url), *result.info->seriesId);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->cast, "Cast of " + show);
    const auto hit = detail->episodes.find(*xtreamStreamId(url));
    ASSERT_NE(hit, detail->episodes.end());
    EXPECT_EQ(hit->second.title, episode->name);
    const auto byNumber =
        detail->episodes.find("s" + std::to_string(*episode->season) + ":" + std::to_string(*episode->episode));
    ASSERT_NE(byNumber, detail->episodes.end());
    EXPECT_EQ(byNumber->second.title, episode->name);
  }
  EXPECT_EQ(panel.requestsFor("get_series_info"), firstEpisodeOfShow.size());

  // Two pages asking for one series at once: one request.
  const std::string seriesId = firstEpisodeOfShow.begin()->second->seriesId;
  SeriesDetailLoader fresh;
  panel.setActionRoute("get_series_info", [](Route& route, std::size_t) { route.headDelay = 150ms; });
  std::shared_ptr<const SeriesDetail> a;
  std::shared_ptr<const SeriesDetail> b;
  std::thread first([&] { a = fresh.load(api, seriesId); });
  std::thread other([&] { b = fresh.load(api, seriesId); });
  first.join();
  other.join();
  EXPECT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(panel.requestsFor("get_series_info"), firstEpisodeOfShow.size() + 1);
}

// The series list the categories load read is what the details use: the
// first series page asks the panel for no second copy, unless the load's
// copy could not stand for the details' own answer.
TEST(DetailsOnTheFakePanel, TheCategoriesLoadsSeriesListServesTheDetails) {
  struct Case {
    const char* name;
    std::function<void(Route&, std::size_t)> seriesRoute;  // empty: as generated
    std::size_t seriesRequests;                            // by both loads together
    bool detailsReady;
  };
  const auto badByte = [](Route& route, std::size_t) {
    const std::size_t name = route.body.find("\"name\":\"");
    route.body.insert(name + 8, "\xFF");
  };
  const std::vector<Case> cases = {
      {"served as generated: one request", nullptr, 1, true},
      // The details' own request refuses ill-formed UTF-8; the shelf must
      // not hand over a leniently decoded copy in its place.
      {"an ill-formed byte: the details ask and fail as before", badByte, 2, false},
      // The categories load got nothing whole: the details ask themselves.
      {"both tries of the categories load cut short",
       [](Route& route, std::size_t n) {
         if (n <= 2) route.closeAfter = 40;
       },
       3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeIptvPanel panel(options(400));
    if (c.seriesRoute) panel.setActionRoute("get_series", c.seriesRoute);
    const XtreamApi api = apiOf(panel);
    auto shelf = std::make_shared<PanelSeriesShelf>();
    HttpXtreamCategoriesLoader::Options fast;
    fast.retryPause = 1ms;
    (void)HttpXtreamCategoriesLoader(fast, shelf).load(api);

    ThreadRunner runner;
    MediaInfoController controller(std::make_shared<HttpMediaInfoLoader>(HttpMediaInfoLoader::Options{}, shelf),
                                   std::make_shared<NoMediaInfoCache>(), runner.runner());
    std::map<std::string, const FakeEntry*> episodeOfShow;
    for (const FakeEntry& e : panel.entries()) {
      if (e.kind == FakeKind::series) episodeOfShow.emplace(e.show, &e);
    }
    ASSERT_GE(episodeOfShow.size(), 2u);
    for (const auto& [show, episode] : episodeOfShow) {
      controller.ensure(test::fakeStreamUrl(*episode, panel.options()), show);
    }
    runner.settle();
    EXPECT_EQ(panel.requestsFor("get_series"), c.seriesRequests);
    for (const auto& [show, episode] : episodeOfShow) {
      SCOPED_TRACE(show);
      const MediaInfoResult result = controller.lookup(test::fakeStreamUrl(*episode, panel.options()), show);
      if (!c.detailsReady) {
        EXPECT_EQ(result.status, MediaInfoStatus::unavailable);
        continue;
      }
      ASSERT_EQ(result.status, MediaInfoStatus::ready);
      EXPECT_EQ(result.info->seriesId, episode->seriesId);
    }
    if (!c.detailsReady) continue;

    // What the shelf handed over is, key by key, what the details' own
    // request reads; and it was handed over once only.
    const std::size_t before = panel.requestsFor("get_series");
    (void)HttpXtreamCategoriesLoader(fast, shelf).load(api);
    const MediaInfoMap shelved = HttpMediaInfoLoader(HttpMediaInfoLoader::Options{}, shelf).series(api);
    EXPECT_EQ(panel.requestsFor("get_series"), before + 1);
    const MediaInfoMap asked = HttpMediaInfoLoader(HttpMediaInfoLoader::Options{}, shelf).series(api);
    EXPECT_EQ(panel.requestsFor("get_series"), before + 2);
    ASSERT_EQ(shelved.size(), asked.size());
    ASSERT_FALSE(asked.empty());
    for (const auto& [key, info] : asked) {
      const auto it = shelved.find(key);
      ASSERT_NE(it, shelved.end()) << key;
      EXPECT_EQ(*it->second, *info) << key;
    }
  }
}

// Details asked for while the categories load is still reading the series
// list wait for that list rather than asking the panel for a copy of their
// own; when the load gets nothing whole they ask themselves, and a
// cancelled wait ends at once.
TEST(DetailsOnTheFakePanel, DetailsAskedDuringTheCategoriesLoadWaitForItsSeriesList) {
  struct Case {
    const char* name;
    std::function<void(Route&, std::size_t)> seriesRoute;
    std::size_t seriesRequests;  // by both loads together
    bool cancelDetails;
  };
  const std::vector<Case> cases = {
      {"the load's list is handed over", [](Route& route, std::size_t) { route.headDelay = 300ms; }, 1, false},
      {"the load's tries are cut short: the details ask after it",
       [](Route& route, std::size_t n) {
         route.headDelay = 150ms;
         if (n <= 2) route.closeAfter = 40;
       },
       3, false},
      {"the details are cancelled while they wait", [](Route& route, std::size_t) { route.headDelay = 2s; }, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeIptvPanel panel(options(400));
    panel.setActionRoute("get_series", c.seriesRoute);
    const XtreamApi api = apiOf(panel);
    auto shelf = std::make_shared<PanelSeriesShelf>();
    HttpXtreamCategoriesLoader::Options fast;
    fast.retryPause = 1ms;
    std::thread categories([&] { (void)HttpXtreamCategoriesLoader(fast, shelf).load(api); });
    // The load has begun once the panel sees its first request.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (panel.requestsFor("get_series_categories") == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_GT(panel.requestsFor("get_series_categories"), 0u);

    const HttpMediaInfoLoader details(HttpMediaInfoLoader::Options{}, shelf);
    if (c.cancelDetails) {
      CancelToken cancel;
      std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        cancel.cancel();
      });
      const auto start = std::chrono::steady_clock::now();
      EXPECT_THROW((void)details.series(api, &cancel), HttpError);
      EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
      canceller.join();
      categories.join();
      EXPECT_EQ(panel.requestsFor("get_series"), c.seriesRequests);
      // The list the load read is still there for the next page.
      EXPECT_FALSE(details.series(api).empty());
      EXPECT_EQ(panel.requestsFor("get_series"), c.seriesRequests);
      continue;
    }
    const MediaInfoMap waited = details.series(api);
    categories.join();
    EXPECT_EQ(panel.requestsFor("get_series"), c.seriesRequests);
    // What the details got is what their own request reads.
    const MediaInfoMap asked = HttpMediaInfoLoader().series(api);
    ASSERT_FALSE(asked.empty());
    ASSERT_EQ(waited.size(), asked.size());
    for (const auto& [key, info] : asked) {
      const auto it = waited.find(key);
      ASSERT_NE(it, waited.end()) << key;
      EXPECT_EQ(*it->second, *info) << key;
    }
  }
}

}  // namespace
}  // namespace tavero

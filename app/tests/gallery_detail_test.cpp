// The gallery's detail page: which episode the play button starts and when
// it resumes, the cast names and initials, the episode details an episode
// row reads, and the page against loopback stand-ins of a panel and of the
// encyclopedia (one series request per id, failures and stalls that leave
// numbers and initials, late answers dropped with the page). Also the
// header's layout, the reload button, the panel offers and the lock button
// of the home state.

#include <gtest/gtest.h>

#include <QDir>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QUrlQuery>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "app/net_image_provider.h"
#include "home_state_harness.h"
#include "l10n/l10n.h"
#include "m3u/m3u_parser.h"
#include "screens/gallery_detail.h"
#include "screens/gallery_detail_state.h"
#include "sources/media_info_cache.h"
#include "sources/media_info_loader.h"
#include "support/quick_items.h"
#include "support/scripted_http_server.h"
#include "widgets/gallery_chrome.h"

namespace tavero {
namespace {

using namespace std::chrono_literals;
using test::waitFor;

// Every value is measured against one fixed hour, so progressAt(600s) is ten minutes into 60 and
// progressAt(3600s, true) is a programme seen to its end. Completion is a separate flag; it
// doesn't follow from the position.
WatchProgress progressAt(std::chrono::seconds position, bool completed = false) {
  WatchProgress p;
  p.position = position;
  p.duration = 3600s;
  p.completed = completed;
  return p;
}

// "Saga" with two episodes in each of seasons 1 to 3, and one film; the
// addresses point at `base`.
std::string sagaList(const std::string& base) {
  std::string text = "#EXTM3U\n";
  // The id isn't reset per season. It moves with the episode counter in the inner loop, so S01E01
  // is 900, S01E02 is 901, S02E01 is 902 and S03E02 is 905. Tests below name 900 and 902 as
  // literals, so changing the start or the loop order breaks them.
  int id = 900;
  for (int s = 1; s <= 3; ++s) {
    for (int e = 1; e <= 2; ++e, ++id) {
      text += "#EXTINF:-1 group-title=\"Shows\",Saga S0" + std::to_string(s) + "E0" + std::to_string(e) + "\n" + base +
              "/series/u/p/" + std::to_string(id) + ".mkv\n";
    }
  }
  text += "#EXTINF:-1 group-title=\"Drama\",Film One\n" + base + "/movie/u/p/55.mkv\n";
  // A second series with a single season, under ids 801 and 802, clear of Saga's range. It exists
  // for the page form that shows a heading instead of season chips.
  for (int e = 1; e <= 2; ++e) {
    text += "#EXTINF:-1 group-title=\"Shows\",Solo S01E0" + std::to_string(e) + "\n" + base + "/series/u/p/" +
            std::to_string(800 + e) + ".mkv\n";
  }
  return text;
}

// The raw pointers lead into the catalog held by the index, so they last as long as some copy of
// this struct keeps that shared index alive. A title that was not found leaves its pointer null.
struct Fixture {
  std::shared_ptr<ChannelIndex> index;
  const Series* saga = nullptr;
  const Series* solo = nullptr;
  const Channel* film = nullptr;
};

// Parses the list and prepares the index before reading its catalog, then picks the series by
// exact title. For films the loop keeps the last one it meets, which is unambiguous because the
// list has a single film.
Fixture fixtureOf(const std::string& base) {
  Fixture f;
  f.index = std::make_shared<ChannelIndex>(M3uParser().parse(sagaList(base)));
  f.index->prepareAll();
  for (const Series& s : f.index->catalog().series()) {
    if (s.title() == "Saga") f.saga = &s;
    if (s.title() == "Solo") f.solo = &s;
  }
  for (const Channel* c : f.index->catalog().movies()) f.film = c;
  return f;
}

// Searches in series order and returns the first match, or null when the series has no such
// episode. The result is the catalog's own channel pointer, so it can be compared by identity and
// used as a key in the progress maps.
const Channel* episodeOf(const Series& series, int season, int episode) {
  for (const Episode& e : series.episodes()) {
    if (e.season == season && e.episode == episode) return e.channel;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Decisions

TEST(GalleryDetailRules, PlayButtonStartsTheResumableEpisodeElseTheSelectedSeasonsFirst) {
  // The host in these rule tests is just text inside the parsed addresses; the decisions are made
  // from the index and the progress alone.
  const Fixture f = fixtureOf("http://panel.test:8080");
  ASSERT_NE(f.saga, nullptr);
  const Channel* s1e1 = episodeOf(*f.saga, 1, 1);
  const Channel* s1e2 = episodeOf(*f.saga, 1, 2);
  const Channel* s2e1 = episodeOf(*f.saga, 2, 1);
  const Channel* s3e1 = episodeOf(*f.saga, 3, 1);
  // One row gives the stored progress and the chosen season, then the channel expected under the
  // play button and whether it should resume.
  struct Case {
    const char* name;
    std::map<const Channel*, WatchProgress> progress;
    std::optional<int> season;
    const Channel* primary;
    bool resumes;
  };
  // The chosen season counts once nothing can be resumed. In the fourth row neither entry
  // qualifies, one being completed and the other at 10 s, so season 2's first episode is taken
  // from its beginning although it has progress. Since 10 s fails and 15 s passes, the limit lies
  // between them. In the last row the order comes from the series, not from the way the map was
  // filled.
  const std::vector<Case> cases = {
      {"no progress: first of season 1", {}, 1, s1e1, false},
      {"no progress, season 3 chosen: its first", {}, 3, s3e1, false},
      {"season-2 episode at 10 min while season 1 shows", {{s2e1, progressAt(600s)}}, 1, s2e1, true},
      {"completed and 10 s do not resume", {{s1e2, progressAt(3600s, true)}, {s2e1, progressAt(10s)}}, 2, s2e1, false},
      {"15 s resumes", {{s1e2, progressAt(15s)}}, 3, s1e2, true},
      {"first resumable in series order wins", {{s2e1, progressAt(60s)}, {s1e2, progressAt(60s)}}, 1, s1e2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No entry yields nullopt, meaning the episode was not started, which differs from an entry at
    // a low position. The lookup is by pointer, so the keys must come from this same index.
    const GalleryProgressOf progressOf = [&](const Channel& ch) -> std::optional<WatchProgress> {
      auto it = c.progress.find(&ch);
      if (it == c.progress.end()) return std::nullopt;
      return it->second;
    };
    const Channel* primary = galleryDetailPrimary(nullptr, f.saga, c.season, progressOf);
    EXPECT_EQ(primary, c.primary);
    // A null choice is turned into "no progress" instead of being dereferenced, so a wrong result
    // shows up as a failed expectation and not as a crash.
    EXPECT_EQ(galleryResumes(primary ? progressOf(*primary) : std::nullopt), c.resumes);
  }
  EXPECT_EQ(galleryFirstSeason(*f.saga), 1);
  // The probe takes no progress and no season, and for a series it lands on the first episode of
  // the first season.
  EXPECT_EQ(galleryDetailProbe(nullptr, f.saga), s1e1);
  EXPECT_EQ(galleryShownEpisodes(*f.saga, 2).size(), 2u);
}

TEST(GalleryDetailRules, AFilmPlaysItselfAndResumesOnlyWhenStartedAndNotCompleted) {
  const Fixture f = fixtureOf("http://panel.test:8080");
  ASSERT_NE(f.film, nullptr);
  const std::vector<std::pair<std::optional<WatchProgress>, bool>> cases = {
      {std::nullopt, false}, {progressAt(10s), false}, {progressAt(3600s, true), false}, {progressAt(1200s), true}};
  for (const auto& [progress, resumes] : cases) {
    // The same progress is returned for whichever channel is asked about, which is enough because
    // a film page has one candidate.
    const GalleryProgressOf progressOf = [&](const Channel&) { return progress; };
    EXPECT_EQ(galleryDetailPrimary(f.film, nullptr, std::nullopt, progressOf), f.film);
    EXPECT_EQ(galleryResumes(progressOf(*f.film)), resumes);
  }
  // With neither a film nor a series there is nothing to play. The answer is null even though the
  // progress function handed over is empty.
  EXPECT_EQ(galleryDetailPrimary(nullptr, nullptr, std::nullopt, {}), nullptr);
  EXPECT_EQ(galleryDetailProbe(nullptr, nullptr), nullptr);
}

TEST(GalleryDetailRules, CastNamesAndInitials) {
  // Names are split at commas and trimmed, and parts left blank are dropped, so the gap between B
  // and C produces no empty entry.
  EXPECT_EQ(galleryCastNames("A, B, , C"), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(galleryCastNames(" , ,").empty());
  EXPECT_TRUE(galleryCastNames("").empty());
  // Twenty names go in, with a comma after the last, and the first 16 come out: the cap cuts from
  // the end and keeps the billing order.
  std::string twenty;
  for (int i = 1; i <= 20; ++i) twenty += "Name " + std::to_string(i) + ",";
  const auto names = galleryCastNames(twenty);
  ASSERT_EQ(names.size(), 16u);
  EXPECT_EQ(names.front(), "Name 1");
  EXPECT_EQ(names.back(), "Name 16");

  // Initials come from the first two words, so three words give "JP" and not "JS", and one word
  // gives one letter. Repeated and leading spaces don't count as words, upper-casing covers
  // accented letters, and an empty name gives an empty text.
  const std::vector<std::pair<QString, QString>> initials = {{"Ann Actor", "AA"},
                                                             {"Cher", "C"},
                                                             {"  jean   paul  sartre ", "JP"},
                                                             {QString::fromUtf8("émile zola"), "ÉZ"},
                                                             {"", ""}};
  for (const auto& [name, expected] : initials) {
    EXPECT_EQ(GalleryDetailState::initials(name), QString(expected)) << name.toStdString();
  }
}

TEST(GalleryDetailRules, EpisodeDetailsByStreamIdElseBySeasonAndNumber) {
  // A missing season counts as season 1, as in "s1:3", but without an episode number there is no
  // key at all, since nothing would tell the episodes apart.
  EXPECT_EQ(galleryEpisodeKey(2, 5), "s2:5");
  EXPECT_EQ(galleryEpisodeKey(std::nullopt, 3), "s1:3");
  EXPECT_EQ(galleryEpisodeKey(2, std::nullopt), std::nullopt);

  const Fixture f = fixtureOf("http://panel.test:8080");
  SeriesDetail detail;
  const auto titled = [](std::string title) {
    EpisodeInfo info;
    info.title = std::move(title);
    return info;
  };
  // Stream id 900 belongs to S01E01, which therefore matches two entries and shows which one has
  // priority. S02E02 has id 903 and can be found by its numbers alone; S03E01 has id 904 and
  // matches nothing.
  detail.episodes["900"] = titled("By id");
  detail.episodes["s1:1"] = titled("Numbers of the first");
  detail.episodes["s2:2"] = titled("By numbers");
  const auto shown = f.saga->episodes();
  // Returns a pointer into `detail`, or null both when the episode isn't in the list and when it
  // has no details. The cast on the last line gives both returns one type, which the lambda's
  // deduced return type requires.
  const auto find = [&](int season, int episode) {
    for (const Episode& e : shown) {
      if (e.season == season && e.episode == episode) return galleryEpisodeInfo(detail, e);
    }
    return static_cast<const EpisodeInfo*>(nullptr);
  };
  // Keeps two outcomes apart in the failure text: details that exist without a title, and no
  // details at all.
  const auto titleOf = [&](int season, int episode) {
    const EpisodeInfo* info = find(season, episode);
    return info != nullptr ? info->title.value_or("(untitled)") : std::string("(none)");
  };
  EXPECT_EQ(titleOf(1, 1), "By id");  // the stream id comes first
  EXPECT_EQ(titleOf(2, 2), "By numbers");
  EXPECT_EQ(titleOf(3, 1), "(none)");
}

TEST(GalleryChromeRules, HeaderByWidthAndBackAndReloadStates) {
  // A 700 px window is narrow: no title, no dot, the logo alone, 48 px.
  EXPECT_EQ(
      galleryHeaderLayout(!galleryWide(700), false),
      (GalleryHeaderLayout{
          .height = 48, .logoSize = 30, .displayName = false, .dot = false, .title = false, .compactPicker = true}));
  // The first argument means "narrow", hence the negation of galleryWide, and the second says
  // whether a page is open. At 1280 px with no page open everything is shown and the picker is
  // full size.
  EXPECT_EQ(
      galleryHeaderLayout(!galleryWide(1280), false),
      (GalleryHeaderLayout{
          .height = 52, .logoSize = 36, .displayName = true, .dot = true, .title = true, .compactPicker = false}));
  // A page open: the back button takes the logo's place and the dot goes.
  const GalleryHeaderLayout back = galleryHeaderLayout(false, true);
  // The layout here is a wide one, so the missing name and dot are due to the open page and not to
  // lack of room; the title stays.
  EXPECT_FALSE(back.dot);
  EXPECT_FALSE(back.displayName);
  EXPECT_TRUE(back.title);

  // The button is enabled when the first argument is true and the second is false. The second
  // alone makes it busy, and a busy button can't be pressed again.
  EXPECT_EQ(galleryReloadState(false, false), (GalleryReloadState{.busy = false, .enabled = false}));
  EXPECT_EQ(galleryReloadState(true, true), (GalleryReloadState{.busy = true, .enabled = false}));
  EXPECT_EQ(galleryReloadState(true, false), (GalleryReloadState{.busy = false, .enabled = true}));
}

// ---------------------------------------------------------------------------
// The page against loopback stand-ins

// A panel answering the series list and one series' episodes, and an
// encyclopedia answering page summaries; each answer can be changed.
class GalleryDetailPage : public test::QtEventLoopTest {
 protected:
  // The order matters: each server gets its routes and is started before its address is read, and
  // the channel list is built from the panel's address, so it has to come after that. Pages are
  // built later, by the tests, from the objects made here.
  void SetUp() override {
    // The handler looks at `seriesList` and `seriesInfo` when a request comes in, so a test can
    // change an answer after SetUp and still have it served.
    panel.route("/player_api.php", test::Route::dynamic([this](const test::RecordedRequest& r) {
                  // If the target has no '?', find returns npos and adding 1 wraps to 0. The whole
                  // target is then parsed as a query, no action is found, and the request ends in
                  // the 404 below.
                  const QUrlQuery query(QString::fromStdString(r.target.substr(r.target.find('?') + 1)));
                  const QString action = query.queryItemValue(QStringLiteral("action"));
                  if (action == QLatin1String("get_series")) return test::Route::text(200, seriesList);
                  if (action == QLatin1String("get_series_info")) {
                    // Counted on arrival, before the answer goes out, so a test can see that a
                    // request was made while its answer is still delayed or stalled.
                    ++seriesInfoRequests;
                    test::Route route = seriesInfo;
                    return route;
                  }
                  return test::Route::text(404, "");
                }));
    panel.start();
    test::Route summaries = test::Route::dynamic([](const test::RecordedRequest& r) {
                 // The end of the path picks the outcome: Ann gets a photo, Bob a server error,
                 // and any other person an answer that stalls until the client gives up.
                 if (r.path.ends_with("Ann_Actor")) {
                   return test::Route::text(200, R"({"type":"standard","description":"American actress",)"
                                                 R"("thumbnail":{"source":"https://photos.test/ann.jpg"}})");
                 }
                 if (r.path.ends_with("Bob_Bee")) return test::Route::text(500, "");
                 test::Route stall = test::Route::text(200, R"({"type":"standard"})");
                 stall.stallAfter = 0;
                 return stall;
               });
    // The person's name follows the registered path, so the route has to match by its beginning;
    // an exact match would miss every request.
    summaries.prefix = true;
    wiki.route("/api/rest_v1/page/summary/", summaries);
    wiki.start();
    base = panel.url("");
    // The list builder appends paths that start with a slash, so a trailing one here would give
    // "//series/..." in the addresses.
    if (base.ends_with('/')) base.pop_back();
    f = fixtureOf(base);
    mediaInfo = std::make_unique<MediaInfoControllerObject>(std::make_shared<HttpMediaInfoLoader>(),
                                                            std::make_shared<NoMediaInfoCache>());
    // The time-out is short so that a stalled answer is over within the 2 s that the failure test
    // waits. Raising it means raising that wait too.
    loader = std::make_shared<SeriesDetailLoader>(SeriesDetailLoader::Options{.timeout = 1500ms});
    PersonPhotos::Options o;
    o.encyclopediaBaseUrl = wiki.url("");
    if (o.encyclopediaBaseUrl.ends_with('/')) o.encyclopediaBaseUrl.pop_back();
    o.timeout = 1500ms;
    photos = std::make_shared<PersonPhotos>(o);
  }

  // Builds a page without starting it; the caller decides when start() runs. The loader and photo
  // source are copied into the hooks at this moment, so a test that swaps one must do so before
  // calling this. The controller goes in as a raw pointer and the lambdas capture the fixture, so
  // the page must be gone before the fixture is.
  std::unique_ptr<GalleryDetailState> page(const Series* series) {
    GalleryItem item;
    item.title = "Saga";
    item.series = series;
    GalleryDetailHooks hooks;
    hooks.mediaInfo = mediaInfo.get();
    hooks.seriesDetails = loader;
    hooks.photos = photos;
    // Reads the fixture's map at each call, so progress set after the page was built is seen as
    // well.
    hooks.progressOf = [this](const Channel& c) -> std::optional<WatchProgress> {
      auto it = progress.find(&c);
      return it == progress.end() ? std::nullopt : std::optional<WatchProgress>(it->second);
    };
    // Playing is recorded, not performed, which lets tests check exactly which channel was chosen
    // and in what order.
    hooks.play = [this](const Channel& c) { played.push_back(&c); };
    return std::make_unique<GalleryDetailState>(item, std::move(hooks));
  }

  // The two ways of matching are both exercised: "900" and "902" are stream ids from the list,
  // while "x" matches no channel and leaves season 1, episode 2 to be found by its numbers. Season
  // 3 is left out on purpose for the fallback to the channel name.
  static test::Route episodesAnswer() {
    return test::Route::text(200, R"({"info":{"name":"Saga","cast":"Ann Actor"},"episodes":{)"
                                  R"("1":[{"id":"900","episode_num":1,"title":"Pilot","info":{"rating":8.1}},)"
                                  R"({"id":"x","episode_num":2,"title":"Second","info":{}}],)"
                                  R"("2":[{"id":"902","episode_num":1,"title":"Return","info":{}}]}})");
  }

  // Members are destroyed in reverse order, so the servers, declared first, outlive the fixture's
  // loaders and controller that talk to them.
  test::ScriptedHttpServer panel;
  test::ScriptedHttpServer wiki;
  std::string base;
  // The id "77" is what the episode request needs, and the blank part in the cast must vanish,
  // leaving three people.
  std::string seriesList =
      R"([{"name":"Saga","series_id":"77","plot":"Time.","cast":"Ann Actor, Bob Bee, , Cy Dee","rating":"7.4"}])";
  test::Route seriesInfo = episodesAnswer();
  // Atomic so that the request handler can count while the test thread reads.
  std::atomic<int> seriesInfoRequests{0};
  Fixture f;
  std::unique_ptr<MediaInfoControllerObject> mediaInfo;
  std::shared_ptr<SeriesDetailLoader> loader;
  std::shared_ptr<PersonPhotos> photos;
  std::map<const Channel*, WatchProgress> progress;
  std::vector<const Channel*> played;
};

// Returns a copy of the first entry with that name. An unknown name gives an empty map, whose
// "photo" reads as empty too, so a check for a missing photo means something only beside a check
// of the initials.
QVariantMap castEntry(const GalleryDetailState& page, const QString& name) {
  for (const QVariant& v : page.cast()) {
    if (v.toMap().value("name").toString() == name) return v.toMap();
  }
  return {};
}

TEST_F(GalleryDetailPage, SeriesDetailsArriveOnceAndEpisodeRowsReadThem) {
  auto state = page(f.saga);
  EXPECT_TRUE(state->requestedSeries() == std::nullopt);  // nothing before the first frame
  state->start();
  // Waiting for this flag covers the whole chain: the series list has to arrive first, because the
  // id for the episode request comes from it.
  ASSERT_TRUE(waitFor([&] { return state->seriesDetailLoaded(); }));
  EXPECT_EQ(state->requestedSeries(), "77");
  EXPECT_EQ(state->plot(), "Time.");
  EXPECT_DOUBLE_EQ(state->rating(), 7.4);
  // Two seasons or more: chips, no heading; season 1 selected.
  EXPECT_EQ(state->seasonChips().size(), 3);
  EXPECT_TRUE(state->episodesHeading().isEmpty());
  GalleryEpisodesModel* rows = state->episodes();
  ASSERT_EQ(rows->rowCount(), 2);
  // By stream id, then by "s1:2".
  EXPECT_EQ(rows->data(rows->index(0), GalleryEpisodesModel::SecondLineRole).toString(), "Pilot");
  EXPECT_DOUBLE_EQ(rows->data(rows->index(0), GalleryEpisodesModel::RatingRole).toDouble(), 8.1);
  EXPECT_EQ(rows->data(rows->index(1), GalleryEpisodesModel::SecondLineRole).toString(), "Second");
  EXPECT_EQ(rows->data(rows->index(1), GalleryEpisodesModel::FirstLineRole).toString(), "Episode 2");
  // The model is refilled in place: `rows` was fetched once and is read again after each change of
  // season. Row 0 is now S02E01, id 902.
  state->chooseSeason(2);
  ASSERT_EQ(rows->rowCount(), 2);
  EXPECT_EQ(rows->data(rows->index(0), GalleryEpisodesModel::SecondLineRole).toString(), "Return");
  // No answer for season 3's episodes: the channel name stands in.
  state->chooseSeason(3);
  EXPECT_EQ(rows->data(rows->index(0), GalleryEpisodesModel::SecondLineRole).toString(), "Saga S03E01");

  // Every later change of the details leaves the one request; another page
  // of the same series shares the loader's result.
  Q_EMIT mediaInfo->changed();
  // This page gets the same loader through the fixture. Its details must therefore come from the
  // earlier result, and the counter checked at the end stays at 1.
  auto again = page(f.saga);
  again->start();
  ASSERT_TRUE(waitFor([&] { return again->seriesDetailLoaded(); }));
  EXPECT_EQ(seriesInfoRequests.load(), 1);
}

TEST_F(GalleryDetailPage, WithoutASeriesIdNothingIsAskedAndRowsKeepTheirNumbers) {
  // Changed before the page starts, so the list answer it receives has a plot but no id to ask for
  // episodes with.
  seriesList = R"([{"name":"Saga","plot":"No id here."}])";
  auto state = page(f.saga);
  state->start();
  // The plot proves that the list answer has been handled. From here on a request for episodes
  // would already be due, which gives the pause below its meaning: it leaves such a request time
  // to reach the panel and be counted.
  ASSERT_TRUE(waitFor([&] { return state->plot() == "No id here."; }));
  QCoreApplication::processEvents();
  std::this_thread::sleep_for(100ms);
  QCoreApplication::processEvents();
  EXPECT_EQ(seriesInfoRequests.load(), 0);
  EXPECT_FALSE(state->requestedSeries().has_value());
  GalleryEpisodesModel* rows = state->episodes();
  EXPECT_EQ(rows->data(rows->index(0), GalleryEpisodesModel::NumberRole).toInt(), 1);
  EXPECT_TRUE(rows->data(rows->index(0), GalleryEpisodesModel::ImageRole).toString().isEmpty());
}

TEST_F(GalleryDetailPage, AFailingOrStalledPanelAndEncyclopediaLeaveNumbersAndInitials) {
  // Runs the page twice, once against an answer that fails at once and once against one that
  // hangs, and expects the same result from both.
  for (const bool stall : {false, true}) {
    SCOPED_TRACE(stall ? "stalled episodes" : "episodes answer 500");
    seriesInfo = test::Route::text(500, "");
    if (stall) {
      // The body is cut-off JSON, so it could not be read as details even if all of it arrived.
      seriesInfo = test::Route::text(200, "{\"info\":");
      seriesInfo.stallAfter = 3;
    }
    // A new loader for each round keeps the second from depending on what the first one left
    // behind. It has to be set before page(), which copies it.
    loader = std::make_shared<SeriesDetailLoader>(SeriesDetailLoader::Options{.timeout = 1500ms});
    auto state = page(f.saga);
    state->start();
    ASSERT_TRUE(waitFor([&] { return state->requestedSeries().has_value(); }));
    // The cast: a photo for Ann; Bob's 500 and Cy's stall keep initials.
    ASSERT_TRUE(waitFor([&] { return !castEntry(*state, "Ann Actor").value("photo").toString().isEmpty(); }));
    EXPECT_EQ(castEntry(*state, "Ann Actor").value("photo").toString(), "https://photos.test/ann.jpg");
    EXPECT_EQ(state->castNames(), (std::vector<std::string>{"Ann Actor", "Bob Bee", "Cy Dee"}));
    // Past every time-out: nothing loads any more, nothing changed.
    const auto until = std::chrono::steady_clock::now() + 2s;
    // Two seconds outlast the 1500 ms time-outs. Events are processed in small steps because
    // replies and timers are handled on this thread's event loop; one long sleep would hold them
    // back and the page would still be loading.
    while (std::chrono::steady_clock::now() < until) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(state->loading());
    // Together with the check above, this tells an ended attempt from a successful one: nothing is
    // pending, and nothing was loaded.
    EXPECT_FALSE(state->seriesDetailLoaded());
    EXPECT_EQ(castEntry(*state, "Bob Bee").value("initials").toString(), "BB");
    EXPECT_TRUE(castEntry(*state, "Bob Bee").value("photo").toString().isEmpty());
    EXPECT_EQ(castEntry(*state, "Cy Dee").value("initials").toString(), "CD");
    EXPECT_TRUE(castEntry(*state, "Cy Dee").value("photo").toString().isEmpty());
    GalleryEpisodesModel* rows = state->episodes();
    // Row 1 is S01E02. Its number and, below, its channel name come from the playlist, so they
    // need no answer from the panel.
    EXPECT_EQ(rows->data(rows->index(1), GalleryEpisodesModel::NumberRole).toInt(), 2);
    EXPECT_EQ(rows->data(rows->index(1), GalleryEpisodesModel::SecondLineRole).toString(), "Saga S01E02");
    // The play button still works from what the list itself carries.
    state->play();
    // Calling back() on an empty vector is undefined, so the test stops here if play() recorded
    // nothing.
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.back(), episodeOf(*f.saga, 1, 1));
  }
}

TEST_F(GalleryDetailPage, AnAnswerArrivingAfterThePageClosedIsDropped) {
  seriesInfo = episodesAnswer();
  // Long enough for the page to be closed between the arrival of the request and its answer.
  seriesInfo.headDelay = 600ms;
  auto state = page(f.saga);
  // A QPointer turns null when its object is destroyed, which shows that reset() really ended the
  // page and that nothing else kept it alive.
  QPointer<GalleryDetailState> watched(state.get());
  state->start();
  ASSERT_TRUE(waitFor([&] { return seriesInfoRequests.load() == 1; }));
  state.reset();  // the page closes while the answer is on its way
  EXPECT_TRUE(watched.isNull());
  const auto until = std::chrono::steady_clock::now() + 1s;
  // One second runs past the 600 ms delay, so an answer still aimed at the destroyed page would be
  // delivered inside this loop.
  while (std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(20ms);
  }
  // The cancelled load was not kept: the next page asks again and gets it.
  seriesInfo.headDelay = 0ms;
  auto next = page(f.saga);
  next->start();
  ASSERT_TRUE(waitFor([&] { return next->seriesDetailLoaded(); }));
  // Exactly two: one request from the closed page and one from the next. A count of 1 would mean
  // the dropped load had been reused.
  EXPECT_EQ(seriesInfoRequests.load(), 2);
}

TEST_F(GalleryDetailPage, ContinueStartsTheResumableEpisodeAndTheFavouriteFollows) {
  // The resumable episode lies in season 2 while the page opens on season 1, so the play button
  // has to look beyond the season being shown.
  progress[episodeOf(*f.saga, 2, 1)] = progressAt(600s);
  bool favourite = false;
  GalleryItem item;
  item.title = "Saga";
  item.series = f.saga;
  // The watched count is taken from the item and not worked out from progress: the map holds a
  // single unfinished episode, yet the text reads "2 watched".
  item.watchedEpisodes = 2;
  GalleryDetailHooks hooks;
  hooks.progressOf = [this](const Channel& c) -> std::optional<WatchProgress> {
    auto it = progress.find(&c);
    return it == progress.end() ? std::nullopt : std::optional<WatchProgress>(it->second);
  };
  hooks.play = [this](const Channel& c) { played.push_back(&c); };
  // Both favourite hooks refer to the local flag, which is declared before the page and so
  // outlives it. The page has to ask again after a toggle to report the new value.
  hooks.isFavorite = [&] { return favourite; };
  hooks.toggleFavorite = [&] { favourite = !favourite; };
  GalleryDetailState state(item, std::move(hooks));
  EXPECT_EQ(state.selectedSeason(), 1);
  EXPECT_TRUE(state.resumable());
  EXPECT_EQ(state.playLabel(), "Continue");
  // Positions are stored in seconds and handed out in milliseconds: 600 s becomes 600000.
  EXPECT_DOUBLE_EQ(state.resumePositionMs(), 600000.0);
  EXPECT_EQ(state.watchedText(), "2 watched");
  state.play();
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0], episodeOf(*f.saga, 2, 1));
  // No details at all (no controller): the page shows what the item has.
  EXPECT_EQ(state.title(), "Saga");
  EXPECT_FALSE(state.loading());
  int favouriteSignals = 0;
  QObject::connect(&state, &GalleryDetailState::favoriteChanged, [&] { ++favouriteSignals; });
  state.toggleFavorite();
  EXPECT_EQ(favouriteSignals, 1);
  EXPECT_TRUE(state.favorite());
  // The argument is a zero-based row of the season being shown. With season 1 selected, row 1 is
  // S01E02, regardless of the resumable episode in season 2.
  state.playEpisode(1);
  EXPECT_EQ(played.back(), episodeOf(*f.saga, 1, 2));

  // One season: the episode-count heading and no chips.
  GalleryItem solo;
  solo.title = "Solo";
  solo.series = f.solo;
  // With no hooks at all there is no progress to read, so the button says "Play" and nothing
  // resumes.
  GalleryDetailState one(solo, {});
  EXPECT_EQ(one.episodesHeading(), "2 episodes");
  EXPECT_TRUE(one.seasonChips().isEmpty());
  EXPECT_EQ(one.countLine(), "1 season · 2 episodes");
  EXPECT_EQ(one.playLabel(), "Play");
  EXPECT_FALSE(one.resumable());

  // Download buttons: a series page has none of its own, its episode rows
  // carry each episode; a film page carries the film with its group.
  EXPECT_TRUE(state.downloadItem().isEmpty());
  const QModelIndex firstRow = state.episodes()->index(0);
  const QVariantMap episodeItem = state.episodes()->data(firstRow, GalleryEpisodesModel::DownloadItemRole).toMap();
  EXPECT_EQ(episodeItem.value("url").toString(),
            state.episodes()->data(firstRow, GalleryEpisodesModel::UrlRole).toString());
  EXPECT_FALSE(episodeItem.value("name").toString().isEmpty());
  GalleryItem filmItem;
  filmItem.title = std::string(f.film->name());
  filmItem.channel = f.film;
  GalleryDetailState film(filmItem, {});
  EXPECT_EQ(film.downloadItem().value("url").toString(), QString::fromUtf8(f.film->url()));
  EXPECT_EQ(film.downloadItem().value("name").toString(), QString::fromUtf8(f.film->name()));
  // The presence of the key is checked, not its value.
  EXPECT_TRUE(film.downloadItem().contains("group"));
}

// The page's items over the real QML module, by objectName or, for an
// episode row's line, by its text.

QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// Where a Text's line is drawn, across: its box narrowed to the text's own
// width on the side its alignment puts it.
QRectF inkOf(QQuickItem* text) {
  const QRectF box = sceneRect(text);
  // The text's natural width can exceed its box, so it is capped there; otherwise the computed
  // edge would fall outside the box.
  const double used = std::min(box.width(), text->property("contentWidth").toDouble());
  const int align = text->property("effectiveHorizontalAlignment").toInt();
  // For a box from 100 to 300 and a text 80 wide, the line starts at 220 when aligned right, at
  // 160 when centred and at 100 otherwise. The effective alignment is used because it already
  // includes any mirroring, unlike the one set in QML.
  const double left = align == Qt::AlignRight     ? box.right() - used
                      : align == Qt::AlignHCenter ? box.left() + (box.width() - used) / 2
                                                  : box.left();
  return QRectF(left, box.top(), used, box.height());
}

TEST_F(GalleryDetailPage, TheWholePageMirrorsInArabicWithLatinTextsOnTheReadingSide) {
  // A season-2 episode half watched: the resume bar and "Continue" show.
  progress[episodeOf(*f.saga, 2, 1)] = progressAt(600s);
  // The store is declared before the L10n object that refers to it, so it is destroyed after it.
  MemoryStore store;
  L10n l10n(store);
  L10n::setInstance(&l10n);
  QQmlEngine engine;
  // Lets the engine find the Tavero module among the compiled-in resources when the inline
  // document imports it.
  engine.addImportPath(QStringLiteral("qrc:/"));
  NetImageProvider::installOn(&engine);
  QQmlComponent component(&engine);
  // Mirroring is switched on at the window and inherited by its children, so the page is tested
  // under a direction it receives from outside. The binding follows the chosen language.
  component.setData(
      "import QtQuick\nimport QtQuick.Window\nimport Tavero\n"
      "Window {\n"
      "  id: root\n"
      "  property GalleryDetailState page: null\n"
      "  color: AppTheme.window\n"
      "  LayoutMirroring.enabled: L10n.rightToLeft\n"
      "  LayoutMirroring.childrenInherit: true\n"
      "  GalleryDetail { anchors.fill: parent; page: root.page }\n"
      "}\n",
      QUrl(QStringLiteral("qrc:/tavero-test/GalleryDetailWindow.qml")));
  struct Case {
    const char* language;
    int width;
    bool mirrored;
  };
  // Each width is run in both directions, so a left-to-right result stands beside every mirrored
  // one. 1280 and 480 fall on either side of the 640 px step used for the gap below.
  const Case cases[] = {{"en", 1280, false}, {"ar", 1280, true}, {"en", 480, false}, {"ar", 480, true}};
  // The pages outlive their windows, which go with the events still queued.
  std::vector<std::unique_ptr<GalleryDetailState>> pages;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.width));
    // The language is set before the window is created, so the page is built in its direction from
    // the start.
    l10n.choose(QString::fromUtf8(c.language));
    ASSERT_EQ(l10n.rightToLeft(), c.mirrored);
    GalleryDetailState* state = pages.emplace_back(page(f.saga)).get();
    // The page is passed as an initial property, so it is in place while the document's bindings
    // are first evaluated. The test doesn't call start() itself; the waits below succeed only if
    // the QML page does.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("page"), QVariant::fromValue(state)}})));
    ASSERT_NE(window, nullptr) << component.errorString().toStdString();
    window->resize(c.width, 900);
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
    // The details (plot) and the episode titles arrive from the panel.
    auto named = [&](const char* name) {
      return test::findItemIf(window->contentItem(),
                              [&](QQuickItem* i) { return i->objectName() == QLatin1String(name); });
    };
    // A shown text, read without the direction marks around outside texts.
    auto showing = [&](const QString& text) {
      // Items without a text property give an empty string and drop out. Hidden items are skipped
      // so that a text that exists but isn't shown does not count.
      return test::findItemIf(window->contentItem(), [&](QQuickItem* i) {
        QString shown = i->property("text").toString();
        shown.remove(QRegularExpression(QStringLiteral("[\\x{200E}\\x{200F}\\x{2066}-\\x{2069}]")));
        return i->isVisible() && shown == text;
      });
    };
    const QString episodeLine = c.mirrored ? QStringLiteral("الحلقة 1") : QStringLiteral("Episode 1");
    // The three texts depend on different things: the plot on the series list, "Pilot" on the
    // episode answer and the number line on the chosen language. The lookup is repeated on each
    // try because rows can appear late.
    ASSERT_TRUE(waitFor([&] {
      return showing(QStringLiteral("Time.")) != nullptr && showing(QStringLiteral("Pilot")) != nullptr &&
             showing(episodeLine) != nullptr;
    }));
    // Leaves the layout time to settle after the texts arrive, since the positions are measured
    // once from here on.
    test::spin(100);
    QQuickItem* title = named("detail-title");
    QQuickItem* plot = named("detail-plot");
    QQuickItem* play = named("detail-play");
    QQuickItem* resume = named("detail-resume");
    QQuickItem* poster = named("detail-poster");
    QQuickItem* episodeTitle = showing(QStringLiteral("Pilot"));
    QQuickItem* episodeNumber = showing(episodeLine);
    ASSERT_TRUE(title && plot && play && resume && poster && episodeTitle && episodeNumber);
    ASSERT_TRUE(play->isVisible() && resume->isVisible());

    // Every block and every line, the Latin title, plot and episode title
    // included, starts at the reading side: the right in Arabic.
    const double gap = c.width >= 640 ? 24 : 14;
    const QRectF picture = sceneRect(poster);
    const QRectF button = sceneRect(play);
    const QRectF bar = sceneRect(resume);
    // The plot's parent is the column that the lines, button and bar are measured against; its
    // edges serve as the reference, so no column width is written down.
    const QRectF block =
        plot->parentItem()->mapRectToScene(QRectF(0, 0, plot->parentItem()->width(), plot->parentItem()->height()));
    if (c.mirrored) {
      // The poster keeps 20 px from the reading side: in Arabic its right edge is at 1260 in the
      // wide window and at 460 in the narrow one. The tolerance of 1 allows for rounding.
      EXPECT_NEAR(picture.right(), c.width - 20, 1);
      EXPECT_NEAR(inkOf(title).right(), picture.left() - gap, 1);
      EXPECT_NEAR(inkOf(plot).right(), block.right(), 1);
      EXPECT_NEAR(button.right(), block.right(), 1);
      EXPECT_NEAR(bar.right(), block.right(), 1);
      // The Latin episode title is compared with the Arabic number line next to it, so both must
      // end at the same edge although their scripts run in opposite directions.
      EXPECT_NEAR(inkOf(episodeTitle).right(), inkOf(episodeNumber).right(), 1);
    } else {
      EXPECT_NEAR(picture.left(), 20, 1);
      EXPECT_NEAR(inkOf(title).left(), picture.right() + gap, 1);
      EXPECT_NEAR(inkOf(plot).left(), block.left(), 1);
      EXPECT_NEAR(button.left(), block.left(), 1);
      EXPECT_NEAR(bar.left(), block.left(), 1);
      EXPECT_NEAR(inkOf(episodeTitle).left(), inkOf(episodeNumber).left(), 1);
    }
    // Guards the edge checks above. If the block were about as wide as the button, its left and
    // right edges would both match and a button on the wrong side would pass.
    EXPECT_GT(block.width(), button.width() * 2) << "the row sits in a wider block";
    // A Latin text keeps its own left-to-right alignment inside its box,
    // so it reads as written.
    EXPECT_EQ(plot->property("effectiveHorizontalAlignment").toInt(), Qt::AlignLeft);

    // The folder has to exist first, because saving an image doesn't create it. One picture is
    // kept per language and width.
    QDir().mkpath(QStringLiteral(TAVERO_TEST_ARTIFACTS "/gallery"));
    const QImage picture2 = window->grabWindow();
    ASSERT_FALSE(picture2.isNull());
    picture2.save(QStringLiteral(TAVERO_TEST_ARTIFACTS "/gallery/detail-%1-%2.png")
                      .arg(QString::fromUtf8(c.language))
                      .arg(c.width));
    window->close();
    // Ownership leaves the unique_ptr so that the event loop deletes the window, after events
    // already queued for it.
    window.release()->deleteLater();
    test::spin(50);
  }
  // Lets the remaining deletions run while the engine, the pages and the translations they use
  // still exist.
  test::spin(100);
  l10n.choose(QStringLiteral("en"));
  // The instance is a local of this test, so the global pointer to it must be cleared before it
  // goes out of scope.
  L10n::setInstance(nullptr);
}

// ---------------------------------------------------------------------------
// Home notices

class HomeNotices : public test::HomeStateHarness {};

TEST_F(HomeNotices, PanelOffersComeOncePerSourceCompleteListFirst) {
  // Registered before startHome, which is the call that loads the source under this id.
  sourceUrls["AAAA"] = "http://panel.test:8080/get.php?username=user&password=pass";
  startHome("#EXTM3U\n#EXTINF:-1,One\nhttp://h.test/live/u/p/1.ts\n", {{"AAAA", "Basic"}});
  ASSERT_TRUE(waitFor([&] { return app->phase() == AppControllerObject::Phase::Loaded; }));
  std::vector<std::pair<QString, QString>> complete;
  std::vector<std::pair<QString, QString>> guide;
  QObject::connect(&state, &HomeScreenState::completeListOffered,
                   [&](const QString& id, const QString& name) { complete.emplace_back(id, name); });
  QObject::connect(&state, &HomeScreenState::panelGuideOffered,
                   [&](const QString& id, const QString& name) { guide.emplace_back(id, name); });
  // Asked twice in a row on purpose: the second call must add nothing. The list offer comes alone,
  // and the guide offer is held back while it is open.
  state.askOffersIfNeeded();
  state.askOffersIfNeeded();
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0].first, "AAAA");
  EXPECT_EQ(complete[0].second, "Basic");
  EXPECT_TRUE(guide.empty());

  // Keeping the basic list settles the first offer and opens the way for the guide offer. That one
  // becomes known later, hence the wait before asking again.
  app->keepBasicList(QStringLiteral("AAAA"));
  ASSERT_TRUE(waitFor([&] { return app->panelGuideOfferId() == "AAAA"; }));
  state.askOffersIfNeeded();
  state.askOffersIfNeeded();
  // The settled list offer must not return: its count stays at 1 while the guide offer, again
  // asked for twice, is made once.
  EXPECT_EQ(complete.size(), 1u);
  ASSERT_EQ(guide.size(), 1u);
  EXPECT_EQ(guide[0].first, "AAAA");
}

TEST_F(HomeNotices, TheLockAsksForThePinOnlyWhileLocked) {
  startHome("#EXTM3U\n#EXTINF:-1,One\nhttp://h.test/live/u/p/1.ts\n");
  std::vector<QString> asked;
  QObject::connect(&state, &HomeScreenState::lockPinRequested, [&](const QString& m) { asked.push_back(m); });
  // No PIN: nothing to ask, nothing changes.
  state.toggleParentalLock();
  // Both the signal and the state are checked, since a toggle without a PIN could go wrong in
  // either way.
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(parental->locked());

  bool enabled = false;
  parental->enable(QStringLiteral("2580"), [&] { enabled = true; });
  // Enabling finishes through a callback, so both the callback and the state are awaited. Setting
  // a PIN also locks at once.
  ASSERT_TRUE(waitFor([&] { return enabled && parental->locked(); }));
  state.toggleParentalLock();
  // Toggling while locked sends the request for the PIN with the translated message and leaves the
  // lock closed; the toggle alone doesn't open it.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].toStdString(), std::string(currentL10n().parentalPinForAdultContent()));
  EXPECT_TRUE(parental->locked());

  bool unlocked = false;
  // The flag takes the result of the check, so a rejected PIN would leave it false and the wait
  // would fail.
  parental->unlock(QStringLiteral("2580"), [&](const PinCheck& check) { unlocked = check.ok; });
  ASSERT_TRUE(waitFor([&] { return unlocked && !parental->locked(); }));
  state.toggleParentalLock();
  EXPECT_EQ(asked.size(), 1u);  // locks at once, no PIN
  EXPECT_TRUE(parental->locked());
}

}  // namespace
}  // namespace tavero

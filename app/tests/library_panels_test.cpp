// The library panels of the home: the texts and decisions of their rows and
// cards (time left, history progress, watched badges, series subtitles, the
// season a series opens on and the episodes it lists), and the panels' data
// from the home state against a real application controller, library and
// player controller (scripted engine): continue-watching cards and when the
// row is offered, history rows, watched counts and the episode list.

#include <gtest/gtest.h>

#include <array>

#include <QQmlComponent>
#include <QQmlEngine>

#include "home_state_harness.h"
#include "l10n/locale_resolution.h"
#include "l10n/localization_lookup.h"
#include "m3u/m3u_parser.h"
#include "models/content_keys.h"
#include "models/playlist_snapshot.h"
#include "screens/home_screen_state.h"
#include "store/store_keys.h"
#include "support/fake_playback_engine.h"
#include "support/fake_playlist.h"
#include "support/manual_scheduler.h"
#include "support/qt_wait.h"
#include "support/temp_dir.h"
#include "util/json.h"
#include "widgets/continue_row_model.h"
#include "widgets/library_panels.h"
#include "widgets/library_rows_model.h"

namespace tavero {
namespace {

using test::waitFor;

using namespace std::chrono_literals;
using std::chrono::microseconds;

// Builds a progress record by hand, so the text functions can be tested without a library or a
// store.
WatchProgress at(microseconds position, microseconds duration, bool completed = false) {
  WatchProgress p;
  p.position = position;
  p.duration = duration;
  p.completed = completed;
  return p;
}

class LibraryTexts : public ::testing::Test {
 protected:
  void SetUp() override { setCurrentLocale(AppLanguage::en); }
  AppLocalizations l10n = currentL10n();
};

// The time left is rounded up to minutes and split into hours from 60 minutes on, with 1 minute as
// the least. At 30 s into an hour, 3570 s remain: 59.5 minutes, rounded up to 60, which reads "1 h
// left" because a minutes part of zero is dropped. At the end or past it the label stays at 1
// minute instead of reaching zero or going negative.
TEST_F(LibraryTexts, RemainingTimeIsRoundedUpToWholeMinutes) {
  struct Row {
    microseconds position, duration;
    std::string expected;
  };
  const std::vector<Row> rows{
      {microseconds(3570s), microseconds(3600s), "1 min left"},   // 30 s left
      {microseconds(3539s), microseconds(3600s), "2 min left"},   // 61 s left
      {microseconds(30s), microseconds(3600s), "1 h left"},       // 59 min 30 s: 60 minutes
      {microseconds(0s), microseconds(3601s), "1 h 1 min left"},  // 60 min 1 s
      {microseconds(0s), microseconds(7200s), "2 h left"},
      {microseconds(600s), microseconds(1800s), "20 min left"},
      {microseconds(3600s), microseconds(3600s), "1 min left"},  // nothing left
      {microseconds(4000s), microseconds(3600s), "1 min left"},  // past the end
      // Whole seconds of each count: 0.9 s less does not add a minute.
      {microseconds(3540s) + 900ms, microseconds(3600s), "1 min left"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.position.count()) + "/" + std::to_string(row.duration.count()));
    EXPECT_EQ(remainingLabel(at(row.position, row.duration), l10n), row.expected);
  }
  setCurrentLocale(AppLanguage::de);
  EXPECT_NE(remainingLabel(at(0s, microseconds(7200s)), currentL10n()), "2 h left") << "the texts follow the language";
  // The locale is shared by later tests, and the fixture's l10n member is filled at construction,
  // which gtest does before SetUp. Leaving German set here would reach the next fixture's texts.
  setCurrentLocale(AppLanguage::en);
}

// The three functions must agree on one threshold: at 14 s nothing shows, at 15 s the text, the
// badge and the strip appear together. The completed flag wins over the position, so 5 s with the
// flag set still reads "Watched" and has no strip. Hours are written only when needed: 3725 s is
// 3600 + 120 + 5, hence 1:02:05, while 15 s is 0:15.
TEST_F(LibraryTexts, ProgressShowsFromFifteenSecondsUntilCompleted) {
  struct Row {
    std::optional<WatchProgress> progress;
    std::optional<std::string> historyText;
    WatchedBadgeKind badge;
    bool strip;
  };
  const auto hour = microseconds(3600s);
  const std::vector<Row> rows{
      {std::nullopt, std::nullopt, WatchedBadgeKind::none, false},
      {at(10s, hour), std::nullopt, WatchedBadgeKind::none, false},
      {at(14s, hour), std::nullopt, WatchedBadgeKind::none, false},
      {at(15s, hour), "Stopped at 0:15", WatchedBadgeKind::inProgress, true},
      {at(20s, hour), "Stopped at 0:20", WatchedBadgeKind::inProgress, true},
      {at(microseconds(3725s), microseconds(7200s)), "Stopped at 1:02:05", WatchedBadgeKind::inProgress, true},
      {at(hour, hour, true), "Watched", WatchedBadgeKind::watched, false},
      {at(5s, hour, true), "Watched", WatchedBadgeKind::watched, false},  // completed whatever the position
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.progress ? std::to_string(row.progress->position.count()) : "none");
    EXPECT_EQ(historyProgressText(row.progress, l10n), row.historyText);
    EXPECT_EQ(watchedBadgeOf(row.progress), row.badge);
    EXPECT_EQ(progressStripOf(row.progress).has_value(), row.strip);
  }
  EXPECT_DOUBLE_EQ(*progressStripOf(at(900s, hour)), 0.25);
  // The subtitle joins the kind, the time and the progress text; without a progress text its
  // separator goes too. An entry of the series kind is named "Episode", since what was watched is
  // one episode and not the show.
  EXPECT_EQ(historySubtitle(ContentKind::movie, "Today, 18:05", std::string("Watched"), l10n),
            "Movie · Today, 18:05 · Watched");
  EXPECT_EQ(historySubtitle(ContentKind::live, "Yesterday, 23:30", std::nullopt, l10n), "Channel · Yesterday, 23:30");
  EXPECT_EQ(historySubtitle(ContentKind::series, "Mar 3, 09:00", std::nullopt, l10n), "Episode · Mar 3, 09:00");
}

// Being in another window beats everything else, even the "next" mark. Otherwise the label is the
// episode position or the detail, with "next" joined to it, or standing alone when there is
// nothing to join. With none of these there is no label at all, which differs from an empty one.
TEST_F(LibraryTexts, ContinueCardLabels) {
  struct Row {
    std::optional<EpisodePosition> position;
    std::optional<std::string> detail;
    bool next;
    bool elsewhere;
    std::optional<std::string> expected;
  };
  const std::vector<Row> rows{
      {std::nullopt, "Action", false, false, "Action"},
      {std::nullopt, std::nullopt, false, false, std::nullopt},
      {EpisodePosition{std::nullopt, 4}, std::nullopt, false, false, "Episode 4"},
      {EpisodePosition{2, 5}, std::nullopt, false, false, "Season 2 · Episode 5"},
      {EpisodePosition{2, 6}, std::nullopt, true, false, "Season 2 · Episode 6 · next"},
      {std::nullopt, std::nullopt, true, false, "next"},
      {EpisodePosition{2, 6}, std::nullopt, true, true, "In another window"},
      {std::nullopt, "Action", false, true, "In another window"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected.value_or("none"));
    ContinueItem item{Channel("x", "http://h.test/movie/u/p/1.mp4"),
                      "Title",
                      row.detail,
                      row.position,
                      std::nullopt,
                      std::nullopt,
                      row.next};
    EXPECT_EQ(continueCardLabel(item, row.elsewhere, l10n), row.expected);
  }
}

// Hand-made series: "Show" with seasons 2 and 1 (listed out of order, plus
// an episode without numbers), and "Mini" whose episodes have no seasons.
class SeriesFixture : public LibraryTexts {
 protected:
  // Members are initialised in the order they are declared, and that order must stay: the episodes
  // take the addresses of these channels, and the series are built from the episode vectors.
  std::array<Channel, 7> channels{Channel("Show S02E01", "http://h.test/series/u/p/21.mp4"),
                                  Channel("Show S01E01", "http://h.test/series/u/p/11.mp4"),
                                  Channel("Show S01E02", "http://h.test/series/u/p/12.mp4"),
                                  Channel("Show extra", "http://h.test/series/u/p/99.mp4"),
                                  Channel("Show S02E02", "http://h.test/series/u/p/22.mp4"),
                                  Channel("Mini E1", "http://h.test/series/u/p/31.mp4"),
                                  Channel("Mini E2", "http://h.test/series/u/p/32.mp4")};
  // Each entry is the channel, its season and its episode number. Season 2 comes first on purpose,
  // so taking the season of the first episode would not pass for taking the lowest one.
  std::vector<Episode> showEpisodes{{&channels[0], 2, 1},
                                    {&channels[1], 1, 1},
                                    {&channels[2], 1, 2},
                                    {&channels[3], std::nullopt, std::nullopt},
                                    {&channels[4], 2, 2}};
  std::vector<Episode> miniEpisodes{{&channels[5], std::nullopt, 1}, {&channels[6], std::nullopt, 2}};
  Series show{"Show", showEpisodes, {}, std::nullopt};
  Series mini{"Mini", miniEpisodes, {}, std::nullopt};
  // The two episodes from index 1 on, S01E01 and S01E02: a series with exactly one season, for the
  // singular text.
  Series single{"Single", std::span<const Episode>(showEpisodes).subspan(1, 2), {}, std::nullopt};
};

// Flattens episodes to their URLs in the order given, so that a failed comparison prints something
// readable. Each episode must have a channel, as it is dereferenced unchecked.
std::vector<std::string> urlsOf(const std::vector<Episode>& episodes) {
  std::vector<std::string> out;
  for (const Episode& e : episodes) out.emplace_back(e.channel->url());
  return out;
}

TEST_F(SeriesFixture, OpeningASeriesPicksItsSeasonAndListsItsEpisodes) {
  struct Row {
    const Series* series;
    std::string current;
    std::optional<int> season;
    std::vector<std::string> listed;
  };
  const std::vector<Row> rows{
      // The lowest season when nothing of it plays.
      {&show, "", 1, {"http://h.test/series/u/p/11.mp4", "http://h.test/series/u/p/12.mp4"}},
      // The season of the episode playing now.
      {&show,
       "http://h.test/series/u/p/22.mp4",
       2,
       {"http://h.test/series/u/p/21.mp4", "http://h.test/series/u/p/22.mp4"}},
      // An episode without a season plays: the lowest season, and the
      // unnumbered episode is not listed.
      {&show,
       "http://h.test/series/u/p/99.mp4",
       1,
       {"http://h.test/series/u/p/11.mp4", "http://h.test/series/u/p/12.mp4"}},
      // No seasons at all: every episode, no season.
      {&mini, "", std::nullopt, {"http://h.test/series/u/p/31.mp4", "http://h.test/series/u/p/32.mp4"}},
      {&single, "", 1, {"http://h.test/series/u/p/11.mp4", "http://h.test/series/u/p/12.mp4"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.series->title()) + " " + row.current);
    // The two calls work as a pair: the season picked from the URL now playing is what filters the
    // list. For "Show" with 22.mp4 playing, the season is 2 and the list is 21.mp4 and 22.mp4;
    // with no URL it is 1, giving 11.mp4 and 12.mp4.
    const auto season = openingSeason(*row.series, row.current);
    EXPECT_EQ(season, row.season);
    EXPECT_EQ(urlsOf(episodesToList(*row.series, season)), row.listed);
  }
  EXPECT_TRUE(episodesToList(show, 7).empty()) << "a season the series lacks lists nothing";
  // No season means "list everything" only for a series without any, such as "Mini". For one that
  // has seasons it matches nothing, not even the unnumbered episode.
  EXPECT_TRUE(episodesToList(show, std::nullopt).empty());
}

// Seasons are counted once each and the episode without numbers still counts, so "Show" has 2
// seasons and 5 episodes although only 4 can be listed under a season. A count of zero watched, or
// of zero seasons, drops its part along with the separator.
TEST_F(SeriesFixture, SeriesRowSubtitleCountsSeasonsEpisodesAndWatched) {
  EXPECT_EQ(seriesSubtitle(show, 0, l10n), "2 seasons · 5 episodes");
  EXPECT_EQ(seriesSubtitle(show, 3, l10n), "2 seasons · 5 episodes · 3 watched");
  EXPECT_EQ(seriesSubtitle(single, 1, l10n), "1 season · 2 episodes · 1 watched");
  EXPECT_EQ(seriesSubtitle(mini, 0, l10n), "2 episodes") << "no season part without seasons";
}

// --- The panels' data from the home state ----------------------------------

std::string film(int id) { return "http://h.test/movie/u/p/" + std::to_string(id) + ".mkv"; }
// Ids are separate for films and episodes: film(11) is "Film B" and episode(11) is "Show S01E01".
// The URLs must match those in kList exactly, because the tests find items and progress by them.
std::string episode(int id) { return "http://h.test/series/u/p/" + std::to_string(id) + ".mp4"; }

// One live channel, three films and two series, which the tests reach through tabs 0, 1 and 2.
// "XXX" is the category that the parental lock withholds, and the other group names return as
// subtitles and card labels. "Show" lists season 2 first, so the order of its seasons has to come
// from the numbers and not from the playlist.
const char* kList =
    "#EXTM3U\n"
    "#EXTINF:-1 group-title=\"News\",News 1\nhttp://h.test/live/u/p/1.ts\n"
    "#EXTINF:-1 group-title=\"Action\",Film A\nhttp://h.test/movie/u/p/10.mkv\n"
    "#EXTINF:-1 group-title=\"Action\",Film B\nhttp://h.test/movie/u/p/11.mkv\n"
    "#EXTINF:-1 group-title=\"XXX\",Film X\nhttp://h.test/movie/u/p/12.mkv\n"
    "#EXTINF:-1 group-title=\"Drama\",Show S02E01\nhttp://h.test/series/u/p/21.mp4\n"
    "#EXTINF:-1 group-title=\"Drama\",Show S01E01\nhttp://h.test/series/u/p/11.mp4\n"
    "#EXTINF:-1 group-title=\"Drama\",Show S01E02\nhttp://h.test/series/u/p/12.mp4\n"
    "#EXTINF:-1 group-title=\"Drama\",Show S02E02\nhttp://h.test/series/u/p/22.mp4\n"
    "#EXTINF:-1 group-title=\"Drama\",Other S01E01\nhttp://h.test/series/u/p/41.mp4\n";

// Pop-out windows are other processes; this stands in for their launcher
// and only keeps the set of URLs playing in them.
class WindowsInTest final : public PopOutLauncher {
 public:
  // Publishes a changed copy of the set rather than editing it in place, so the change goes
  // through the observable. The callback runs before this returns, so a test can check the
  // detached state straight after asking for the window.
  void open(const Channel& channel, Duration, Done done) override {
    auto urls = channels.value();
    urls.insert(std::string(channel.url()));
    channels.set(std::move(urls));
    done(nullptr);
  }
  // Hands out the member itself, which lets a test play the closing of a window by setting the set
  // to empty.
  Observable<std::set<std::string>>& openChannels() override { return channels; }
  void dispose() override {}
  Observable<std::set<std::string>> channels;
};

class LibraryPanelsState : public test::HomeStateHarness {
 protected:
  void SetUp() override {
    popOut = std::make_unique<WindowsInTest>();
    startHome(kList);
  }
  // The cast is unchecked and holds only because SetUp puts a WindowsInTest in popOut; a test that
  // swaps in another launcher must not call this.
  WindowsInTest& windows() { return static_cast<WindowsInTest&>(*popOut); }

  // Progress as the player would leave it (forced write).
  void watched(const std::string& url, microseconds position, bool ended = false) {
    // Writes both halves of a viewing: the history entry, which orders the rows by the latest
    // call, and the progress of an item taken to be one hour long. A position alone leaves the
    // item in progress; passing ended completes it.
    library->core().recordWatched("AAAA", contentKeyOfUrl(url));
    library->core().recordProgress("AAAA", contentKeyOfUrl(url), microseconds(3600s), ended, true, position);
  }
  // The cards are compared by URL and in row order, so the tests that use this check the sorting
  // as well as the choice of items.
  std::vector<std::string> cards() const {
    std::vector<std::string> out;
    for (const ContinueItem& item : state.browse()->continueRow()->items()) out.emplace_back(item.channel.url());
    return out;
  }
  QVariant rowData(int row, int role) const {
    return state.browse()->rows()->data(state.browse()->rows()->index(row, 0), role);
  }
  // Finds a row in the list as it stands now, by channel name or series title, since a row may be
  // either. While a series is open the list holds its episodes, so looking for another series then
  // gives -1.
  int rowNamed(const std::string& name) const {
    for (int r = 0; r < state.browse()->list()->rowCount(); ++r) {
      const Channel* c = state.browse()->list()->channelAt(r);
      const Series* s = state.browse()->list()->seriesAt(r);
      if ((c && c->name() == name) || (s && s->title() == name)) return r;
    }
    return -1;
  }
  // Turns a view id into the index that chooseView takes. The views belong to the current tab, so
  // set the tab first and look the index up again after each change; -1 means the tab has no such
  // view.
  int viewOf(const std::string& id) const {
    for (std::size_t i = 0; i < state.browse()->views().size(); ++i) {
      if (state.browse()->views()[i].id() == id) return static_cast<int>(i);
    }
    return -1;
  }
};

// Checks two things that can differ: which cards the row holds and whether it is shown. A search
// hides the row but leaves its cards, while a low list, another view or the live tab leaves it
// with none.
TEST_F(LibraryPanelsState, ContinueRowOnlyInATallAllViewOfFilmsOrSeriesWithoutASearch) {
  watched(film(10), microseconds(600s));
  watched(episode(11), microseconds(3600s), true);  // S01E01 done: S01E02 is next
  watched(film(11), microseconds(5s));              // untouched: no card
  state.browse()->setListTall(true);
  struct Row {
    int tab;
    std::string view;
    bool tall;
    QString query;
    std::vector<std::string> cards;
    bool shown;
  };
  const std::vector<Row> rows{
      {1, "all", true, "", {film(10)}, true},
      {1, "all", false, "", {}, false},             // the list area is under 460 px
      {1, "all", true, "film", {film(10)}, false},  // a search hides the row, the cards stay
      {1, "all", true, "  ", {film(10)}, true},     // blanks are no search
      {1, "favorites", true, "", {}, false},
      {1, "history", true, "", {}, false},
      {1, "group|Action", true, "", {}, false},
      {2, "all", true, "", {episode(12)}, true},
      {0, "all", true, "", {}, false},  // the live tab
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.tab) + " " + row.view + (row.tall ? " tall " : " low ") + row.query.toStdString());
    // One state serves all the rows, so each sets everything it depends on: the tab first, because
    // the view index is looked up within it, then the view, the height and the query.
    state.browse()->setTab(row.tab);
    state.browse()->chooseView(viewOf(row.view));
    // Stops at a view that was not selected, because many rows expect no cards and would otherwise
    // pass for the wrong reason.
    ASSERT_EQ(state.browse()->viewId().toStdString(), row.view);
    state.browse()->setListTall(row.tall);
    state.browse()->list()->setQuery(row.query);
    EXPECT_EQ(cards(), row.cards);
    EXPECT_EQ(state.browse()->continueShown(), row.shown);
    // The same question asked directly for a view and a height must give as many cards as the row
    // holds. It takes no query, which is why the row with a search still expects one.
    EXPECT_EQ(state.browse()
                  ->continueFor(state.browse()->views()[static_cast<std::size_t>(viewOf(row.view))], row.tall)
                  .size(),
              row.cards.size());
  }
  // The next-episode card says so; the film card says how much is left.
  state.browse()->setListTall(true);
  state.browse()->setTab(2);
  // The reference is kept across the tab change below: the same model object refills with the
  // cards of the new tab.
  ContinueRowModel& model = *state.browse()->continueRow();
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_TRUE(model.data(model.index(0), ContinueRowModel::NextEpisodeRole).toBool());
  EXPECT_EQ(model.data(model.index(0), ContinueRowModel::LabelRole).toString(),
            QStringLiteral("Season 1 · Episode 2 · next"));
  // -1 stands for no progress strip: the card offers S01E02, which has not been started, and not
  // the finished S01E01.
  EXPECT_EQ(model.data(model.index(0), ContinueRowModel::ProgressRole).toDouble(), -1.0);
  state.browse()->setTab(1);
  ASSERT_EQ(model.rowCount(), 1);
  // 600 s of 3600 s leaves 3000 s, which is 50 minutes.
  EXPECT_EQ(model.data(model.index(0), ContinueRowModel::RemainingRole).toString(), QStringLiteral("50 min left"));
  EXPECT_DOUBLE_EQ(model.data(model.index(0), ContinueRowModel::ProgressRole).toDouble(), 600.0 / 3600.0);
  // A card plays its item (from its resume point) and is then the one selected.
  state.browse()->activateContinue(0);
  // The start of playback is checked only after the work due on the manual clock has run.
  clock.runDue();
  ASSERT_TRUE(state.playback()->hasCurrent());
  EXPECT_EQ(state.playback()->current().url.toStdString(), film(10));
  // Playback resumes 3 s before the stored position: 600 - 3 = 597.
  EXPECT_EQ(engines.last().request()->startAt, microseconds(597s));
  EXPECT_TRUE(model.data(model.index(0), ContinueRowModel::SelectedRole).toBool());
}

TEST_F(LibraryPanelsState, AdultFilmsStayOutOfTheContinueRowWhileLocked) {
  watched(film(12), microseconds(300s));
  watched(film(10), microseconds(600s));
  state.browse()->setListTall(true);
  state.browse()->setTab(1);
  // Without a lock both films are offered, the one watched last first. This also shows that the
  // later absence of film 12 comes from the lock.
  EXPECT_EQ(cards(), (std::vector<std::string>{film(10), film(12)}));
  bool enabled = false;
  parental->enable(QStringLiteral("1234"), [&] { enabled = true; });
  // Enabling the lock reports back through a callback, so the test has to wait for it before
  // reading the locked state.
  ASSERT_TRUE(waitFor([&] { return enabled; }));
  ASSERT_TRUE(parental->locked());
  // Neither the tab nor the view is touched after locking: the row has to drop the card by itself.
  EXPECT_EQ(cards(), (std::vector<std::string>{film(10)}));
}

// The films are recorded in the order A, B, X and must come back as X, B, A. Only "Film B" gets a
// strip: "Film A" is below the 15 s threshold and "Film X" is completed.
TEST_F(LibraryPanelsState, HistoryRowsNewestFirstWithKindTimeAndProgress) {
  watched(film(10), microseconds(10s));  // under 15 s: no progress text
  watched(film(11), microseconds(20s));
  watched(film(12), microseconds(3600s), true);
  state.browse()->setTab(1);
  state.browse()->chooseView(viewOf("history"));
  ASSERT_EQ(state.browse()->list()->rowCount(), 3);
  struct Row {
    std::string name;
    QString subtitleEnd;
    double progress;  // -1: no strip
  };
  const std::vector<Row> rows{
      {"Film X", "· Watched", -1}, {"Film B", "· Stopped at 0:20", 20.0 / 3600.0}, {"Film A", "", -1}};
  for (int r = 0; r < 3; ++r) {
    const Row& row = rows[static_cast<std::size_t>(r)];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(std::string(state.browse()->list()->channelAt(r)->name()), row.name);
    const QString subtitle = rowData(r, LibraryRowsModel::SubtitleRole).toString();
    EXPECT_TRUE(subtitle.startsWith(QStringLiteral("Movie · Today, "))) << subtitle.toStdString();
    if (row.subtitleEnd.isEmpty()) {
      // An empty ending stands for no progress text. A single separator, the one between kind and
      // time, proves that nothing follows the time.
      EXPECT_EQ(subtitle.count(QStringLiteral(" · ")), 1) << subtitle.toStdString();
    } else {
      EXPECT_TRUE(subtitle.endsWith(row.subtitleEnd)) << subtitle.toStdString();
    }
    EXPECT_DOUBLE_EQ(rowData(r, LibraryRowsModel::ProgressRole).toDouble(), row.progress);
    // The row carries the key under which the library stores the item, so the two must be derived
    // the same way.
    EXPECT_EQ(rowData(r, LibraryRowsModel::ItemKeyRole).toString().toStdString(),
              contentKey(*state.browse()->list()->channelAt(r)));
  }
  // A live channel's row is a channel, with no progress even if some was kept.
  library->core().recordWatched("AAAA", contentKeyOfUrl("http://h.test/live/u/p/1.ts"));
  library->core().recordProgress("AAAA", contentKeyOfUrl("http://h.test/live/u/p/1.ts"), microseconds(3600s), false,
                                 true, microseconds(100s));
  state.browse()->setTab(0);
  state.browse()->chooseView(viewOf("history"));
  ASSERT_EQ(state.browse()->list()->rowCount(), 1);
  EXPECT_TRUE(rowData(0, LibraryRowsModel::SubtitleRole).toString().startsWith(QStringLiteral("Channel · Today")));
  // The stored 100 s would give a film a "Stopped at" part; here the one separator shows that it
  // was left out.
  EXPECT_EQ(rowData(0, LibraryRowsModel::SubtitleRole).toString().count(QStringLiteral(" · ")), 1);
  EXPECT_EQ(rowData(0, LibraryRowsModel::ProgressRole).toDouble(), -1.0);

  // Removing a row takes that item (and its progress) out of the history.
  state.browse()->setTab(1);
  state.browse()->chooseView(viewOf("history"));
  state.browse()->removeHistoryRow(rowNamed("Film B"));
  EXPECT_EQ(state.browse()->list()->rowCount(), 2);
  EXPECT_EQ(rowNamed("Film B"), -1);
  // The progress has to go with the history entry, or the film would still be offered to continue.
  EXPECT_FALSE(library->core().progressOf("AAAA", contentKeyOfUrl(film(11))).has_value());
  state.browse()->removeHistoryRow(99);  // out of range: nothing
  EXPECT_EQ(state.browse()->list()->rowCount(), 2);
  // Outside a history view the call removes nothing.
  state.browse()->chooseView(viewOf("all"));
  state.browse()->removeHistoryRow(rowNamed("Film A"));
  // Four items were recorded and one was removed, so "Film X", "Film A" and the live channel
  // remain. The count spans all tabs, and it would be 2 had the call worked outside the history.
  EXPECT_EQ(library->core().history("AAAA").size(), 3u);
}

// Follows one series from its row to its episodes and back. The library state is one finished
// episode in each season and one in progress, so the watched count has to look at both seasons and
// leave the unfinished one out.
TEST_F(LibraryPanelsState, SeriesRowsCountWatchedEpisodesAndOpenOnTheirSeason) {
  watched(episode(11), microseconds(3600s), true);
  watched(episode(22), microseconds(3600s), true);
  watched(episode(12), microseconds(100s));  // in progress: not watched
  state.browse()->setTab(2);
  const int show = rowNamed("Show");
  ASSERT_GE(show, 0);
  EXPECT_EQ(rowData(show, LibraryRowsModel::SubtitleRole).toString(),
            QStringLiteral("2 seasons · 4 episodes · 2 watched"));
  // With nothing watched the last part is missing, and each count takes its own singular.
  EXPECT_EQ(rowData(rowNamed("Other"), LibraryRowsModel::SubtitleRole).toString(),
            QStringLiteral("1 season · 1 episode"));
  EXPECT_EQ(rowData(show, LibraryRowsModel::ItemKeyRole).toString().toStdString(), showKey("Show"));
  const Series* series = state.browse()->list()->seriesAt(show);
  ASSERT_NE(series, nullptr);
  EXPECT_EQ(state.browse()->watchedCount(*series), 2);

  // Opening it lists its first season in order, with numbers and badges.
  state.browse()->activateRow(show);
  EXPECT_EQ(state.browse()->openShow(), QStringLiteral("Show"));
  // In ascending order, although the playlist lists season 2 first.
  EXPECT_EQ(state.browse()->seasons(), (QVariantList{1, 2}));
  EXPECT_EQ(state.browse()->season(), 1);
  // Usable only while a series is open: it expects a channel in every row, and a series row would
  // have none to dereference.
  auto listed = [&] {
    std::vector<std::string> out;
    for (int r = 0; r < state.browse()->list()->rowCount(); ++r)
      out.emplace_back(state.browse()->list()->channelAt(r)->url());
    return out;
  };
  EXPECT_EQ(listed(), (std::vector<std::string>{episode(11), episode(12)}));
  // Inside a series the title is made from the episode number, and the name from the playlist
  // moves to the subtitle.
  EXPECT_EQ(rowData(0, LibraryRowsModel::TitleRole).toString(), QStringLiteral("Episode 1"));
  EXPECT_EQ(rowData(0, LibraryRowsModel::SubtitleRole).toString(), QStringLiteral("Show S01E01"));
  EXPECT_EQ(rowData(0, LibraryRowsModel::EpisodeNumberRole).toInt(), 1);
  EXPECT_EQ(rowData(0, LibraryRowsModel::BadgeRole).toString(), QStringLiteral("watched"));
  EXPECT_EQ(rowData(1, LibraryRowsModel::BadgeRole).toString(), QStringLiteral("in-progress"));
  // 100 s is 1:40, and the tooltip sets it against the full hour that the fixture records as the
  // duration.
  EXPECT_EQ(rowData(1, LibraryRowsModel::BadgeTextRole).toString(), QStringLiteral("1:40"));
  EXPECT_EQ(rowData(1, LibraryRowsModel::BadgeTooltipRole).toString(), QStringLiteral("1:40 of 1:00:00 watched"));

  state.browse()->chooseSeason(2);
  EXPECT_EQ(listed(), (std::vector<std::string>{episode(21), episode(22)}));
  // Playing an episode of season 2, then opening the series again, opens
  // season 2.
  state.browse()->activateRow(0);
  // The episode has to be really playing before the series is closed, because reopening takes its
  // season from what plays now.
  clock.runDue();
  state.browse()->closeShow();
  EXPECT_EQ(state.browse()->openShow(), QString());
  state.browse()->activateRow(rowNamed("Show"));
  // Season 2 and not the lowest: row 0 of season 2, S02E01, is playing, and it is also the row
  // marked as current below.
  EXPECT_EQ(state.browse()->season(), 2);
  EXPECT_TRUE(state.browse()->list()->data(state.browse()->list()->index(0), HomeListModel::CurrentRole).toBool());

  // The header star stands for the whole series.
  EXPECT_FALSE(state.browse()->openShowFavorite());
  state.browse()->toggleOpenShowFavorite();
  // The key is made from the series title, so the star does not touch the favourites of single
  // episodes.
  EXPECT_TRUE(library->core().isFavorite("AAAA", showKey("Show")));
  EXPECT_TRUE(state.browse()->openShowFavorite());
}

// The star over an open series, as a QML binding reads it: it follows the
// series opened, not only the library's changes.
TEST_F(LibraryPanelsState, TheOpenSeriesStarFollowsTheSeriesOpened) {
  // The favourite is set before the binding exists, and the library does not change during the
  // steps. Only opening or closing a series can then make the binding read the value again, which
  // is what this test is about.
  library->core().toggleFavorite("AAAA", showKey("Show"));
  state.browse()->setTab(2);
  // Declared before the component and the object so that it is destroyed after them; both need
  // their engine while they live.
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(
      "import QtQml\n"
      "QtObject { property QtObject browse; readonly property bool star: browse ? browse.openShowFavorite : false }\n",
      QUrl(QStringLiteral("qrc:/tavero-test/OpenShowStar.qml")));
  // The browse property is set as part of creation, so the binding can already read it. The caller
  // owns the created object, hence the unique_ptr.
  std::unique_ptr<QObject> star(component.createWithInitialProperties(
      {{QStringLiteral("browse"), QVariant::fromValue<QObject*>(state.browse())}}));
  ASSERT_NE(star, nullptr) << component.errorString().toStdString();
  struct Step {
    std::string series;
    bool star;
  };
  // The expected value flips at every step, so a binding stuck on an earlier value fails at the
  // next one.
  for (const Step& step : std::vector<Step>{{"Show", true}, {"Other", false}, {"Show", true}}) {
    SCOPED_TRACE(step.series);
    // Closing comes first because rowNamed finds series only in the list of series, not among the
    // episodes of an open one.
    state.browse()->closeShow();
    state.browse()->activateRow(rowNamed(step.series));
    ASSERT_EQ(state.browse()->openShow().toStdString(), step.series);
    EXPECT_EQ(state.browse()->openShowFavorite(), step.star);
    EXPECT_EQ(star->property("star").toBool(), step.star);
  }
  state.browse()->closeShow();
  EXPECT_FALSE(star->property("star").toBool());
}

// Moves the playing film to another window and checks that cards and rows show it as being
// elsewhere, that it cannot be started from here, and that all of it is undone when the window
// closes.
TEST_F(LibraryPanelsState, AnItemInAnotherWindowShowsNoProgressAndCannotBePlayedHere) {
  state.playback()->usePopOut(&windows());
  watched(film(10), microseconds(600s));
  watched(film(11), microseconds(300s));
  state.browse()->setListTall(true);
  state.browse()->setTab(1);
  ASSERT_EQ(cards(), (std::vector<std::string>{film(11), film(10)}));
  state.browse()->activateContinue(1);  // Film A
  clock.runDue();
  ASSERT_EQ(state.playback()->current().url.toStdString(), film(10));
  // Goes through WindowsInTest::open, which adds the film's URL to the set of open windows.
  state.playback()->openInWindow();
  ASSERT_TRUE(state.playback()->currentDetached());

  // Playing it made it the newest: its card comes first now.
  ContinueRowModel& row = *state.browse()->continueRow();
  ASSERT_EQ(cards(), (std::vector<std::string>{film(10), film(11)}));
  struct Card {
    int card;
    bool elsewhere;
    QString label;
    double progress;
    QString remaining;
  };
  // Only the detached film loses its progress and its time left. The other keeps them: 300 s of
  // 3600 s leaves 3300 s, which is 55 minutes.
  for (const Card& c : std::vector<Card>{{0, true, "In another window", -1.0, ""},
                                         {1, false, "Action", 300.0 / 3600.0, "55 min left"}}) {
    SCOPED_TRACE(c.card);
    const QModelIndex at = row.index(c.card);
    EXPECT_EQ(row.data(at, ContinueRowModel::InOtherWindowRole).toBool(), c.elsewhere);
    EXPECT_EQ(row.data(at, ContinueRowModel::LabelRole).toString(), c.label);
    EXPECT_DOUBLE_EQ(row.data(at, ContinueRowModel::ProgressRole).toDouble(), c.progress);
    EXPECT_EQ(row.data(at, ContinueRowModel::RemainingRole).toString(), c.remaining);
  }
  // Its card and its rows do not start it here.
  const std::size_t opened = engines.count();
  state.browse()->activateContinue(0);
  state.browse()->activateRow(rowNamed("Film A"));
  clock.runDue();
  // Every playback started here would open another engine, so an unchanged count after running the
  // due work shows that neither the card nor the row started one.
  EXPECT_EQ(engines.count(), opened);

  // The rule must hold in both views, although their subtitles are normally built differently: the
  // category in one, the kind and time in the other.
  for (const std::string view : {"all", "history"}) {
    SCOPED_TRACE(view);
    state.browse()->chooseView(viewOf(view));
    const int a = rowNamed("Film A");
    const int b = rowNamed("Film B");
    EXPECT_EQ(rowData(a, LibraryRowsModel::SubtitleRole).toString(), QStringLiteral("In another window"));
    EXPECT_EQ(rowData(a, LibraryRowsModel::ProgressRole).toDouble(), -1.0);
    EXPECT_EQ(rowData(a, LibraryRowsModel::BadgeRole).toString(), QString());
    EXPECT_EQ(rowData(b, LibraryRowsModel::BadgeRole).toString(), QStringLiteral("in-progress"));
    EXPECT_GT(rowData(b, LibraryRowsModel::ProgressRole).toDouble(), 0.0);
  }
  // The window closes: the film is back, with its progress.
  windows().channels.set({});
  // The loop above ended in the history view, whose subtitle is not the category, so the view is
  // changed before looking for "Action".
  state.browse()->chooseView(viewOf("all"));
  EXPECT_EQ(rowData(rowNamed("Film A"), LibraryRowsModel::SubtitleRole).toString(), QStringLiteral("Action"));
  EXPECT_FALSE(row.data(row.index(0), ContinueRowModel::InOtherWindowRole).toBool());
}

// Which panel shows depends on the tab, on whether the view has entries, on an open series and on
// the lock. The steps build on each other: first an empty library, then one film watched and one
// series marked as favourite.
TEST_F(LibraryPanelsState, EachViewGoesToItsPanel) {
  struct Row {
    int tab;
    std::string view;
    std::string panel;
  };
  // The panel by the name the log gives it.
  auto panel = [&] { return std::string(HomeBrowseState::panelName(state.browse()->listPanel())); };
  // The ASSERT leaves only this lambda, not the test, so after a wrong view the remaining rows of
  // that call are skipped and the test goes on.
  auto check = [&](const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::to_string(row.tab) + " " + row.view);
      state.browse()->setTab(row.tab);
      state.browse()->chooseView(viewOf(row.view));
      ASSERT_EQ(state.browse()->viewId().toStdString(), row.view);
      EXPECT_EQ(panel(), row.panel);
    }
  };
  // A fresh library: favourites and history are empty on every tab.
  check({{0, "all", "channels"},
         {0, "favorites", "empty"},
         {0, "history", "empty"},
         {0, "group|News", "channels"},
         {1, "all", "movies"},
         {1, "favorites", "empty"},
         {1, "history", "empty"},
         {1, "group|Action", "movies"},
         {2, "all", "series"},
         {2, "favorites", "empty"},
         {2, "history", "empty"}});
  // History is kept apart by tab: this film fills the history of films, while that of series stays
  // empty.
  watched(film(10), microseconds(100s));
  library->core().toggleFavorite("AAAA", showKey("Show"));
  check({{1, "history", "history"}, {2, "favorites", "series"}, {2, "history", "empty"}});
  // A search that finds nothing keeps the panel (it shows "no matches").
  state.browse()->setTab(1);
  state.browse()->chooseView(viewOf("all"));
  // An empty result of a search differs from an empty view: only the latter switches to the empty
  // panel.
  state.browse()->list()->setQuery(QStringLiteral("zzz"));
  EXPECT_EQ(state.browse()->listPanel(), HomeBrowseState::ListPanel::Movies);
  // An open series shows the series panel whichever view it came from.
  state.browse()->setTab(2);
  state.browse()->chooseView(viewOf("favorites"));
  // Row 0 is "Show", the only favourite there is.
  state.browse()->activateRow(0);
  EXPECT_EQ(state.browse()->listPanel(), HomeBrowseState::ListPanel::Series);
  // The selected category locks when the parental lock comes on: the lock
  // view takes the panel's place.
  state.browse()->setTab(1);
  state.browse()->chooseView(viewOf("group|XXX"));
  EXPECT_EQ(state.browse()->listPanel(), HomeBrowseState::ListPanel::Movies);
  bool enabled = false;
  parental->enable(QStringLiteral("1234"), [&] { enabled = true; });
  ASSERT_TRUE(waitFor([&] { return enabled; }));
  ASSERT_TRUE(state.browse()->viewLocked());
  // The category stays selected; the panel changes without choosing the view again.
  EXPECT_EQ(state.browse()->listPanel(), HomeBrowseState::ListPanel::Locked);
}

}  // namespace
}  // namespace tavero

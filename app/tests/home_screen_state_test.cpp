// The home screen's view logic: the views of each tab with adult content
// hidden behind the lock, the sidebar filter, the list's search, and the
// rules of selection and progress against a real application controller,
// library and player controller (with a scripted engine).

#include "screens/home_screen_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "home_state_harness.h"
#include "l10n/locale_resolution.h"
#include "l10n/localization_lookup.h"
#include "m3u/m3u_parser.h"
#include "models/content_keys.h"
#include "models/playlist_snapshot.h"
#include "screens/home_views.h"
#include "store/store_keys.h"
#include "support/fake_playback_engine.h"
#include "support/fake_playlist.h"
#include "support/manual_scheduler.h"
#include "support/qt_wait.h"
#include "support/temp_dir.h"
#include "support/test_seal.h"
#include "util/clock.h"
#include "util/json.h"
#include "widgets/home_list_model.h"
#include "widgets/home_sidebar_model.h"

namespace tavero {
namespace {

using test::waitFor;

using namespace std::chrono_literals;
using std::chrono::microseconds;

// The tests build playlists and look up keys through the same helpers, so an entry and its key
// cannot disagree. The number must be unique within its kind, since the address is what identifies
// an item.
std::string live(int id) { return "http://h.test/live/u/p/" + std::to_string(id) + ".ts"; }
std::string film(int id) { return "http://h.test/movie/u/p/" + std::to_string(id) + ".mkv"; }
std::string episode(int id) { return "http://h.test/series/u/p/" + std::to_string(id) + ".mp4"; }

// The group is optional because an entry may belong to no category; it is also what decides
// whether the entry counts as adult.
Channel entry(const std::string& name, const std::string& url, std::optional<std::string_view> group) {
  return Channel(name, url, {.group = SharedText::from(group)});
}

// Live: News (2), XXX (adult, 1), Sports (1); films: Action (1), Adults (1);
// series: Show (Drama, 2 episodes) and Spicy (XXX, 1 episode).
Playlist samplePlaylist() {
  // The order matters to the tests: categories are expected in the order in which their first
  // entry appears, so XXX comes between News and Sports. Hot 1 stands between the two News
  // channels, which shows that a category also gathers entries that are not neighbours.
  return Playlist(ChannelList{entry("News 1", live(1), "News"), entry("Hot 1", live(2), "XXX"),
                              entry("News 2", live(3), "News"), entry("Sport", live(4), "Sports"),
                              entry("Film A", film(10), "Action"), entry("Film X", film(11), "Adults"),
                              entry("Show S01E01", episode(20), "Drama"), entry("Show S01E02", episode(21), "Drama"),
                              entry("Spicy S01E01", episode(22), "XXX")});
}

std::vector<std::string> ids(const std::vector<HomeView>& views) {
  std::vector<std::string> out;
  for (const HomeView& v : views) out.push_back(v.id());
  return out;
}

// Copies the names out of the entries, so that the result can be compared, and printed on a
// failure, without holding on to the index.
std::vector<std::string> names(std::span<const Channel* const> channels) {
  std::vector<std::string> out;
  for (const Channel* c : channels) out.emplace_back(c->name());
  return out;
}

std::vector<std::string> titles(std::span<const Series* const> shows) {
  std::vector<std::string> out;
  for (const Series* s : shows) out.emplace_back(s->title());
  return out;
}

// Runs the same favourites and history through the tabs. A tab has to pick its own kind out of the
// mixed lists, keep their order, and drop adult items while the lock is on.
TEST(HomeViews, TabsListTheirViewsAndHideAdultContentWhileLocked) {
  const ChannelIndex index(samplePlaylist());
  // Hot 1 stands before News 1 on purpose: the favourites view follows this list and not the
  // playlist. The last key matches no entry, as after a channel has left the source, and must
  // vanish without leaving a gap.
  const std::vector<std::string> favorites{contentKeyOfUrl(live(2)), contentKeyOfUrl(live(1)),  showKey("Spicy"),
                                           showKey("Show"),          contentKeyOfUrl(film(11)), "live:gone"};
  // Given newest first, which is the order the history view keeps. Series appear here by episode,
  // because an episode is what was watched.
  const std::vector<HistoryEntry> history{{contentKeyOfUrl(live(3)), Instant(2000s)},
                                          {contentKeyOfUrl(live(2)), Instant(1000s)},
                                          {contentKeyOfUrl(episode(22)), Instant(900s)},
                                          {contentKeyOfUrl(episode(21)), Instant(800s)}};
  // The counts run parallel to ids. lockedIds names the categories that are listed but closed.
  struct Row {
    HomeTab tab;
    bool locked;
    std::vector<std::string> ids;
    std::vector<std::string> all;        // names of the "all" view
    std::vector<std::string> favorites;  // names of the favourites view
    std::vector<std::string> history;
    std::vector<std::string> lockedIds;
    std::vector<std::size_t> counts;
  };
  // On the live tab the lock takes Hot 1 out of the first three views, so their counts fall from
  // 4, 2, 2 to 3, 1, 1. The XXX category still reports 1 although it hands out no items: the
  // sidebar can tell how much is behind the lock.
  const std::vector<Row> rows{
      {HomeTab::live,
       false,
       {"all", "favorites", "history", "group|News", "group|XXX", "group|Sports"},
       {"News 1", "Hot 1", "News 2", "Sport"},
       {"Hot 1", "News 1"},
       {"News 2", "Hot 1"},
       {},
       {4, 2, 2, 2, 1, 1}},
      {HomeTab::live,
       true,
       {"all", "favorites", "history", "group|News", "group|XXX", "group|Sports"},
       {"News 1", "News 2", "Sport"},
       {"News 1"},
       {"News 2"},
       {"group|XXX"},
       {3, 1, 1, 2, 1, 1}},
      {HomeTab::movies,
       true,
       {"all", "favorites", "history", "group|Action", "group|Adults"},
       {"Film A"},
       {},
       {},
       {"group|Adults"},
       {1, 0, 0, 1, 1}},
      {HomeTab::series,
       false,
       {"all", "favorites", "history", "group|Drama", "group|XXX"},
       {"Show", "Spicy"},
       {"Spicy", "Show"},
       {"Spicy S01E01", "Show S01E02"},
       {},
       {2, 2, 2, 1, 1}},
      {HomeTab::series,
       true,
       {"all", "favorites", "history", "group|Drama", "group|XXX"},
       {"Show"},
       {"Show"},
       {"Show S01E02"},
       {"group|XXX"},
       {1, 1, 1, 1, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(homeTabName(row.tab)) + (row.locked ? " locked" : " open"));
    HomeViewInputs in;
    in.tab = row.tab;
    in.index = &index;
    in.locked = row.locked;
    in.favoriteKeys = favorites;
    in.history = history;
    const auto views = buildHomeViews(in);
    EXPECT_EQ(ids(views), row.ids);
    // On the series tab the first two views hold shows. The history view holds channels on all
    // tabs, so its names are read in the same way for each of them.
    const bool series = row.tab == HomeTab::series;
    EXPECT_EQ(series ? titles(views[0].shows) : names(views[0].channels), row.all);
    EXPECT_EQ(series ? titles(views[1].shows) : names(views[1].channels), row.favorites);
    EXPECT_EQ(names(views[2].channels), row.history);
    // The list pairs a row with its time by position, so the two vectors must have equal length,
    // also after hidden items have been dropped.
    EXPECT_EQ(views[2].watchedAt.size(), views[2].channels.size());
    std::vector<std::string> locked;
    std::vector<std::size_t> counts;
    for (const HomeView& v : views) {
      if (v.locked) {
        // A closed category must be empty in both vectors, so that a caller that overlooks the
        // flag still has nothing to show. The count therefore has to come from elsewhere than
        // their size.
        locked.push_back(v.id());
        EXPECT_EQ(v.icon(), "lock");
        EXPECT_TRUE(v.channels.empty() && v.shows.empty()) << "a locked category carries no items";
      }
      counts.push_back(v.count());
    }
    EXPECT_EQ(locked, row.lockedIds);
    EXPECT_EQ(counts, row.counts);
    EXPECT_EQ(views[1].icon(), "star");
    EXPECT_EQ(views[2].icon(), "history");
  }
}

TEST(HomeViews, ChannelsAnnouncingEventsFormTheEventsViewEarliestFirst) {
  const ChannelIndex index(samplePlaylist());
  EpgGuide::ChannelMap channels;
  EpgGuide::ProgrammeMap programmes;
  // The guide's ids occur nowhere in the playlist, so a channel finds its programme by the display
  // name. The last field says whether the programme was derived from a channel's name or came from
  // a feed.
  auto add = [&](const std::string& id, const std::string& name, Instant start, bool derived) {
    channels.put(id, EpgChannel{id, {name}, std::nullopt});
    programmes.put(id, {Programme{start, start + std::chrono::hours(1), "Match", {}, {}, {}, derived}});
  };
  add("a", "Sport", Instant(200s), true);
  add("b", "Hot 1", Instant(100s), true);
  // It starts earliest of the three, so if programmes from a feed counted, News 1 would lead the
  // list.
  add("c", "News 1", Instant(50s), false);  // from a feed: not an event
  const EpgGuide guide(std::move(channels), std::move(programmes));
  const auto events = eventChannels(index, guide);
  // Hot 1 starts at 100 s and Sport at 200 s, the reverse of the order in which they were added.
  EXPECT_EQ(names(events), (std::vector<std::string>{"Hot 1", "Sport"}));
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked);
    HomeViewInputs in;
    in.index = &index;
    in.locked = locked;
    in.events = events;
    const auto views = buildHomeViews(in);
    ASSERT_GE(views.size(), 2u);
    EXPECT_EQ(views[1].id(), "events");
    // The list of events is made without regard to the lock; the adult channel is taken out when
    // the views are built, as it is for the other views.
    const std::vector<std::string> expected =
        locked ? std::vector<std::string>{"Sport"} : std::vector<std::string>{"Hot 1", "Sport"};
    EXPECT_EQ(names(views[1].channels), expected);
    // The events stay among the inputs while the tab changes, so it is the tab that decides here.
    in.tab = HomeTab::movies;
    EXPECT_EQ(buildHomeViews(in)[1].id(), "favorites");  // films have no events view
  }
  // Without events there is no events view.
  HomeViewInputs none;
  none.index = &index;
  EXPECT_EQ(buildHomeViews(none)[1].id(), "favorites");
}

TEST(HomeViews, LockWithoutAdultGroupsHidesNothing) {
  const ChannelIndex index(Playlist(ChannelList{entry("A", live(1), "News"), entry("B", live(2), "Kids")}));
  // The setting alone does not count as hiding: with only News and Kids there is nothing to hide.
  EXPECT_FALSE(hidingAdult(index, true));
  HomeViewInputs in;
  in.index = &index;
  in.locked = true;
  const auto views = buildHomeViews(in);
  EXPECT_EQ(names(views[0].channels), (std::vector<std::string>{"A", "B"}));
  // The all view is the index's own list, not a copy.
  EXPECT_EQ(views[0].channels.data(), index.live().front().items.data());
}

TEST(HomeViews, SelectionKeysAndPlaybackRules) {
  const ChannelIndex index(samplePlaylist());
  HomeViewInputs in;
  in.index = &index;
  const auto views = buildHomeViews(in);
  struct Find {
    std::optional<std::string> id;
    int kept;
    int expected;
  };
  // With an id, the view is found wherever it now stands and the kept number is ignored: "history"
  // gives 2 although 5 was kept. An id that has gone falls back to the first view. Without an id
  // the number is used, capped at the last view: 99 becomes 5.
  for (const Find& f : std::vector<Find>{{std::nullopt, 4, 4},
                                         {std::nullopt, 99, 5},
                                         {"group|Sports", 0, 5},
                                         {"history", 5, 2},
                                         {"group|Gone", 3, 0}}) {
    SCOPED_TRACE(f.id.value_or("none") + " kept " + std::to_string(f.kept));
    EXPECT_EQ(refindView(views, f.id, f.kept), f.expected);
  }
  // With no views at all the answer is still 0, so a caller has to check that the list is not
  // empty before using it.
  EXPECT_EQ(refindView({}, std::string("all"), 3), 0);
  EXPECT_EQ(homeListKey("SRC1", HomeTab::movies, 3), "SRC1-movies-3");

  struct Resume {
    std::optional<WatchProgress> progress;
    microseconds expected;
  };
  // The duration is one hour throughout, so the rows differ in position and completion alone.
  auto progress = [](microseconds position, bool completed) {
    WatchProgress p;
    p.position = position;
    p.duration = microseconds(3600s);
    p.completed = completed;
    return p;
  };
  // Resuming goes back three seconds, 100 s to 97 s, but only from 15 s on: 14 s starts over and
  // 15 s gives 12 s. A completed film starts from the beginning whatever its position.
  for (const Resume& r : std::vector<Resume>{{std::nullopt, 0us},
                                             {progress(100s, false), microseconds(97s)},
                                             {progress(14s, false), 0us},
                                             {progress(15s, false), microseconds(12s)},
                                             {progress(100s, true), 0us}}) {
    SCOPED_TRACE(r.progress ? r.progress->position.count() : -1);
    EXPECT_EQ(resumePoint(r.progress), r.expected);
  }
  struct PopOut {
    bool live;
    bool ended;
    microseconds position;
    microseconds expected;
  };
  // A separate window carries on at the exact position, without the step back used for resuming. A
  // position of 3 s or less starts over, and so does a film that has ended; live has no position
  // to carry along.
  for (const PopOut& p : std::vector<PopOut>{{false, false, microseconds(2s), 0us},
                                             {false, false, microseconds(3s), 0us},
                                             {false, false, microseconds(10s), microseconds(10s)},
                                             {true, false, microseconds(600s), 0us},
                                             {false, true, microseconds(600s), 0us}}) {
    EXPECT_EQ(popOutStart(p.live, p.ended, p.position), p.expected);
  }
  struct Zap {
    std::size_t size;
    std::ptrdiff_t found;
    int step;
    std::optional<std::size_t> expected;
  };
  // The target is the position plus the step, wrapped into the list for both signs: 4 + 1 in a
  // list of five gives 0, and 1 - 7 = -6 in a list of three gives 0 as well. With a single
  // channel, or with the current one not in the list (-1), there is nowhere to go.
  for (const Zap& z : std::vector<Zap>{{5, 4, 1, 0},
                                       {5, 0, -1, 4},
                                       {5, 2, 1, 3},
                                       {1, 0, 1, std::nullopt},
                                       {5, -1, 1, std::nullopt},
                                       {3, 1, -7, 0}}) {
    SCOPED_TRACE(std::to_string(z.size) + "/" + std::to_string(z.found) + "/" + std::to_string(z.step));
    EXPECT_EQ(zapTarget(z.size, z.found, z.step), z.expected);
  }
}

using HomeModels = test::QtEventLoopTest;

// The first entry and the two special views stay under any filter, so the user can get out of a
// search that finds nothing. The heading counts the remaining four, the locked category among
// them.
TEST_F(HomeModels, SidebarFilterKeepsAllAndTheSpecialViews) {
  HomeSidebarModel model;
  std::vector<HomeSidebarModel::Entry> entries{
      {"All channels", 9, "", false, false},  {"Favorites", 0, "star", true, false},
      {"History", 0, "history", true, false}, {"World News", 3, "", false, false},
      {"Sports", 4, "", false, false},        {"XXX", 2, "lock", false, true},
      {"Local news", 1, "", false, false}};
  model.setEntries(entries, 4);
  EXPECT_EQ(model.categoryCount(), 4);
  struct Row {
    QString filter;
    std::vector<int> visible;
  };
  // The filter ignores outer spaces and case and matches anywhere in the name: "  NEWS " finds
  // World News and Local news. A locked category can be found like the others, as its name is no
  // secret.
  for (const Row& row : std::vector<Row>{
           {"", {0, 1, 2, 3, 4, 5, 6}}, {"  NEWS ", {0, 1, 2, 3, 6}}, {"zzz", {0, 1, 2}}, {"xx", {0, 1, 2, 5}}}) {
    SCOPED_TRACE(row.filter.toStdString());
    model.setFilter(row.filter);
    EXPECT_EQ(model.visible(), row.visible);
    EXPECT_EQ(model.categoryCount(), 4) << "the heading count ignores the filter";
  }
  // A row reports its index in the full list, and whether it is selected.
  model.setFilter(QStringLiteral("news"));
  // With the filter on, rows and views part ways: the visible views are 0, 1, 2, 3 and 6, so row 4
  // stands for view 6. A click has to pass on this index and not the row.
  const QModelIndex third = model.index(3);
  EXPECT_EQ(model.data(third, HomeSidebarModel::ViewIndexRole).toInt(), 3);
  EXPECT_EQ(model.data(third, HomeSidebarModel::LabelRole).toString(), QStringLiteral("World News"));
  EXPECT_FALSE(model.data(third, HomeSidebarModel::SelectedRole).toBool());
  EXPECT_EQ(model.data(model.index(4), HomeSidebarModel::ViewIndexRole).toInt(), 6);
}

// Category names in capitals are common; the filter finds them by the word as
// it is written in lower case, Greek final sigma included.
TEST_F(HomeModels, SidebarFilterFindsCapitalisedNamesOutsideAscii) {
  HomeSidebarModel model;
  model.setEntries({{"All channels", 9, "", false, false},
                    {"Favorites", 0, "star", true, false},
                    {"History", 0, "history", true, false},
                    {"ΤΑΙΝΙΕΣ", 3, "", false, false},
                    {"ΕΙΔΗΣΕΙΣ HD", 4, "", false, false},
                    {"ΠΑΙΔΙΚΑ", 2, "", false, false},
                    {"Новости", 1, "", false, false}},
                   0);
  struct Row {
    QString filter;
    std::vector<int> visible;
  };
  // "εσ" ends in the ordinary sigma and still finds the name whose last letter becomes a final one
  // in lower case, so both forms have to compare as equal. Accents do count: "ταινίες" with its
  // accent does not find the unaccented name.
  for (const Row& row : std::vector<Row>{{QStringLiteral("ταινιες"), {0, 1, 2, 3}},
                                         {QStringLiteral(" ειδησεις "), {0, 1, 2, 4}},
                                         {QStringLiteral("ΕΙΔΗΣΕΙΣ"), {0, 1, 2, 4}},
                                         {QStringLiteral("εσ"), {0, 1, 2, 3}},
                                         {QStringLiteral("παιδικα"), {0, 1, 2, 5}},
                                         {QStringLiteral("НОВОСТИ"), {0, 1, 2, 6}},
                                         {QStringLiteral("ταινίες"), {0, 1, 2}}}) {
    SCOPED_TRACE(row.filter.toStdString());
    model.setFilter(row.filter);
    EXPECT_EQ(model.visible(), row.visible);
  }
}

TEST_F(HomeModels, ASidebarKeyStartsWithAnEmptyFilter) {
  HomeSidebarModel model;
  model.setEntries(
      {{"All channels", 3, "", false, false}, {"World News", 1, "", false, false}, {"Sports", 2, "", false, false}}, 0);
  // The key names the place and the tab that the model currently serves. Setting it again, as
  // happens on a refresh, must not wipe what the user is typing; a different key clears the filter
  // and shows the rows again.
  model.setKey(QStringLiteral("sidebar-live"));
  model.setFilter(QStringLiteral("news"));
  model.setKey(QStringLiteral("sidebar-live"));
  EXPECT_EQ(model.filter(), QStringLiteral("news")) << "the same key keeps its filter";
  EXPECT_EQ(model.visible(), (std::vector<int>{0, 1}));
  model.setKey(QStringLiteral("sidebar-movies"));
  EXPECT_TRUE(model.filter().isEmpty());
  EXPECT_EQ(model.visible(), (std::vector<int>{0, 1, 2}));
}

TEST_F(HomeModels, SearchNarrowsTheListThroughTheIndexSearch) {
  // The index and the search cache are shared because the model holds on to them beyond the call,
  // and the channels of a view are pointers to entries of that index.
  auto index = std::make_shared<const ChannelIndex>(samplePlaylist());
  auto search = std::make_shared<const NameSearchCache>();
  HomeViewInputs in;
  in.index = index.get();
  const std::vector<std::string> favorites{contentKeyOfUrl(live(3)), contentKeyOfUrl(live(4))};
  in.favoriteKeys = favorites;
  const auto views = buildHomeViews(in);

  HomeListModel model;
  // The last argument tells whether the query is kept. With false the model treats the view as a
  // new one and starts without a search.
  model.setView(index, search, views[0], false);
  EXPECT_EQ(model.rowCount(), 4);
  struct Row {
    int view;
    QString query;
    std::vector<std::string> names;
  };
  for (const Row& row : std::vector<Row>{{0, "news", {"News 1", "News 2"}},
                                         {0, "  SPORT  ", {"Sport"}},
                                         {0, "nothing", {}},
                                         {0, "", {"News 1", "Hot 1", "News 2", "Sport"}},
                                         {1, "new", {"News 2"}}}) {
    SCOPED_TRACE(row.query.toStdString());
    // The query of the previous row is kept across the change of view and then replaced, so a
    // leftover of the earlier search would show in the names.
    model.setView(index, search, views[static_cast<std::size_t>(row.view)], true);
    model.setQuery(row.query);
    std::vector<std::string> got;
    for (int r = 0; r < model.rowCount(); ++r) {
      // The name shown and the channel that a click would play come by different ways; under a
      // search both must point to the same entry.
      got.push_back(model.data(model.index(r), HomeListModel::NameRole).toString().toStdString());
      EXPECT_EQ(std::string(model.channelAt(r)->name()), got.back());
    }
    EXPECT_EQ(got, row.names);
  }
  // The index's own list was searched through the shared cache; a fresh
  // view clears the query.
  EXPECT_GE(search->forChannels(views[0].channels).filterCount(), 2u);
  model.setView(index, search, views[0], false);
  EXPECT_TRUE(model.query().isEmpty());
  EXPECT_EQ(model.rowCount(), 4);
}

TEST_F(HomeModels, OnlyWebImagesAreLoaded) {
  struct Row {
    std::optional<std::string_view> url;
    QString expected;
  };
  // Playlists come from outside, so a logo address is accepted only as http or https with a host.
  // Local files, resources, inline data and relative names give an empty string, which means no
  // image. Outer spaces are dropped and an inner one is encoded.
  for (const Row& row : std::vector<Row>{{"http://img.test/a.png", "http://img.test/a.png"},
                                         {" https://img.test/b c.png ", "https://img.test/b%20c.png"},
                                         {"file:///etc/passwd", ""},
                                         {"qrc:/Tavero/x.png", ""},
                                         {"data:image/png;base64,AAAA", ""},
                                         {"image://net/1/x", ""},
                                         {"logo.png", ""},
                                         {"http://", ""},
                                         {std::nullopt, ""}}) {
    SCOPED_TRACE(std::string(row.url.value_or("none")));
    EXPECT_EQ(webImageUrl(row.url), row.expected);
  }
}

// --- The state against the real controllers -------------------------------

const char* kList =
    "#EXTM3U\n"
    "#EXTINF:-1 group-title=\"News\",News 1\nhttp://h.test/live/u/p/1.ts\n"
    "#EXTINF:-1 group-title=\"XXX\",Hot 1\nhttp://h.test/live/u/p/2.ts\n"
    "#EXTINF:-1 group-title=\"Action\",Film A\nhttp://h.test/movie/u/p/10.mkv\n"
    "#EXTINF:-1 group-title=\"Action\",Film B\nhttp://h.test/movie/u/p/11.mkv\n";

class HomeState : public test::HomeStateHarness {
 protected:
  void SetUp() override { startHome(kList, {{"AAAA", "First"}, {"BBBB", "Second"}}); }

  std::string selected() const { return app->selectedId().toStdString(); }
  // Searches the list as it is shown now, with its tab, view and lock. A result of -1 therefore
  // means hidden or elsewhere, not that the source lacks the item.
  int rowOf(const char* name) {
    for (int r = 0; r < state.browse()->list()->rowCount(); ++r) {
      if (state.browse()->list()->channelAt(r)->name() == name) return r;
    }
    return -1;
  }
  // The row goes on unchecked, so the name must be in the current view: a film needs the films tab
  // first.
  void playRow(const char* name) {
    state.browse()->activateRow(rowOf(name));
    clock.runDue();
  }
  // Speaks to the engine opened last, so it has to follow the selection whose progress is meant.
  void watchUntil(microseconds position) {
    engines.last().reportPosition(position);
    clock.runDue();
  }
  // Progress is filed under source and item together, which lets a test ask whether a film was
  // saved under the wrong source.
  std::optional<WatchProgress> progress(const std::string& source, int filmId) const {
    return library->core().progressOf(source, contentKeyOfUrl(film(filmId)));
  }
};

TEST_F(HomeState, EachTabAndEachPlaceHasItsOwnSidebarFilter) {
  // The two models stay the same objects for the life of the home; a change of tab gives them a
  // new key. The pointers can therefore be used throughout the test.
  HomeSidebarModel* column = state.browse()->sidebar();
  HomeSidebarModel* drawer = state.browse()->drawerSidebar();
  EXPECT_EQ(column->key(), QStringLiteral("sidebar-live"));
  EXPECT_EQ(drawer->key(), QStringLiteral("drawer-live"));
  column->setFilter(QStringLiteral(" news "));
  EXPECT_TRUE(drawer->filter().isEmpty()) << "the drawer keeps its own filter";
  const int liveRows = drawer->rowCount();
  // The News category matches and XXX does not, so the column has one row fewer than the drawer.
  EXPECT_LT(column->rowCount(), liveRows);

  // Text typed on the live tab never narrows the films tab's list.
  state.browse()->setTab(1);
  EXPECT_EQ(column->key(), QStringLiteral("sidebar-movies"));
  EXPECT_EQ(drawer->key(), QStringLiteral("drawer-movies"));
  EXPECT_TRUE(column->filter().isEmpty());
  // With both filters empty, the two places must list the same views.
  EXPECT_EQ(column->rowCount(), drawer->rowCount());
  std::vector<QString> labels;
  for (int r = 0; r < column->rowCount(); ++r) {
    labels.push_back(column->data(column->index(r), HomeSidebarModel::LabelRole).toString());
  }
  EXPECT_NE(std::find(labels.begin(), labels.end(), QStringLiteral("Action")), labels.end());

  // Back on live the list starts afresh too, as a new sidebar would.
  state.browse()->setTab(0);
  EXPECT_TRUE(column->filter().isEmpty());
  EXPECT_EQ(column->rowCount(), liveRows);
}

TEST_F(HomeState, PopOutWindowsOutliveTheHomeThatOpenedThem) {
  // The root view's launcher; a tracked window stands in for a process.
  auto launcher = std::make_unique<ProcessPopOutLauncher>();
  const std::string news = "http://h.test/live/u/p/1.ts";
  {
    HomeScreenState earlier;
    earlier.setPopOut(launcher.get());
    launcher->openChannels().set({news});
  }
  // The last source went: that home is gone, the launcher stays, and no
  // listener of the gone home is left to run.
  launcher->openChannels().set({});
  // Changing the set twice would call a listener left behind by the destroyed home, which would
  // then work on freed memory.
  launcher->openChannels().set({news});

  playRow("News 1");
  ASSERT_TRUE(state.playback()->hasCurrent());
  // The window is already open, but this home has not been given the launcher yet. The line after
  // the next shows that it reads the present set when it gets one, and does not wait for the next
  // change.
  EXPECT_FALSE(state.playback()->currentDetached());
  state.setPopOut(launcher.get());
  EXPECT_EQ(state.popOut(), launcher.get());
  EXPECT_TRUE(state.playback()->currentDetached()) << "the new home knows the window still playing";
  launcher->openChannels().set({});
  EXPECT_FALSE(state.playback()->currentDetached()) << "and hears when it closes";

  // At the end of the run the root view's launcher may go first.
  launcher.reset();
}

TEST_F(HomeState, SwitchingFilmsSavesTheOneReplacedAndResumesIt) {
  ASSERT_EQ(selected(), "AAAA");
  state.browse()->setTab(1);
  EXPECT_EQ(state.browse()->listKey(), QStringLiteral("AAAA-movies-0"));
  playRow("Film A");
  ASSERT_TRUE(state.playback()->hasCurrent());
  EXPECT_EQ(state.playback()->current().name, QStringLiteral("Film A"));
  EXPECT_EQ(library->core().history("AAAA").entries().front().key, contentKeyOfUrl(film(10)));
  watchUntil(microseconds(100s));
  // The report alone has not stored 100 s. Without this check the test could not tell that the
  // later value comes from the switch of films.
  EXPECT_FALSE(progress("AAAA", 10).has_value() && progress("AAAA", 10)->position == microseconds(100s));

  playRow("Film B");  // the film replaced is saved with force first
  ASSERT_TRUE(progress("AAAA", 10).has_value());
  EXPECT_EQ(progress("AAAA", 10)->position, microseconds(100s));

  // Selecting what plays already does not restart it.
  const std::size_t opened = engines.count();
  playRow("Film B");
  EXPECT_EQ(engines.count(), opened);

  playRow("Film A");  // resumes 3 s before where it stopped
  // The saved 100 s less three seconds.
  EXPECT_EQ(engines.last().request()->startAt, microseconds(97s));
  // The tab switch neither stops the player nor forgets what plays.
  state.browse()->setTab(0);
  EXPECT_TRUE(state.playback()->hasCurrent());
  // The first row of the live list must not be marked just because something plays; the mark
  // belongs to the film and returns with its row in the history below.
  EXPECT_EQ(state.browse()->list()->data(state.browse()->list()->index(0), HomeListModel::CurrentRole).toBool(), false);

  // The history view lists what was played, newest first; clearing empties
  // it for this source.
  state.browse()->setTab(1);
  state.browse()->chooseView(2);
  EXPECT_EQ(state.browse()->viewKind(), QStringLiteral("history"));
  // Film A was played twice and has one row: playing it again moved its entry to the front.
  ASSERT_EQ(state.browse()->list()->rowCount(), 2);
  EXPECT_EQ(std::string(state.browse()->list()->channelAt(0)->name()), "Film A");
  EXPECT_TRUE(state.browse()->list()->data(state.browse()->list()->index(0), HomeListModel::CurrentRole).toBool());
  state.browse()->clearHistory();
  EXPECT_EQ(state.browse()->list()->rowCount(), 0);
  EXPECT_TRUE(library->core().history("AAAA").isEmpty());
}

TEST_F(HomeState, PlayingTheLatestHistoryItemAgainShowsItsNewTime) {
  state.browse()->setTab(1);
  playRow("Film A");
  // Selecting an item that still plays does not start it again, so the film has to be stopped
  // before the second run can count as watched anew.
  state.playback()->player()->stop();
  clock.runDue();
  state.browse()->chooseView(2);
  ASSERT_EQ(state.browse()->viewKind(), QStringLiteral("history"));
  HomeListModel* list = state.browse()->list();
  ASSERT_EQ(list->rowCount(), 1);
  const Instant first = library->core().history("AAAA").entries().front().watchedAt;
  ASSERT_EQ(list->watchedAtRow(0), first);

  // Played again from the history: still the only row, watched later.
  std::this_thread::sleep_for(20ms);
  state.browse()->activateRow(0);
  clock.runDue();
  const Instant again = library->core().history("AAAA").entries().front().watchedAt;
  ASSERT_GT(again, first);
  // Neither the number of rows nor the item changes, only the time. A model that compared just the
  // items would take the list as unchanged and keep showing the old time.
  ASSERT_EQ(list->rowCount(), 1);
  EXPECT_EQ(list->watchedAtRow(0), again) << "the history row tells when it was last watched";
}

TEST_F(HomeState, SwitchingSourceSavesTheFilmUnderItsOwnSource) {
  state.browse()->setTab(1);
  playRow("Film A");
  watchUntil(microseconds(200s));
  // The order inside matters: the film is saved, then the player stops, and only then does the new
  // source take over. Otherwise the position would be lost or filed under BBBB.
  app->selectSource(QStringLiteral("BBBB"));
  // Saved before the player stopped, under the source it was started from.
  ASSERT_TRUE(progress("AAAA", 10).has_value());
  EXPECT_EQ(progress("AAAA", 10)->position, microseconds(200s));
  // The same playlist serves both sources, so the film exists under BBBB too and a wrong source id
  // would show up here.
  EXPECT_FALSE(progress("BBBB", 10).has_value());
  EXPECT_FALSE(state.playback()->hasCurrent());
  // Passes when the player has no channel at all as well as when it has another one; what matters
  // is that the film of the old source does not go on.
  EXPECT_FALSE(state.playback()->player()->hasChannel() &&
               state.playback()->player()->isActiveOn(QString::fromStdString(film(10))));
  ASSERT_TRUE(waitFor([&] { return state.browse()->ready(); }));
  EXPECT_EQ(state.browse()->tab(), 0);
  EXPECT_EQ(state.browse()->listKey(), QStringLiteral("BBBB-live-0"));
}

TEST_F(HomeState, ANewLanguageRebuildsTheIndexKeepingTheViewAndWhatPlays) {
  state.browse()->setTab(1);
  // The films tab lists all, favourites and history first, so 3 is the first category.
  state.browse()->chooseView(3);
  ASSERT_EQ(state.browse()->viewId(), QStringLiteral("group|Action"));
  playRow("Film B");
  const auto before = state.browse()->index();
  state.languageChanged();
  // The rebuild runs in the background, so the old index stays in use until the new one is put in
  // its place.
  ASSERT_TRUE(waitFor([&] { return state.browse()->index() != before; }));
  EXPECT_EQ(state.browse()->viewId(), QStringLiteral("group|Action"));
  EXPECT_EQ(state.playback()->current().name, QStringLiteral("Film B"));
  EXPECT_TRUE(state.playback()->player()->isActiveOn(QString::fromStdString(film(11))));
  // The labels are made anew together with the index, which is why a change of language needs the
  // rebuild at all.
  EXPECT_EQ(state.browse()->views().front().label, std::string(currentL10n().categoryAllMovies()));
}

TEST_F(HomeState, AdultItemsAndCategoriesWaitForThePin) {
  bool enabled = false;
  // Enabling answers through a callback later on, so the test has to wait before it can rely on
  // the lock.
  parental->enable(QStringLiteral("1234"), [&] { enabled = true; });
  ASSERT_TRUE(waitFor([&] { return enabled; }));
  ASSERT_TRUE(parental->locked());
  std::vector<QString> asked;
  QObject::connect(&state, &HomeScreenState::pinRequested, [&](const QString& message) { asked.push_back(message); });
  // The adult channel is hidden from "all" while locked; its category is
  // listed locked with its count.
  EXPECT_EQ(rowOf("Hot 1"), -1);
  int xxx = -1;
  for (std::size_t i = 0; i < state.browse()->views().size(); ++i) {
    if (state.browse()->views()[i].id() == "group|XXX") xxx = static_cast<int>(i);
  }
  ASSERT_GE(xxx, 0);
  EXPECT_TRUE(state.browse()->views()[static_cast<std::size_t>(xxx)].locked);
  state.browse()->chooseView(xxx);
  // Choosing a locked view does not open it: the wish is remembered and the PIN asked for, until
  // pinFinished settles it one way or the other.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked.front().toStdString(), "The “XXX” category is for adults. Enter your PIN to view it.");
  state.pinFinished(false);  // a cancelled PIN keeps the previous view
  EXPECT_EQ(state.browse()->viewIndex(), 0);

  // A restricted item found elsewhere (history, favourites) asks too.
  const Channel hot("Hot 1", live(2), {.group = SharedText::from(std::string_view("XXX"))});
  state.playback()->select(hot);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_FALSE(state.playback()->hasCurrent());
  bool unlocked = false;
  parental->unlock(QStringLiteral("1234"), [&](const PinCheck&) { unlocked = true; });
  ASSERT_TRUE(waitFor([&] { return unlocked && !parental->locked(); }));
  // The lock must be open before this call, because it repeats the remembered selection. It takes
  // up the channel asked for last; the category that was cancelled earlier does not come back.
  state.pinFinished(true);
  clock.runDue();
  EXPECT_TRUE(state.playback()->hasCurrent());
  EXPECT_EQ(state.playback()->current().name, QStringLiteral("Hot 1"));
  EXPECT_TRUE(state.playback()->player()->isActiveOn(QString::fromStdString(live(2))));
}

// The relock timer counts only the time the machine is awake: a computer
// that sleeps through the end of the unlock window wakes up with the window
// gone by the clock and the timer still running. The home's minute tick
// hides the adult content again then, not the late timer.
TEST_F(HomeState, TheMinuteTickHidesAdultContentOnceTheUnlockWindowHasPassed) {
  // Atomic because the replaced clock can be read from threads other than this one while the test
  // moves it forward.
  std::atomic<long long> aheadMs{0};
  ScopedAppClock wallClock{
      [&aheadMs] { return std::chrono::system_clock::now() + std::chrono::milliseconds(aheadMs.load()); }};
  bool enabled = false;
  parental->enable(QStringLiteral("1234"), [&] { enabled = true; });
  ASSERT_TRUE(waitFor([&] { return enabled && parental->locked(); }));
  bool unlocked = false;
  parental->unlock(QStringLiteral("1234"), [&](const PinCheck&) { unlocked = true; });
  ASSERT_TRUE(waitFor([&] { return unlocked && !parental->locked(); }));
  ASSERT_GE(rowOf("Hot 1"), 0);
  // Connected after the unlocking, so that the count covers the relock alone.
  int lockedSignals = 0;
  QObject::connect(parental.get(), &ParentalController::lockedChanged, [&] { ++lockedSignals; });

  aheadMs = std::chrono::duration_cast<std::chrono::milliseconds>(ParentalControl::kUnlockWindow + 5min).count();
  // The lock is worked out from the clock when it is asked for, so it is on at once, five minutes
  // past the window. No signal has been sent yet, and the list still shows the adult channel until
  // something makes the home look again.
  ASSERT_TRUE(parental->locked());
  // Stands in for the minute tick, so the test need not wait for a real minute.
  Q_EMIT app->nowChanged();

  EXPECT_EQ(lockedSignals, 1);
  EXPECT_EQ(rowOf("Hot 1"), -1) << "the adult channel is listed again in \"all\" while locked";
  const auto& views = state.browse()->views();
  const auto xxx = std::find_if(views.begin(), views.end(), [](const HomeView& v) { return v.id() == "group|XXX"; });
  ASSERT_NE(xxx, views.end());
  EXPECT_TRUE(xxx->locked);
  // Selecting it asks for the PIN again.
  int asked = 0;
  QObject::connect(&state, &HomeScreenState::pinRequested, [&](const QString&) { ++asked; });
  state.browse()->chooseView(static_cast<int>(xxx - views.begin()));
  EXPECT_EQ(asked, 1);
}

// A guide that arrives only when the test lets it: one event derived from
// the name of "News 1".
class HeldGuideLoader final : public EpgLoader {
 public:
  // Holds the calling thread until the test sets the flag, and does not look at the cancel token.
  // It therefore has to run on another thread than the test, and whoever starts it must release it
  // in the end.
  EpgGuide load(const std::vector<std::string>&, const EpgFilter&, const CancelToken*,
                const EpgLoadProgressCallback&) const override {
    while (!released) std::this_thread::sleep_for(5ms);
    // One hour ahead by the application's clock, so that the event is still to come when the views
    // are built.
    const Instant start = toInstant(appNow()) + std::chrono::hours(1);
    EpgGuide::ChannelMap channels;
    channels.put("news1", EpgChannel{"news1", {"News 1"}, std::nullopt});
    EpgGuide::ProgrammeMap programmes;
    // The final true marks the programme as derived from the name, without which it would not form
    // an events view.
    programmes.put("news1", {Programme{start, start + std::chrono::hours(1), "Match", {}, {}, {}, true}});
    return EpgGuide(std::move(channels), std::move(programmes));
  }
  // Written by the test and read by the loading thread, hence atomic.
  std::atomic<bool> released{false};
};

class HomeGuideState : public test::HomeStateHarness {
 protected:
  void SetUp() override {
    guide = std::make_shared<HeldGuideLoader>();
    // Has to be set before startHome, which builds the controller from these parts.
    adjustParts = [this](AppControllerParts& p) { p.guideLoader = guide; };
    // The first 8 characters of kList are its header line: seven visible ones and the line break.
    // They are replaced by a header that names a guide, as the application would otherwise have
    // none to load.
    startHome(std::string("#EXTM3U url-tvg=\"http://guide.test/g.xml\"\n") + (kList + 8));
  }
  // Lets a load that is still held come to its end, also when a test failed before releasing it;
  // the thread would otherwise wait for good.
  void TearDown() override { guide->released = true; }
  int viewOf(const std::string& id) const {
    const auto& views = state.browse()->views();
    for (std::size_t i = 0; i < views.size(); ++i) {
      if (views[i].id() == id) return static_cast<int>(i);
    }
    return -1;
  }
  std::shared_ptr<HeldGuideLoader> guide;
};

// The PIN opens the category it was asked for, even when the events view
// appeared (and moved the categories down) while the PIN was being typed.
TEST_F(HomeGuideState, APinOpensTheCategoryItWasAskedForAfterTheViewsMoved) {
  bool enabled = false;
  parental->enable(QStringLiteral("1234"), [&] { enabled = true; });
  ASSERT_TRUE(waitFor([&] { return enabled && parental->locked(); }));
  ASSERT_EQ(viewOf("events"), -1);
  const int xxx = viewOf("group|XXX");
  ASSERT_GE(xxx, 0);
  int asked = 0;
  QObject::connect(&state, &HomeScreenState::pinRequested, [&](const QString&) { ++asked; });
  state.browse()->chooseView(xxx);
  ASSERT_EQ(asked, 1);

  guide->released = true;  // the guide lands while the dialog is open
  ASSERT_TRUE(waitFor([&] { return viewOf("events") >= 0; }));
  // Makes sure that the test tests something: XXX has moved from 4 to 5 and News now stands at 4.
  // Had the home remembered the number, the PIN would open News.
  ASSERT_NE(viewOf("group|XXX"), xxx);

  bool unlocked = false;
  parental->unlock(QStringLiteral("1234"), [&](const PinCheck&) { unlocked = true; });
  ASSERT_TRUE(waitFor([&] { return unlocked && !parental->locked(); }));
  state.pinFinished(true);
  EXPECT_EQ(state.browse()->viewId().toStdString(), "group|XXX");
}

// How long the calling thread has waited for a processor while runnable, in
// milliseconds (Linux scheduler statistics); nothing where they are missing.
std::optional<double> runQueueWaitMs() {
  std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
  if (file == nullptr) return std::nullopt;
  unsigned long long running = 0;
  unsigned long long waiting = 0;
  // Both numbers must have been read, or a half-filled result could pass for a waiting time of
  // zero.
  const int read = std::fscanf(file, "%llu %llu", &running, &waiting);
  std::fclose(file);
  if (read != 2) return std::nullopt;
  return static_cast<double>(waiting) / 1e6;
}

// A 300,000-entry source opens from its snapshot into the home, and the
// home's work on it (tabs, search keystrokes, scrolling through the rows)
// never holds up the GUI thread for 50 ms: the index is built on a worker
// and the lists are read in place.
TEST_F(HomeModels, ABigSourceOpensAndBrowsesWithoutStallingTheGuiThread) {
  test::TempDir dir;
  MemoryStore store;
  test::FakeListOptions options;
  // Large enough that work over the whole list on the GUI thread would show clearly against the
  // limit of 50 ms.
  options.entries = 300'000;
  const auto source = std::make_shared<const M3uUrlSource>("BIG0000000000001", "Big", "http://lists.test/big.m3u");
  {
    // Kept in a block of its own, so that the parsed list is freed before the application opens
    // the snapshot and the measuring starts.
    Playlist playlist = M3uParser().parse(test::generateFakeList(options));
    ASSERT_EQ(playlist.channels().size(), 300'000u);
    // Name and seal have to be the ones that the application will use: the file is named after the
    // cache key of the source, and the store below reads with the same test seal.
    ASSERT_TRUE(writePlaylistSnapshotSync(
        dir.path() / "playlists" / playlistSnapshotFileName(playlistCacheKey(*source)), playlist, *test::testSeal()));
  }
  OrderedJson array = OrderedJson::array();
  // The source is put into the store as saved JSON, so that init finds it as after an earlier run.
  array.push_back(source->toJson());
  store.setString(storekeys::sources, dumpJson(array));
  // Answers with an empty playlist and counts its calls. Had the source been loaded over the
  // network, the count would give it away, and the lists would be empty.
  auto fetcher = std::make_shared<test::ScriptedPlaylistFetcher>("#EXTM3U\n");
  AppControllerParts p;
  p.store = &store;
  p.identity = std::make_shared<PlatformDeviceIdentityProvider>(store, [] { return std::nullopt; });
  p.playlistLoader = fetcher;
  p.snapshots = makePlaylistSnapshotStore(dir.path(), test::testSeal());
  p.categoriesLoader = std::make_shared<test::NoPanelCategories>();
  p.categoriesCache = std::make_shared<NoXtreamCategoriesCache>();
  p.guideLoader = std::make_shared<test::EmptyGuideLoader>();
  p.guideCache = std::make_shared<NoEpgCache>();
  AppControllerObject app(std::move(p));
  LibraryControllerObject library(store);
  HomeScreenState state;
  test::FakeEngineFactory engines;
  PlayerSetup setup;
  setup.engineFactory = engines.function();
  // The scripted engine keeps real media playback out of the measurement.
  state.playback()->usePlayer(std::make_unique<PlayerControllerObject>(std::move(setup)));
  state.setLibrary(&library);

  QElapsedTimer clock;
  double lastWall = 0;
  double lastWait = runQueueWaitMs().value_or(0);
  double longestStall = 0;
  int beats = 0;
  QTimer heartbeat;
  // A beat is due every 5 ms on the GUI thread. Whatever keeps the event loop busy delays the next
  // one, and the gap shows for how long.
  heartbeat.setInterval(5);
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const double wait = runQueueWaitMs().value_or(0);
    // Time in which the thread was ready but had no processor is taken off, so a busy machine does
    // not fail the test: a gap of 80 ms with 70 ms of waiting counts as 10 ms. Where the
    // statistics are missing both readings are 0 and the whole gap counts.
    longestStall = std::max(longestStall, (wall - lastWall) - (wait - lastWait));
    lastWall = wall;
    lastWait = wait;
    ++beats;
  });
  // Must come before the first beat, which reads the elapsed time.
  clock.start();
  heartbeat.start();
  // Waits for three more beats. The first of them ends the gap caused by the step before, so a
  // stall is recorded before the next step begins.
  auto settle = [&] {
    const int before = beats;
    return waitFor([&] { return beats >= before + 3; });
  };

  app.init();
  state.setApp(&app);
  // The long limit is for the load as a whole, which may take its time on a worker; the heartbeat
  // goes on measuring the GUI thread meanwhile.
  ASSERT_TRUE(waitFor([&] { return state.browse()->ready(); }, 120'000));
  EXPECT_EQ(fetcher->calls, 0);  // opened from the snapshot alone
  EXPECT_EQ(state.browse()->list()->rowCount(), app.liveCount());
  ASSERT_TRUE(settle());

  // Each tab, a few keystrokes of a search, and a scroll through the list
  // (the rows a view would build as it moves), one event-loop turn apart.
  for (int tab : {1, 2, 0}) {
    state.browse()->setTab(tab);
    ASSERT_TRUE(settle());
    const int all = state.browse()->list()->rowCount();
    ASSERT_GT(all, 0);
    // Narrows step by step as typing does, clears the field, then searches for something
    // unrelated, so that a result cannot be had by narrowing the one before.
    for (const char* query : {"a", "an", "ane", "", "x"}) {
      state.browse()->list()->setQuery(QString::fromLatin1(query));
      ASSERT_TRUE(settle());
    }
    state.browse()->list()->setQuery(QString());
    // At most 40 stops whatever the length: 100,000 rows give steps of 2,501. The added 1 keeps
    // the step above zero for lists of fewer than 40 rows, where the loop would otherwise not end.
    for (int top = 0; top < all; top += all / 40 + 1) {
      for (int r = top; r < std::min(all, top + 20); ++r) {
        (void)state.browse()->list()->data(state.browse()->list()->index(r), HomeListModel::NameRole);
        (void)state.browse()->list()->data(state.browse()->list()->index(r), HomeListModel::LogoRole);
        (void)state.browse()->list()->data(state.browse()->list()->index(r), HomeListModel::FavoriteRole);
      }
      // Lets the heartbeat run between two stops, so the limit applies to one screenful of rows
      // and not to the whole scroll.
      QCoreApplication::processEvents();
    }
    ASSERT_TRUE(settle());
  }
  // The search narrowed the films: fewer rows than all of them.
  state.browse()->setTab(1);
  const int films = state.browse()->list()->rowCount();
  state.browse()->list()->setQuery(QStringLiteral("ane"));
  // Read right after the query without a turn of the event loop: the search is done by the time
  // setQuery returns, which is why its cost falls on the GUI thread.
  EXPECT_LT(state.browse()->list()->rowCount(), films);
  // Stopped before the result is read, so that no further beat changes it.
  heartbeat.stop();
  RecordProperty("longest_stall_ms", std::to_string(longestStall));
  std::printf("[heartbeat] beats %d, longest stall %.1f ms\n", beats, longestStall);
  EXPECT_LT(longestStall, 50.0) << "the GUI thread was held up for " << longestStall << " ms";
}

}  // namespace
}  // namespace tavero

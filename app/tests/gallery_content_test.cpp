// The gallery's rows and pages: cards of channels and series (progress,
// programme on air, ratings), the rows of a tab (continue watching, the
// featured row from the events view or the first live channels, category
// shelves with their caps, locked categories left out), the history rows,
// the zap list of a card, and the page rules (rail, bar, header, back).

#include "screens/gallery_content.h"

#include <gtest/gtest.h>

#include <chrono>

#include "m3u/m3u_parser.h"
#include "models/content_keys.h"
#include "util/instant.h"

namespace tavero {
namespace {

using namespace std::chrono_literals;

// N live channels per group, films and one series of three episodes.
std::string listText(const std::vector<std::pair<std::string, int>>& liveGroups, int films = 0) {
  // The id runs on through all kinds, so no two entries share an address. For {{"News", 2}} and
  // one film, ids 1 and 2 are live, 3 is the film and 4 to 6 are the episodes. The series is added
  // even when there are no groups and no films.
  std::string text = "#EXTM3U\n";
  int id = 1;
  for (const auto& [group, count] : liveGroups) {
    for (int i = 1; i <= count; ++i, ++id) {
      // The kind of an entry shows in its address: /live/, /movie/ or /series/. Only live entries
      // get a logo.
      text += "#EXTINF:-1 tvg-logo=\"http://img.test/" + std::to_string(id) + ".png\" group-title=\"" + group + "\"," +
              group + " " + std::to_string(i) + "\nhttp://h.test/live/u/p/" + std::to_string(id) + ".ts\n";
    }
  }
  for (int i = 1; i <= films; ++i, ++id) {
    text += "#EXTINF:-1 group-title=\"Drama\",Film " + std::to_string(i) + "\nhttp://h.test/movie/u/p/" +
            std::to_string(id) + ".mkv\n";
  }
  for (int e = 1; e <= 3; ++e, ++id) {
    text += "#EXTINF:-1 group-title=\"Shows\",Saga S01E0" + std::to_string(e) + "\nhttp://h.test/series/u/p/" +
            std::to_string(id) + ".mkv\n";
  }
  return text;
}

// Cards and views refer to channels and series inside the index, so each test holds the returned
// pointer until its last check.
std::shared_ptr<ChannelIndex> indexOf(const std::string& text) {
  auto index = std::make_shared<ChannelIndex>(M3uParser().parse(text));
  index->prepareAll();
  return index;
}

std::vector<HomeView> viewsOf(const ChannelIndex& index, HomeTab tab, bool locked = false,
                              std::span<const Channel* const> events = {}) {
  // Locking and events enter through the views, not through the card inputs; a test that changes
  // either must build its views again.
  HomeViewInputs in;
  in.tab = tab;
  in.index = &index;
  in.locked = locked;
  in.events = events;
  return buildHomeViews(in);
}

// Looks through live channels first, then films; episodes are not searched. The reference points
// into the index, so its address can be compared with a card's channel.
const Channel& channelNamed(const ChannelIndex& index, std::string_view name) {
  for (const Channel* c : index.catalog().live()) {
    if (c->name() == name) return *c;
  }
  for (const Channel* c : index.catalog().movies()) {
    if (c->name() == name) return *c;
  }
  // A misspelt name ends the test here with its text, instead of handing on a null.
  throw std::runtime_error("no channel " + std::string(name));
}

WatchProgress progressAt(std::chrono::seconds position, std::chrono::seconds duration, bool completed = false) {
  WatchProgress p;
  p.position = position;
  p.duration = duration;
  p.completed = completed;
  return p;
}

TEST(GalleryCards, FilmProgressCountsFromFifteenSecondsUntilCompleted) {
  const auto index = indexOf(listText({}, 1));
  const Channel& film = channelNamed(*index, "Film 1");
  struct Row {
    std::optional<WatchProgress> progress;
    std::optional<double> bar;
    bool watched;
  };
  // The limit is inclusive: 14 of 100 seconds shows no bar, 15 shows 0.15. A duration of zero
  // gives no bar rather than a division by zero. A completed film loses its bar and is marked
  // watched instead.
  const Row rows[] = {
      {std::nullopt, std::nullopt, false},
      {progressAt(14s, 100s), std::nullopt, false},
      {progressAt(15s, 100s), 0.15, false},
      {progressAt(40s, 100s), 0.4, false},
      {progressAt(40s, 0s), std::nullopt, false},  // no duration known
      {progressAt(100s, 100s, true), std::nullopt, true},
  };
  for (const Row& row : rows) {
    GalleryItemInputs in;
    in.progressOf = [&](const Channel&) { return row.progress; };
    const GalleryItem item = galleryItemOfChannel(film, in);
    EXPECT_EQ(item.progress, row.bar);
    EXPECT_EQ(item.watched, row.watched);
    EXPECT_TRUE(item.poster);
    EXPECT_EQ(item.group, std::optional<std::string>("Drama"));
    EXPECT_EQ(item.title, "Film 1");
  }
}

TEST(GalleryCards, LiveCardsShowTheProgrammeOnAirUnlessItOnlyRepeatsTheName) {
  const auto index = indexOf(listText({{"News", 1}}));
  const Channel& channel = channelNamed(*index, "News 1");
  const Instant start = utcInstant(2026, 1, 5, 12, 0);
  // The extra half second shows that progress is counted in whole seconds: 900.5 of 3600 would
  // give about 0.25014 and miss the 0.25 expected below.
  const Instant now = start + 15min + 500ms;
  struct Row {
    const char* what;
    std::string title;
    bool derived;
    std::optional<std::string> nowTitle;
    bool hasProgramme;
  };
  // Titles are trimmed before they are compared or shown. A derived title, or one equal to the
  // channel's name, is withheld as repetition, but the programme still gives a progress bar. A
  // blank title counts as no programme at all, so the bar goes too.
  const Row rows[] = {
      {"feed programme", "  Midday report ", false, "Midday report", true},
      {"derived from the name", "Midday report", true, std::nullopt, true},
      {"the channel's own name", " News 1 ", false, std::nullopt, true},
      {"blank title", "   ", false, std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EpgGuide::ChannelMap channels;
    // The list text gives its channels no tvg-id, so the display name here repeats the name in the
    // list for the two to be matched.
    channels.put("news.1", EpgChannel{"news.1", {"News 1"}, std::nullopt});
    Programme p;
    p.title = row.title;
    p.start = start;
    p.stop = start + 1h;
    p.derived = row.derived;
    EpgGuide::ProgrammeMap programmes;
    programmes.put("news.1", EpgGuide::ProgrammeList{p});
    const EpgGuide guide(std::move(channels), std::move(programmes));
    GalleryItemInputs in;
    in.guide = &guide;
    in.now = now;
    const GalleryItem item = galleryItemOfChannel(channel, in);
    EXPECT_FALSE(item.poster);
    EXPECT_EQ(item.nowTitle, row.nowTitle);
    // An assertion, not an expectation, because the value is dereferenced below when the row has a
    // programme.
    ASSERT_EQ(item.nowProgress.has_value(), row.hasProgramme);
    // Whole seconds: 900 of 3600.
    if (row.hasProgramme) {
      EXPECT_DOUBLE_EQ(*item.nowProgress, 0.25);
    }
  }
}

TEST(GalleryCards, SeriesCardsCountWatchedEpisodes) {
  const auto index = indexOf(listText({}));
  // front() on an empty list is undefined, so the test stops here if no series came out of the
  // episodes.
  ASSERT_FALSE(index->allSeries().empty());
  const Series& saga = *index->allSeries().front();
  struct Row {
    int watched;
    std::optional<double> progress;
    bool done;
  };
  // The bar shows only for a series that is begun but not finished: 0 of 3 gives none, 1 of 3
  // gives a third, and 3 of 3 gives none but sets the watched mark.
  const Row rows[] = {{0, std::nullopt, false}, {1, 1.0 / 3, false}, {3, std::nullopt, true}};
  for (const Row& row : rows) {
    GalleryItemInputs in;
    // The callback supplies only the watched number; the total of 3 comes from the series itself.
    in.watchedCount = [&](const Series&) { return row.watched; };
    const GalleryItem item = galleryItemOfShow(saga, in);
    EXPECT_EQ(item.episodeCount, 3);
    EXPECT_EQ(item.watchedEpisodes, row.watched);
    EXPECT_EQ(item.progress, row.progress);
    EXPECT_EQ(item.watched, row.done);
    EXPECT_EQ(item.series, &saga);
    // The three entries "Saga S01E01" to "Saga S01E03" become one series, named by what stands
    // before the episode mark.
    EXPECT_EQ(item.identity(), "series|Saga");
  }
}

TEST(GalleryRows, FeaturedRowComesFromTheEventsViewElseTheFirstLiveChannels) {
  // Twenty news channels are more than the featured row takes and fewer than a shelf's limit, so
  // the first is cut and the second is whole.
  const auto index = indexOf(listText({{"News", 20}, {"Sport", 3}, {"XXX Adults", 2}}));
  GalleryItemInputs in;
  in.index = index.get();

  // Without events: the "all" view's first 12, and one shelf per category.
  auto views = viewsOf(*index, HomeTab::live);
  // The last argument asks for the shelves' cards to be built at once; without it the rows come
  // back with titles only.
  GalleryContent content = galleryContent(views, {}, in, {}, true);
  ASSERT_TRUE(content.featured);
  ASSERT_EQ(content.featured->items.size(), kFeaturedCards);
  EXPECT_EQ(content.featured->items.front().title, "News 1");
  EXPECT_EQ(content.featured->view, 0);
  std::vector<std::string> titles;
  for (const GalleryRow& row : content.rows) titles.push_back(row.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"News", "Sport", "XXX Adults"}));
  EXPECT_EQ(content.rows[0].items.size(), 20u);

  // Events present: they make the featured row instead.
  std::vector<const Channel*> events{&channelNamed(*index, "Sport 2"), &channelNamed(*index, "Sport 3")};
  views = viewsOf(*index, HomeTab::live, false, events);
  content = galleryContent(views, {}, in, {}, true);
  ASSERT_TRUE(content.featured);
  ASSERT_EQ(content.featured->items.size(), 2u);
  EXPECT_EQ(content.featured->items[0].title, "Sport 2");
  // A row's view is a position in the vector that the content was built from, so it must be looked
  // up in these same views and not in an earlier set.
  EXPECT_EQ(views[static_cast<std::size_t>(*content.featured->view)].kind, HomeViewKind::events);

  // Locked: the adult category makes no shelf (nor do favourites and
  // history, which have none either way).
  views = viewsOf(*index, HomeTab::live, true);
  content = galleryContent(views, {}, in, {}, true);
  titles.clear();
  for (const GalleryRow& row : content.rows) titles.push_back(row.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"News", "Sport"}));
  for (const GalleryRow& row : content.rows) {
    EXPECT_EQ(views[static_cast<std::size_t>(*row.view)].label, row.title) << "a row opens its own view";
  }
}

TEST(GalleryRows, ShelvesHoldThirtyCardsAndAreMadeOnlyWhenAsked) {
  const auto index = indexOf(listText({{"News", 45}}, 3));
  GalleryItemInputs in;
  in.index = index.get();
  const auto views = viewsOf(*index, HomeTab::live);
  // The shelf exists with its title before it has cards, so a page can lay out its rows without
  // making every card first.
  const GalleryContent lazy = galleryContent(views, {}, in, {});
  ASSERT_EQ(lazy.rows.size(), 1u);
  EXPECT_TRUE(lazy.rows[0].items.empty()) << "no cards before the shelf is built";
  const GalleryContent built = galleryContent(views, {}, in, {}, true);
  EXPECT_EQ(built.rows[0].items.size(), kShelfCards);
  // The first view is "all" for the live tab. It yields all 45 channels, past the shelf limit, and
  // none of the three films.
  EXPECT_EQ(galleryItemsOfView(views[0], in).size(), 45u) << "a full grid has every item";

  // Continue watching comes first, with the position as its bar, and
  // carries no view (no see-all, no chip).
  const Channel& film = channelNamed(*index, "Film 2");
  ContinueItem c{
      film, "Film 2", std::nullopt, std::nullopt, std::string("http://img.test/f.png"), progressAt(30s, 120s), false};
  const auto movieViews = viewsOf(*index, HomeTab::movies);
  // The build flag is left out here too, yet the continue row must have its card: only category
  // shelves wait to be built.
  const GalleryContent withContinue = galleryContent(movieViews, std::span(&c, 1), in, {});
  ASSERT_FALSE(withContinue.rows.empty());
  const GalleryRow& first = withContinue.rows.front();
  EXPECT_EQ(first.title, "Continue watching");
  EXPECT_FALSE(first.view);
  ASSERT_EQ(first.items.size(), 1u);
  // Compares addresses, not names: the card must point at the channel in the index, which the rest
  // of the gallery uses.
  EXPECT_EQ(first.items[0].channel, &film) << "the index's own channel";
  // 30 of 120 seconds.
  EXPECT_DOUBLE_EQ(*first.items[0].progress, 0.25);
  EXPECT_TRUE(first.items[0].poster);
}

TEST(GalleryRows, HistoryRowsByKindNewestFirstCappedAtForty) {
  const auto index = indexOf(listText({{"News", 50}, {"XXX Adults", 1}}, 2));
  std::vector<HistoryEntry> history;
  // Newest first: an adult channel, 45 news channels, a film, an unknown key.
  history.push_back({contentKey(channelNamed(*index, "XXX Adults 1")), {}});
  // Counting down puts News 45 before News 44 and so on, the reverse of the list's order, so a row
  // that followed the list instead of the history would start with the wrong card.
  for (int i = 45; i >= 1; --i) history.push_back({contentKey(channelNamed(*index, "News " + std::to_string(i))), {}});
  history.push_back({contentKey(channelNamed(*index, "Film 2")), {}});
  // A key that no channel answers to must be skipped quietly; it adds neither a card nor a row.
  history.push_back({"live:gone", {}});
  GalleryItemInputs in;
  // The third argument hides adult channels. 45 live entries remain once the newest is dropped,
  // still above the limit of 40, so hiding and capping are both seen in one row.
  const auto rows = galleryHistoryRows(index.get(), history, true, in, {});
  ASSERT_EQ(rows.size(), 2u) << "no series row without series history";
  EXPECT_EQ(rows[0].title, "Live TV");
  ASSERT_EQ(rows[0].items.size(), kHistoryCards);
  EXPECT_EQ(rows[0].items.front().title, "News 45") << "the hidden adult channel is left out";
  EXPECT_EQ(rows[1].title, "Movies");
  EXPECT_EQ(rows[1].items.front().title, "Film 2");
  EXPECT_FALSE(rows[0].view);
  // The same history without hiding: the adult channel is the newest entry and moves to the front.
  EXPECT_EQ(galleryHistoryRows(index.get(), history, false, in, {})[0].items.front().title, "XXX Adults 1");
  // Without an index the keys cannot be resolved to channels, so there are no rows at all.
  EXPECT_TRUE(galleryHistoryRows(nullptr, history, false, in, {}).empty());
}

TEST(GalleryRows, ZapListIsTheLiveCardsOfTheRowInOrder) {
  const auto index = indexOf(listText({{"News", 3}}, 1));
  GalleryItemInputs in;
  // News 2 stands before News 1, against the list's order, with a film and a series between them.
  // The zap list must therefore follow the row, drop what is not live and close the gap.
  std::vector<GalleryItem> row{galleryItemOfChannel(channelNamed(*index, "News 2"), in),
                               galleryItemOfChannel(channelNamed(*index, "Film 1"), in),
                               galleryItemOfShow(*index->allSeries().front(), in),
                               galleryItemOfChannel(channelNamed(*index, "News 1"), in)};
  const auto zap = galleryZapList(row);
  ASSERT_EQ(zap.size(), 2u);
  EXPECT_EQ(zap[0]->name(), "News 2");
  EXPECT_EQ(zap[1]->name(), "News 1");
}

// --- Pages ------------------------------------------------------------------

GalleryPlace loadedOn(HomeTab tab, HomeViewKind selected = HomeViewKind::all) { return {true, tab, selected}; }

TEST(GalleryPages, PagesTakeEffectOnlyWhenLoadedAndTheGuideOnlyOnLive) {
  struct Row {
    const char* what;
    // The flags are written in the order view, history, guide, detail, and last whether the detail
    // is a series. The ones left out are false.
    GalleryPages pages;
    GalleryPlace place;
    bool view, history, guide;
  };
  // An open page is only a wish until the list has loaded, so view and history are both off while
  // loading. The guide also needs the live tab and stays off on films even when loaded.
  const Row rows[] = {
      {"view, loaded", {true, false, false}, loadedOn(HomeTab::movies), true, false, false},
      {"view, loading", {true, false, false}, {false, HomeTab::movies, {}}, false, false, false},
      {"history, loading", {false, true, false}, {false, HomeTab::live, {}}, false, false, false},
      {"guide on live", {false, false, true}, loadedOn(HomeTab::live), false, false, true},
      {"guide on films", {false, false, true}, loadedOn(HomeTab::movies), false, false, false},
  };
  for (const Row& row : rows) {
    const GalleryEffectivePages e = galleryEffective(row.pages, row.place);
    EXPECT_EQ(e.view, row.view) << row.what;
    EXPECT_EQ(e.history, row.history) << row.what;
    EXPECT_EQ(e.guide, row.guide) << row.what;
  }
}

std::vector<std::string> keysOf(const std::vector<GalleryRailEntry>& entries) {
  std::vector<std::string> keys;
  // A star marks the selected entry, so one comparison checks the order, the presence and the
  // selection together.
  for (const auto& e : entries) keys.push_back(e.key + (e.selected ? "*" : ""));
  return keys;
}

TEST(GalleryPages, RailEntriesAndWhichIsSelected) {
  using V = std::vector<std::string>;
  // 1024 x 560: no guide entry outside TV (shorter side under 600).
  EXPECT_EQ(keysOf(galleryRailEntries({}, loadedOn(HomeTab::live), false, 560)),
            (V{"rail-live*", "rail-movies", "rail-series", "rail-favorites", "rail-history", "rail-search"}));
  // The size is the same 560 as above, but the TV flag is set, and that alone brings in the guide
  // entry.
  EXPECT_EQ(
      keysOf(galleryRailEntries({}, loadedOn(HomeTab::live), true, 560)),
      (V{"rail-live*", "rail-movies", "rail-series", "rail-guide", "rail-favorites", "rail-history", "rail-search"}));
  // Not loaded: the three tabs only.
  EXPECT_EQ(keysOf(galleryRailEntries({}, {false, HomeTab::series, {}}, false, 900)),
            (V{"rail-live", "rail-movies", "rail-series*"}));
  // An open favourites view selects its entry, not the tab.
  EXPECT_EQ(
      keysOf(galleryRailEntries({true, false, false}, loadedOn(HomeTab::movies, HomeViewKind::favorites), false, 800)),
      (V{"rail-live", "rail-movies", "rail-series", "rail-guide", "rail-favorites*", "rail-history", "rail-search"}));
  // An open page on the "all" view belongs to search, so the search entry is selected and not the
  // films tab.
  EXPECT_EQ(
      keysOf(galleryRailEntries({true, false, false}, loadedOn(HomeTab::movies, HomeViewKind::all), false, 800)).back(),
      "rail-search*");
  // At 800 the guide entry is present in fourth place, which also moves history to position 5 in
  // the next check.
  EXPECT_EQ(keysOf(galleryRailEntries({false, false, true}, loadedOn(HomeTab::live), false, 800))[3], "rail-guide*");
  EXPECT_EQ(keysOf(galleryRailEntries({false, true, false}, loadedOn(HomeTab::live), false, 800))[5], "rail-history*");
  // A category page selects nothing.
  for (const auto& e :
       galleryRailEntries({true, false, false}, loadedOn(HomeTab::live, HomeViewKind::group), false, 800)) {
    // A category has no entry of its own in the rail, and the tab must not be selected in its
    // place.
    EXPECT_FALSE(e.selected) << e.key;
  }
  // The limit is inclusive: 720 is wide, 719 is not.
  EXPECT_TRUE(galleryWide(720));
  EXPECT_FALSE(galleryWide(719));
}

TEST(GalleryPages, BottomBarHeaderAndBack) {
  struct Row {
    const char* what;
    GalleryPages pages;
    GalleryPlace place;
    int bar;
    std::string_view title;
    GalleryBack back;
  };
  const GalleryPages none{};
  const GalleryPages view{true, false, false};
  const GalleryPages history{false, true, false};
  const GalleryPages guide{false, false, true};
  const GalleryPages filmDetail{false, false, false, true, false};
  const GalleryPages seriesDetailOverHistory{false, true, false, true, true};
  // Bar positions are live 0, films 1, series 2, favourites 3 and history 4. The bar shows where
  // the user is, the header what is open: a film detail over the live tab keeps bar 0 but takes
  // the films title. History that is still loading has no effect, so bar, title and back fall to
  // the films tab beneath.
  const Row rows[] = {
      {"live", none, loadedOn(HomeTab::live), 0, "homeTabLive", GalleryBack::leave},
      {"series", none, loadedOn(HomeTab::series), 2, "homeTabSeries", GalleryBack::leave},
      {"favourites page", view, loadedOn(HomeTab::movies, HomeViewKind::favorites), 3, "homeTabMovies",
       GalleryBack::view},
      {"category page", view, loadedOn(HomeTab::movies, HomeViewKind::group), 1, "homeTabMovies", GalleryBack::view},
      {"history", history, loadedOn(HomeTab::movies), 4, "categoryHistory", GalleryBack::history},
      {"history while loading", history, {false, HomeTab::movies, {}}, 1, "homeTabMovies", GalleryBack::leave},
      {"guide", guide, loadedOn(HomeTab::live), 0, "guideModeGuideTooltip", GalleryBack::guide},
      {"film detail", filmDetail, loadedOn(HomeTab::live), 0, "homeTabMovies", GalleryBack::detail},
      {"series detail over history", seriesDetailOverHistory, loadedOn(HomeTab::live), 4, "homeTabSeries",
       GalleryBack::detail},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(galleryBarIndex(row.pages, row.place), row.bar) << row.what;
    EXPECT_EQ(galleryHeaderTitle(row.pages, row.place), row.title) << row.what;
    EXPECT_EQ(galleryBack(row.pages, row.place), row.back) << row.what;
  }
  // Detail over history: back closes the detail, then the history, then
  // leaves.
  GalleryPages pages = seriesDetailOverHistory;
  // Only the detail flag is cleared; the series flag stays set and must not matter once the detail
  // is closed.
  pages.detail = false;
  EXPECT_EQ(galleryBack(pages, loadedOn(HomeTab::live)), GalleryBack::history);
  pages.historyOpen = false;
  EXPECT_EQ(galleryBack(pages, loadedOn(HomeTab::live)), GalleryBack::leave);
}

}  // namespace
}  // namespace tavero

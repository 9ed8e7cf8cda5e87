/*
 * Checks how a flat list of channels becomes a catalog of live channels, films and series, each
 * with its categories. Entries get an address from live(), film() or episodeUrl(), and the address
 * decides the kind. A catalog holds pointers into the shared channel list, so many checks compare
 * addresses rather than texts, and a catalog must go with the very list it was built on. It can
 * come from one call, from numbered blocks joined in list order, from ready parts or from stored
 * indexes; the tests cover these ways and the refusal of bad pointers and ranges.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "models/catalog.h"
#include "models/content_keys.h"
#include "models/playlist.h"
#include "support/catalog_compare.h"
#include "util/text.h"

namespace tavero {
namespace {

// An address of one of these three shapes places an entry; its name does not. "Show" without an
// episode mark still becomes an episode when it stands at a series address.
std::string live(int id) { return "http://h/live/u/p/" + std::to_string(id) + ".ts"; }
std::string film(int id) { return "http://h/movie/u/p/" + std::to_string(id) + ".mkv"; }
std::string episodeUrl(int id) { return "http://h/series/u/p/" + std::to_string(id) + ".mp4"; }

Channel entry(const std::string& name, const std::string& url, std::optional<std::string_view> group = std::nullopt,
              std::optional<std::string_view> logo = std::nullopt) {
  return Channel(name, url, {.logo = logo, .group = SharedText::from(group)});
}

template <typename T>
std::vector<std::string> categoryNames(const std::vector<Category<T>>& categories) {
  std::vector<std::string> names;
  for (const auto& c : categories) names.push_back(c.name.value_or("<none>"));
  return names;
}

std::vector<std::string> channelNames(std::span<const Channel* const> channels) {
  std::vector<std::string> names;
  for (const Channel* c : channels) names.emplace_back(c->name());
  return names;
}

TEST(Catalog, GroupsAndOrdersCategories) {
  struct Row {
    const char* label;
    std::vector<std::optional<std::string_view>> groups;  // of live entries named 0, 1, 2...
    std::vector<std::string> order;
    std::vector<std::string> categories;
  };
  // Names found in the order come first, by rank; the rest follow by first appearance, and the
  // unnamed one is last. With groups A, B, C and order C, A the ranks are C 0 and A 1, so the
  // result is C, A, B. A repeated name keeps its last place: in X, A, B, X the ranks are A 1, B 2
  // and X 3, which gives A, B, X.
  const Row rows[] = {
      {"first appearance, unnamed last", {"B", std::nullopt, "A", "B"}, {}, {"B", "A", "<none>"}},
      {"ranked first", {"B", std::nullopt, "A", "B"}, {"A"}, {"A", "B", "<none>"}},
      {"ranks follow the order", {"A", "B", "C"}, {"C", "A"}, {"C", "A", "B"}},
      {"a repeated name ranks by its last place", {"A", "X", "B"}, {"X", "A", "B", "X"}, {"A", "B", "X"}},
      {"unknown names in the order do nothing", {"A", "B"}, {"Z", "Y"}, {"A", "B"}},
      {"no unnamed category without ungrouped entries", {"A"}, {}, {"A"}},
      {"only ungrouped entries", {std::nullopt, std::nullopt}, {"A"}, {"<none>"}},
      {"names compare exactly", {"News", "news", "News "}, {}, {"News", "news", "News "}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ChannelList channels;
    for (std::size_t i = 0; i < row.groups.size(); ++i) {
      channels.push_back(entry(std::to_string(i), live(static_cast<int>(i)), row.groups[i]));
    }
    const Catalog catalog = Catalog::fromChannels(std::make_shared<const ChannelList>(std::move(channels)), row.order);
    EXPECT_EQ(categoryNames(catalog.liveCategories()), row.categories);
    std::size_t total = 0;
    for (const auto& c : catalog.liveCategories()) total += c.items.size();
    EXPECT_EQ(total, row.groups.size());
  }
}

TEST(Catalog, SplitsByKindAndKeepsTheVeryEntries) {
  const Playlist playlist(ChannelList{
      entry("One", live(1), "News"),
      entry("Film A", film(2), "Action"),
      entry("Show S01E02", episodeUrl(3), "Drama"),
      entry("Two", live(4), "Sport"),
      entry("Film B", film(5)),
      entry("Three", live(6), "News"),
  });
  const Catalog& catalog = playlist.catalog();
  EXPECT_EQ(channelNames(catalog.live()), (std::vector<std::string>{"One", "Two", "Three"}));
  EXPECT_EQ(channelNames(catalog.movies()), (std::vector<std::string>{"Film A", "Film B"}));
  EXPECT_EQ(categoryNames(catalog.liveCategories()), (std::vector<std::string>{"News", "Sport"}));
  EXPECT_EQ(channelNames(catalog.liveCategories()[0].items), (std::vector<std::string>{"One", "Three"}));
  EXPECT_EQ(categoryNames(catalog.movieCategories()), (std::vector<std::string>{"Action", "<none>"}));
  ASSERT_EQ(catalog.series().size(), 1u);

  const ChannelList& channels = playlist.channels();
  // Equal addresses, not equal texts: the catalog points into the playlist's own list and copies
  // no channel, so its pointers are good only as long as that list.
  EXPECT_EQ(&catalog.channels(), &channels);
  EXPECT_EQ(catalog.live()[1], &channels[3]);
  EXPECT_EQ(catalog.movies()[0], &channels[1]);
  EXPECT_EQ(catalog.series()[0].episodes()[0].channel, &channels[2]);
  // indexOf gives the place in the whole list, not among the films: Film B is the second film but
  // entry 4.
  EXPECT_EQ(catalog.indexOf(catalog.movies()[1]), 4u);
}

TEST(Catalog, GathersSeriesByNormalisedTitle) {
  const Playlist playlist(ChannelList{
      entry("Show S01E02", episodeUrl(1), "Drama", "http://l/show.png"),
      entry("Other 1x01", episodeUrl(2)),
      entry("  show   s01e01", episodeUrl(3), "Action", "http://l/other.png"),
      entry("Show", episodeUrl(4), "Drama"),
      entry("S01E01", episodeUrl(5)),
      entry("ShowS01E02", episodeUrl(6)),
      entry("Show S02E01", episodeUrl(7)),
      entry("Show S01E10", episodeUrl(8)),
  });
  const Catalog& catalog = playlist.catalog();
  const auto& series = catalog.series();
  ASSERT_EQ(series.size(), 4u);

  // Series stand in order of first appearance, and a title keeps the spelling of its first entry,
  // here "Show" and not "show".
  const Series& show = series[0];
  EXPECT_EQ(show.title(), "Show");
  struct Ep {
    std::string_view name;
    std::optional<int> season;
    std::optional<int> episode;
  };
  // Episodes without numbers come first, then the rest by season and by episode. In the list they
  // came as S01E02, s01e01, no mark, S02E01 and S01E10.
  const std::vector<Ep> expected = {{"Show", std::nullopt, std::nullopt},
                                    {"  show   s01e01", 1, 1},
                                    {"Show S01E02", 1, 2},
                                    {"Show S01E10", 1, 10},
                                    {"Show S02E01", 2, 1}};
  ASSERT_EQ(show.episodes().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(show.episodes()[i].channel->name(), expected[i].name);
    EXPECT_EQ(show.episodes()[i].season, expected[i].season);
    EXPECT_EQ(show.episodes()[i].episode, expected[i].episode);
  }
  EXPECT_EQ(std::vector<std::string_view>(show.groups().begin(), show.groups().end()),
            (std::vector<std::string_view>{"Drama", "Action"}));
  // The logo is the first in list order, not in episode order: S01E02 came before s01e01 in the
  // list, so show.png wins over other.png.
  EXPECT_EQ(show.logo(), "http://l/show.png");
  EXPECT_EQ(show.seasons(), (std::vector<int>{1, 2}));

  EXPECT_EQ(series[1].title(), "Other");
  EXPECT_EQ(series[1].logo(), std::nullopt);
  // A name that is only a mark, or a mark glued to the title, names its own
  // series without numbers.
  EXPECT_EQ(series[2].title(), "S01E01");
  EXPECT_EQ(series[2].episodes()[0].season, std::nullopt);
  EXPECT_EQ(series[3].title(), "ShowS01E02");

  // Show stands in both of its groups; the others only in the unnamed one.
  EXPECT_EQ(categoryNames(catalog.seriesCategories()), (std::vector<std::string>{"Drama", "Action", "<none>"}));
  const auto items = [&](std::size_t i) {
    const auto span = catalog.seriesCategories()[i].items;
    return std::vector<const Series*>(span.begin(), span.end());
  };
  EXPECT_EQ(items(0), (std::vector<const Series*>{&show}));
  EXPECT_EQ(items(1), (std::vector<const Series*>{&show}));
  // Two entries of Show have no group, yet Show is not in the unnamed category: a series goes
  // there only when none of its episodes has a group.
  EXPECT_EQ(items(2), (std::vector<const Series*>{&series[1], &series[2], &series[3]}));
}

TEST(Catalog, SeriesLogoIsTheFirstPresentOne) {
  const Playlist playlist(ChannelList{entry("Show S01E01", episodeUrl(1)),
                                      entry("Show S01E02", episodeUrl(2), std::nullopt, "http://l/2.png"),
                                      entry("Show S01E03", episodeUrl(3), std::nullopt, "http://l/3.png")});
  EXPECT_EQ(playlist.catalog().series()[0].logo(), "http://l/2.png");
}

TEST(Series, SeasonsAndEpisodesOfASeason) {
  const ChannelList channels{Channel("a", "1"), Channel("b", "2"), Channel("c", "3"), Channel("d", "4")};
  const std::vector<Episode> episodes{Episode{&channels[0], 2, 1}, Episode{&channels[1], std::nullopt, 5},
                                      Episode{&channels[2], 1, 1}, Episode{&channels[3], 2, 2}};
  const Series series("Show", episodes, {}, std::nullopt);
  // Seasons come out sorted and once each, although the episodes give 2, none, 1, 2.
  EXPECT_EQ(series.seasons(), (std::vector<int>{1, 2}));
  const auto second = series.episodesOf(2);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].channel, &channels[0]);
  EXPECT_EQ(second[1].channel, &channels[3]);
  // Asking with nullopt means the episodes that have no season, not all episodes; the one found
  // does have an episode number, 5.
  const auto none = series.episodesOf(std::nullopt);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].channel, &channels[1]);
  EXPECT_TRUE(series.episodesOf(7).empty());
}

TEST(Catalog, OrderAppliesToEveryKind) {
  const Playlist playlist(
      ChannelList{entry("L", live(1), "Live B"), entry("L2", live(2), "Live A"), entry("F", film(3), "Film B"),
                  entry("F2", film(4), "Film A"), entry("S S01E01", episodeUrl(5), "Series B"),
                  entry("T S01E01", episodeUrl(6), "Series A")},
      {}, {}, {"Live A", "Film A", "Series A"});
  // One order serves the three kinds: each takes from it the names it has, so Film A is second in
  // the order but comes first among films.
  const Catalog& catalog = playlist.catalog();
  EXPECT_EQ(categoryNames(catalog.liveCategories()), (std::vector<std::string>{"Live A", "Live B"}));
  EXPECT_EQ(categoryNames(catalog.movieCategories()), (std::vector<std::string>{"Film A", "Film B"}));
  EXPECT_EQ(categoryNames(catalog.seriesCategories()), (std::vector<std::string>{"Series A", "Series B"}));
}

// A large mixed list: the entries of one series lie far apart (in
// different blocks of the threaded pass), episodes come out of order, titles
// differ only in case and spacing, some names carry no mark, and some
// entries have no group or logo.
std::shared_ptr<const ChannelList> largeMixedList() {
  // A fixed seed makes a failure repeatable. Changing the number or order of the draws below gives
  // a different list, and with it other distances between the episodes of a series.
  std::mt19937 random(20261215);
  auto list = std::make_shared<ChannelList>();
  const std::vector<std::string> groups = {"News", "Sport", "Kids", "Films A", "Drama", "Docs"};
  for (int i = 0; i < 70000; ++i) {
    const unsigned pick = random() % 10;
    const std::optional<std::string_view> group =
        random() % 7 == 0 ? std::nullopt : std::optional<std::string_view>(groups[random() % groups.size()]);
    const std::string logoUrl = "http://l/" + std::to_string(i % 50) + ".png";
    const std::optional<std::string_view> logo =
        random() % 3 == 0 ? std::optional<std::string_view>(logoUrl) : std::nullopt;
    if (pick < 3) {
      list->push_back(Channel("Live " + std::to_string(i), live(i), {.group = SharedText::from(group)}));
    } else if (pick < 6) {
      list->push_back(Channel("Film " + std::to_string(i), film(i), {.logo = logo, .group = SharedText::from(group)}));
    } else {
      // Both spellings come down to the same title, so at most 400 series share the episodes,
      // about 70 each, and the spelling met first becomes the title.
      const std::string title = (random() % 2 ? "Show " : "show  ") + std::to_string(random() % 400);
      std::string name;
      switch (random() % 4) {
        case 0:
          name = title;  // no mark
          break;
        case 1:
          name = title + " " + std::to_string(random() % 5 + 1) + "x" + std::to_string(random() % 20 + 1);
          break;
        default:
          name = title + " S" + std::to_string(random() % 5 + 1) + "E" + std::to_string(random() % 20 + 1);
      }
      list->push_back(Channel(name, episodeUrl(i), {.logo = logo, .group = SharedText::from(group)}));
    }
  }
  return list;
}

// The large list with entries whose first group, logo or series only
// comes far down the list, past the blocks the first entries of the same
// series or kind were numbered in.
std::shared_ptr<const ChannelList> largeListWithLateFirsts() {
  const std::shared_ptr<const ChannelList> large = largeMixedList();
  auto list = std::make_shared<ChannelList>();
  // These two come first, so the series and the film are already known in the first block, while
  // the logo and second group of Late Show come 70000 entries later. The ids from 900001 up keep
  // clear of those of the large list, which end below 70000.
  list->push_back(entry("Late Show S02E01", episodeUrl(900001), "Shows"));
  list->push_back(entry("Late Film", film(900002)));
  list->insert(list->end(), large->begin(), large->end());
  list->push_back(entry("late show s01e03", episodeUrl(900003), "Shows at the end", "http://l/late.png"));
  list->push_back(entry("Late Show S01E01", episodeUrl(900004), "Shows", "http://l/later.png"));
  list->push_back(entry("Last Live", live(900005), "Only at the end"));
  list->push_back(entry("Last Film", film(900006), "Films at the end"));
  list->push_back(entry("Only Late S01E01", episodeUrl(900007)));
  return list;
}

// The reference: the list numbered in uneven stretches, the way a list that
// arrives is, taken in one after another.
Catalog builtInStretches(const std::shared_ptr<const ChannelList>& list, const std::vector<std::string>& order) {
  // One builder takes the stretches in list order, each starting where the last one ended. The
  // four take 35019 of the 70007 entries, and the rest, 34988, goes in as a fifth.
  CatalogBuilder builder;
  std::size_t at = 0;
  for (const std::size_t stretch : {std::size_t{1}, std::size_t{7}, std::size_t{5000}, std::size_t{30011}}) {
    const std::size_t count = std::min(stretch, list->size() - at);
    builder.add(CatalogBuilder::number(list->data() + at, count));
    at += count;
  }
  builder.add(CatalogBuilder::number(list->data() + at, list->size() - at));
  return std::move(builder).finish(list, order);
}

TEST(Catalog, AnyNumberOfThreadsGivesTheCatalogOfOnePassInListOrder) {
  const std::shared_ptr<const ChannelList> list = largeListWithLateFirsts();
  // The ranked name "Only at the end" belongs to a single live entry near the very end, so its
  // rank can take effect only once the last block has been joined.
  const std::vector<std::string> order{"Kids", "Only at the end", "Docs"};
  const Catalog reference = builtInStretches(list, order);
  for (const unsigned threads : {1u, 2u, 3u, 8u, 0u}) {
    SCOPED_TRACE(threads);
    const Catalog catalog = Catalog::fromChannels(list, order, threads);
    test::expectSameCatalog(catalog, reference);
  }
  {
    // Blocks numbered on their own, of any size, one of them empty.
    SCOPED_TRACE("numbered blocks");
    // Here all blocks are numbered before the first is added, so numbering cannot lean on what
    // earlier blocks found. The sizes 3, 0, 12345 and 1 leave 57658 entries for the last block.
    std::vector<CatalogBuilder::Block> blocks;
    std::size_t at = 0;
    for (const std::size_t size : {std::size_t{3}, std::size_t{0}, std::size_t{12345}, std::size_t{1}}) {
      blocks.push_back(CatalogBuilder::number(list->data() + at, size));
      at += size;
    }
    blocks.push_back(CatalogBuilder::number(list->data() + at, list->size() - at));
    CatalogBuilder builder;
    // Adding has to follow list order, because first appearance decides titles, logos and the
    // order of unranked categories.
    for (CatalogBuilder::Block& block : blocks) builder.add(std::move(block));
    EXPECT_EQ(builder.size(), list->size());
    test::expectSameCatalog(std::move(builder).finish(list, order), reference);
  }

  // What the late entries show.
  const Catalog catalog = Catalog::fromChannels(list, order);
  const auto late = std::find_if(catalog.series().begin(), catalog.series().end(),
                                 [](const Series& s) { return s.title() == "Late Show"; });
  ASSERT_NE(late, catalog.series().end());
  EXPECT_EQ(late - catalog.series().begin(), 0);
  // s01e03 with late.png stands before S01E01 with later.png in the list, so it gives the logo
  // although it is only the second episode.
  EXPECT_EQ(late->logo(), "http://l/late.png");
  EXPECT_EQ(std::vector<std::string_view>(late->groups().begin(), late->groups().end()),
            (std::vector<std::string_view>{"Shows", "Shows at the end"}));
  ASSERT_EQ(late->episodes().size(), 3u);
  EXPECT_EQ(late->episodes()[0].channel->name(), "Late Show S01E01");
  EXPECT_EQ(late->episodes()[1].channel->name(), "late show s01e03");
  EXPECT_EQ(late->episodes()[2].channel->name(), "Late Show S02E01");
  EXPECT_EQ(catalog.series().back().title(), "Only Late");
  // Kids has rank 0 and this name rank 1, so it comes before Docs and the unranked groups although
  // its one entry is almost the last in the list.
  EXPECT_EQ(catalog.liveCategories()[1].name, "Only at the end");
  EXPECT_EQ(catalog.movieCategories().back().name, std::nullopt);
  EXPECT_EQ(catalog.movieCategories().back().items.front()->name(), "Late Film");
  EXPECT_EQ(catalog.movieCategories()[catalog.movieCategories().size() - 2].name, "Films at the end");
}

TEST(Catalog, LargeListKeepsEveryEpisodesNumbersAcrossTheList) {
  const std::shared_ptr<const ChannelList> list = largeMixedList();
  const Catalog catalog = Catalog::fromChannels(list, {"Kids", "Docs"});
  // Episodes of one series come from all over the list.
  std::size_t lowest = list->size();
  std::size_t highest = 0;
  for (const Episode& e : catalog.series().front().episodes()) {
    lowest = std::min(lowest, catalog.indexOf(e.channel));
    highest = std::max(highest, catalog.indexOf(e.channel));
  }
  // Guards the test itself: the first series has to reach over more than 40000 of the 70000
  // positions, otherwise the checks below would not show that numbers survive the joining of
  // far-apart blocks.
  ASSERT_GT(highest - lowest, std::size_t{40000});
  std::size_t episodes = 0;
  for (const Series& series : catalog.series()) {
    for (const Episode& e : series.episodes()) {
      ++episodes;
      // The name is matched again here, apart from the catalog, and gives the season and episode
      // to expect; no mark means neither is set.
      const auto mark = matchEpisodeTitle(e.channel->name());
      ASSERT_EQ(e.season, mark ? std::optional<int>(mark->season) : std::nullopt) << e.channel->name();
      ASSERT_EQ(e.episode, mark ? std::optional<int>(mark->episode) : std::nullopt) << e.channel->name();
      ASSERT_EQ(normalizeSeriesTitle(mark ? mark->title : trimText(e.channel->name())),
                normalizeSeriesTitle(series.title()))
          << e.channel->name();
    }
  }
  EXPECT_EQ(episodes, list->size() - catalog.live().size() - catalog.movies().size());
}

TEST(Playlist, BuildsItsCatalogOnceForConcurrentReaders) {
  ChannelList channels;
  for (int i = 0; i < 2000; ++i) channels.push_back(entry("C" + std::to_string(i), live(i), "G"));
  const Playlist playlist(std::move(channels));
  // The constructor builds no catalog; the first call of catalog() does.
  EXPECT_FALSE(playlist.hasCatalog());
  std::vector<const Catalog*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    // Each thread writes only its own slot, and the slots are read after the joins, so the test
    // needs no lock. t is captured by value because the loop goes on changing it.
    threads.emplace_back([&, t] { seen[t] = &playlist.catalog(); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(playlist.hasCatalog());
  for (const Catalog* c : seen) EXPECT_EQ(c, seen[0]);
  EXPECT_EQ(seen[0]->live().size(), 2000u);

  // Copies share the list and the catalog.
  const Playlist copy = playlist;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(&copy.catalog(), seen[0]);
  EXPECT_EQ(&copy.channels(), &playlist.channels());
}

TEST(Playlist, TakesAPrebuiltCatalogOfItsOwnList) {
  auto channels = std::make_shared<const ChannelList>(
      ChannelList{entry("One", live(1), "News"), entry("Film", film(2)), entry("Show S01E01", episodeUrl(3))});
  const ChannelList& list = *channels;
  // Ready parts name channels by pointer but the series of a category by index into parts.series,
  // since the series get their final address only inside the catalog.
  CatalogParts parts;
  parts.live = {&list[0]};
  parts.liveCategories = {{"News", {&list[0]}}};
  parts.movies = {&list[1]};
  parts.movieCategories = {{std::nullopt, {&list[1]}}};
  parts.series = {{"Show", {Episode{&list[2], 1, 1}}, {}, "http://l/s.png"}};
  parts.seriesCategories = {{std::nullopt, {0}}};
  auto catalog = std::make_shared<const Catalog>(channels, parts);
  EXPECT_EQ(catalog->live()[0], &list[0]);
  EXPECT_EQ(catalog->liveCategories()[0].name, "News");
  EXPECT_EQ(catalog->movieCategories()[0].items[0], &list[1]);
  EXPECT_EQ(catalog->series()[0].episodes()[0].channel, &list[2]);
  EXPECT_EQ(catalog->series()[0].logo(), "http://l/s.png");
  EXPECT_EQ(catalog->seriesCategories()[0].items[0], &catalog->series()[0]);

  const Playlist playlist(channels, {"http://epg"}, {{"url-tvg", "http://epg"}}, {}, catalog);
  EXPECT_TRUE(playlist.hasCatalog());
  EXPECT_EQ(&playlist.catalog(), catalog.get());
  EXPECT_EQ(playlist.epgUrls(), (std::vector<std::string>{"http://epg"}));

  // A catalog over another list, or pointing outside its list, is refused.
  auto other = std::make_shared<const ChannelList>(*channels);
  // The other list is equal in content; it is refused because a catalog belongs to one list
  // object, and its pointers would lead out of this one.
  EXPECT_THROW(Playlist(other, {}, {}, {}, catalog), std::invalid_argument);
  const Channel stray("x", "y");
  CatalogParts strayChannel;
  strayChannel.movies = {&stray};
  EXPECT_THROW(Catalog(channels, strayChannel), std::invalid_argument);
  CatalogParts strayEpisode;
  strayEpisode.series = {{"S", {Episode{&(*other)[2], 1, 1}}, {}, std::nullopt}};
  EXPECT_THROW(Catalog(channels, strayEpisode), std::invalid_argument);
  CatalogParts straySeries;
  straySeries.seriesCategories = {{"G", {0}}};
  EXPECT_THROW(Catalog(channels, straySeries), std::invalid_argument);
}

TEST(Playlist, TakesACatalogOfStoredIndexes) {
  auto channels = std::make_shared<const ChannelList>(ChannelList{entry("One", live(1), "News"), entry("Film", film(2)),
                                                                  entry("Show S01E01", episodeUrl(3)),
                                                                  entry("Show S01E02", episodeUrl(4))});
  const ChannelList& list = *channels;
  const auto stored = [] {
    CatalogIndexes s;
    // One array serves the channel and series index lists, and each range is a start and a count
    // into it. The film category {3, 1} reads numbers[3], which is 1, so list[1]; the series
    // category {4, 1} reads numbers[4], which is 0, the first series and not a channel.
    s.numbers = {0, 1, 0, 1, 0};  // live, movies, the live category, the film category, the series category
    s.live = {0, 1};
    s.movies = {1, 1};
    s.liveCategories = {{"News", {2, 1}}};
    s.movieCategories = {{std::nullopt, {3, 1}}};
    s.episodes = {{3, 1, 2}, {2, 1, 1}};
    s.series = {{"Show", {"Drama"}, "http://l/s.png", {0, 2}}};
    s.seriesCategories = {{"Drama", {4, 1}}};
    return s;
  };
  const Catalog catalog(channels, stored());
  EXPECT_EQ(catalog.live()[0], &list[0]);
  EXPECT_EQ(catalog.movies()[0], &list[1]);
  EXPECT_EQ(catalog.liveCategories()[0].name, "News");
  EXPECT_EQ(catalog.liveCategories()[0].items[0], &list[0]);
  EXPECT_EQ(catalog.movieCategories()[0].name, std::nullopt);
  EXPECT_EQ(catalog.movieCategories()[0].items[0], &list[1]);
  ASSERT_EQ(catalog.series().size(), 1u);
  const Series& show = catalog.series()[0];
  EXPECT_EQ(show.title(), "Show");
  EXPECT_EQ(show.logo(), "http://l/s.png");
  ASSERT_EQ(show.groups().size(), 1u);
  EXPECT_EQ(show.groups()[0], "Drama");
  ASSERT_EQ(show.episodes().size(), 2u);
  // Stored order is taken as it is: S01E02 stays ahead of S01E01, so whoever stores the indexes
  // has to put the episodes in order first.
  EXPECT_EQ(show.episodes()[0].channel, &list[3]);
  EXPECT_EQ(show.episodes()[0].episode, 2);
  EXPECT_EQ(show.episodes()[1].channel, &list[2]);
  EXPECT_EQ(catalog.seriesCategories()[0].items[0], &show);

  // Indexes or ranges outside what they point into are refused.
  struct Row {
    const char* name;
    void (*damage)(CatalogIndexes&);
  };
  // Each row breaks one limit: the four channels allow indexes 0 to 3, so 4 is the first bad one,
  // and with a single series 1 is the first bad series index.
  const Row rows[] = {
      {"channel index", [](CatalogIndexes& s) { s.numbers[1] = 4; }},
      {"episode channel", [](CatalogIndexes& s) { s.episodes[1].channel = 9; }},
      {"series index", [](CatalogIndexes& s) { s.numbers[4] = 1; }},
      {"range past the indexes",
       [](CatalogIndexes& s) {
         // Start 4 is still inside the five numbers, but 4 + 2 = 6 is past them.
         s.liveCategories[0].items = {4, 2};
       }},
      {"range far past the indexes",
       [](CatalogIndexes& s) {
         // 1 plus the highest std::size_t wraps to 0, so a check on the plain sum would let this
         // through; the count has to be compared with what is left after the start.
         s.movies = {1, std::size_t(-1)};
       }},
      {"range past the episodes",
       [](CatalogIndexes& s) {
         s.series[0].episodes = {1, 2};
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Fresh indexes for each row, so that only one thing is wrong at a time.
    CatalogIndexes damaged = stored();
    row.damage(damaged);
    EXPECT_THROW(Catalog(channels, std::move(damaged)), std::invalid_argument);
  }
}

TEST(Playlist, EmptyAndMovedFromPlaylistsReadAsEmpty) {
  Playlist playlist(ChannelList{entry("One", live(1))});
  const Playlist taken = std::move(playlist);
  EXPECT_EQ(taken.channels().size(), 1u);
  // A moved-from playlist can still be read: it gives an empty list and an empty catalog, the same
  // as one that was never filled.
  EXPECT_TRUE(playlist.channels().empty());        // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(playlist.catalog().live().empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(Playlist().catalog().series().empty());
}

}  // namespace
}  // namespace tavero

/*
 * Checks which continue-watching cards a watch history gives and what is offered after an episode
 * or film ends. The fixture builds one catalog and indexes its channels by content key and its
 * series by episode URL. cards() hands those maps, with the progress and hidden keys a test has
 * set beforehand, to continueWatching as callbacks. The up-next tests call their functions
 * directly with series and channels of the same catalog, except the test of duplicate copies,
 * which builds its own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/continue_watching.h"
#include "library/up_next.h"
#include "models/catalog.h"
#include "models/content_keys.h"

namespace tavero {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// The id in the path ends up in the content key: filmUrl(5) keys as "movie:5" and episodeUrl(103)
// as "series:103", which is how the tests name entries.
std::string filmUrl(int id) { return "http://h/movie/u/p/" + std::to_string(id) + ".mkv"; }
std::string episodeUrl(int id) { return "http://h/series/u/p/" + std::to_string(id) + ".mp4"; }

Channel entry(const std::string& name, const std::string& url, std::optional<std::string_view> group = std::nullopt,
              std::optional<std::string_view> logo = std::nullopt) {
  return Channel(name, url, {.logo = logo, .group = SharedText::from(group)});
}

// The completed flag is passed in, not worked out from the position, so a test can mark a film
// completed at 50 minutes as well as at 60.
WatchProgress at(std::chrono::microseconds position, bool completed = false) {
  return WatchProgress{position, minutes(60), Instant(seconds(1)), completed};
}

// A catalog of films 1..30, a two-season show "Saga" (episodes 101..104, with
// 103 and 104 in season 2, listed out of order), a one-season show "Solo"
// (201, 202, and 203 without an episode mark) and twelve one-episode shows.
class LibraryCatalog : public ::testing::Test {
 protected:
  LibraryCatalog() {
    ChannelList list;
    for (int i = 1; i <= 30; ++i) {
      list.push_back(entry("Film " + std::to_string(i), filmUrl(i), i % 2 == 0 ? "Even" : "Odd",
                           "http://img/f" + std::to_string(i)));
    }
    // Of Saga's entries only this one has a logo, and it stands first in the list though it opens
    // season 2. A card for episode 101 must still show this image.
    list.push_back(entry("Saga S02E01", episodeUrl(103), std::nullopt, "http://img/saga"));
    list.push_back(entry("Saga S01E01", episodeUrl(101)));
    list.push_back(entry("Saga S01E02", episodeUrl(102)));
    list.push_back(entry("Saga S02E02", episodeUrl(104)));
    list.push_back(entry("Solo S01E01", episodeUrl(201)));
    list.push_back(entry("Solo S01E02", episodeUrl(202), std::nullopt, "http://img/solo2"));
    list.push_back(entry("Solo S01E03", episodeUrl(203)));
    list.push_back(entry("Solo extra", episodeUrl(299)));
    list.push_back(entry("Live", "http://h/live/u/p/1.ts"));
    for (int i = 0; i < 12; ++i) {
      list.push_back(entry("Other" + std::to_string(i) + " S01E01", episodeUrl(300 + i)));
    }
    list.push_back(entry("Empty", episodeUrl(999)));  // its own "series"; treated as unheld below
    // The maps below store bare pointers, so they are filled only once the catalog exists, from
    // its own channels and series and not from the list, which has been moved away. No test
    // replaces the catalog, so the pointers hold for the whole test.
    catalog =
        std::make_unique<Catalog>(Catalog::fromChannels(std::make_shared<const ChannelList>(std::move(list)), {}));
    for (const Channel& c : catalog->channels()) byKey[contentKey(c)] = &c;
    for (const Series& s : catalog->series()) {
      for (const Episode& e : s.episodes()) seriesByUrl[std::string(e.channel->url())] = &s;
    }
  }

  // An unknown title throws, so a mistyped name fails the test at once instead of handing a null
  // series to the code under test.
  const Series& series(std::string_view title) const {
    for (const Series& s : catalog->series()) {
      if (s.title() == title) return s;
    }
    throw std::out_of_range(std::string(title));
  }
  const Channel& channel(const std::string& key) const { return *byKey.at(key); }

  // The first key is the newest: key 0 gets second 1000, key 1 second 999, and so on. Progress and
  // hidden keys are looked up during the call, so a test sets them before calling this.
  std::vector<ContinueItem> cards(const std::vector<std::string>& historyKeys) {
    history.clear();
    for (std::size_t i = 0; i < historyKeys.size(); ++i) {
      history.push_back({historyKeys[i], Instant(seconds(1000 - static_cast<int>(i)))});
    }
    ContinueInputs in;
    in.history = history;
    // Null stands for a history key the catalog does not hold, such as "movie:404".
    in.resolve = [this](std::string_view key) -> const Channel* {
      auto it = byKey.find(std::string(key));
      return it == byKey.end() ? nullptr : it->second;
    };
    in.isHidden = [this](const Channel& c) { return hidden.count(contentKey(c)) != 0; };
    in.progressOf = [this](std::string_view key) -> std::optional<WatchProgress> {
      auto it = progress.find(std::string(key));
      if (it == progress.end()) return std::nullopt;
      return it->second;
    };
    in.showOfEpisode = [this](const Channel& c) -> const Series* {
      // The catalog does build a series for this entry, so the lookup below could find it;
      // answering null here makes it an episode that no series holds.
      if (c.url() == episodeUrl(999)) return nullptr;
      auto it = seriesByUrl.find(std::string(c.url()));
      return it == seriesByUrl.end() ? nullptr : it->second;
    };
    return continueWatching(in);
  }

  std::unique_ptr<Catalog> catalog;
  std::map<std::string, const Channel*> byKey;
  std::map<std::string, const Series*> seriesByUrl;
  std::vector<HistoryEntry> history;
  // Keyed by content key, like hidden. Each test gets a fresh fixture, so changes to either do not
  // reach the next test, but they do last between calls within one.
  std::map<std::string, WatchProgress> progress;
  KeySet hidden;
};

TEST_F(LibraryCatalog, EpisodePositions) {
  const Series& saga = series("Saga");
  ASSERT_EQ(saga.episodes().size(), 4U);
  // Index 2 is episode 103, because the series orders its episodes by season and number, not by
  // list position. Numbers restart with the season, so the position is season 2, number 1, not
  // number 3.
  EXPECT_EQ(episodePosition(saga.episodes()[2], saga), (EpisodePosition{2, 1}));
  const Series& solo = series("Solo");
  // The name says S01, yet the season is left out because the show has only one.
  EXPECT_EQ(episodePosition(solo.episodes()[1], solo), (EpisodePosition{std::nullopt, 2}));
  EXPECT_EQ((EpisodePosition{std::nullopt, 2}).toString(), "EpisodePosition(season: null, number: 2)");
  EXPECT_EQ((EpisodePosition{3, 7}).toString(), "EpisodePosition(season: 3, number: 7)");
  // Swapped values must hash apart; a hash that merely added the two fields would give 3 for both
  // and fail here.
  EXPECT_NE(EpisodePositionHash()(EpisodePosition{1, 2}), EpisodePositionHash()(EpisodePosition{2, 1}));
  // "Solo extra" is its own series without marks; an episode without a number has no position.
  const Series& extra = series("Solo extra");
  EXPECT_FALSE(episodePosition(extra.episodes()[0], extra));
}

TEST_F(LibraryCatalog, ContinueWatchingFilms) {
  std::vector<std::string> keys;
  for (int i = 1; i <= 30; ++i) {
    keys.push_back("movie:" + std::to_string(i));
    progress["movie:" + std::to_string(i)] = at(minutes(10));
  }
  auto result = cards(keys);
  // All thirty films are in progress, but the cards stop at twelve, newest first, so Film 13 and
  // later are dropped.
  ASSERT_EQ(result.size(), 12U);
  EXPECT_EQ(result[0].title, "Film 1");
  EXPECT_EQ(result[11].title, "Film 12");
  EXPECT_EQ(result[1].detail, "Even");
  EXPECT_EQ(result[1].imageUrl, "http://img/f2");
  EXPECT_FALSE(result[1].position);
  EXPECT_EQ(result[1].progress, at(minutes(10)));

  // Films 1 to 4 are each ruled out for a different reason: ten seconds is too little, film 2 is
  // completed, film 3 has no progress and film 4 is hidden. Film 5 keeps its ten minutes from the
  // loop above and gives the one card.
  progress["movie:1"] = at(seconds(10));
  progress["movie:2"] = at(minutes(50), true);
  progress.erase("movie:3");
  hidden.insert("movie:4");
  result = cards({"movie:1", "movie:2", "movie:3", "movie:4", "live:1", "movie:404", "movie:5"});
  ASSERT_EQ(result.size(), 1U);
  EXPECT_EQ(result[0].title, "Film 5");
  // With the progress that earned the films a card, the live channel still gets none, so it is its
  // kind that keeps it out, not missing progress.
  progress["live:1"] = at(minutes(10));
  EXPECT_EQ(cards({"live:1"}).size(), 0U);
}

TEST_F(LibraryCatalog, ContinueWatchingShows) {
  struct Row {
    const char* name;
    std::map<std::string, WatchProgress> progress;
    std::vector<std::string> history;
    std::optional<std::string> cardKey;  // none: no card
    bool next;
    std::optional<EpisodePosition> position;
  };
  // In the first row 102 is newest but only five seconds in, so it is passed over; 103 at nine
  // minutes gives the card, and the older 101 adds no second one. A completed episode settles the
  // show at once: in the third row 104 has no successor, and 101 is not used instead.
  const Row rows[] = {
      {"newest usable entry of the show wins",
       {{"series:101", at(minutes(5))}, {"series:102", at(seconds(5))}, {"series:103", at(minutes(9))}},
       {"series:102", "series:103", "series:101"},
       "series:103",
       false,
       EpisodePosition{2, 1}},
      {"completed episode offers the next, across the season",
       {{"series:102", at(minutes(60), true)}},
       {"series:102"},
       "series:103",
       true,
       EpisodePosition{2, 1}},
      {"completed last episode hides the older entries too",
       {{"series:104", at(minutes(60), true)}, {"series:101", at(minutes(5))}},
       {"series:104", "series:101"},
       std::nullopt,
       false,
       std::nullopt},
      {"next already completed gives no card",
       {{"series:101", at(minutes(60), true)}, {"series:102", at(minutes(60), true)}},
       {"series:101"},
       std::nullopt,
       false,
       std::nullopt},
      {"completed newer than its successor in progress",
       {{"series:101", at(minutes(60), true)}, {"series:102", at(minutes(20))}},
       {"series:101", "series:102"},
       "series:102",
       true,
       EpisodePosition{1, 2}},
      {"single season: no season in the position",
       {{"series:202", at(minutes(20))}},
       {"series:202"},
       "series:202",
       false,
       EpisodePosition{std::nullopt, 2}},
      {"episode without a number: no position",
       {{"series:299", at(minutes(20))}},
       {"series:299"},
       "series:299",
       false,
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The whole map is replaced, so no progress leaks from one row into the next.
    progress = row.progress;
    const auto result = cards(row.history);
    if (!row.cardKey) {
      EXPECT_TRUE(result.empty());
      continue;
    }
    ASSERT_EQ(result.size(), 1U);
    EXPECT_EQ(contentKey(result[0].channel), *row.cardKey);
    EXPECT_EQ(result[0].isNextEpisode, row.next);
    EXPECT_EQ(result[0].position, row.position);
    EXPECT_FALSE(result[0].detail);
    // A next-episode card carries no progress even when that episode has some: in the row where
    // 101 is completed, 102 has 20 minutes stored, yet its card shows none.
    EXPECT_EQ(result[0].progress.has_value(), !row.next);
  }

  // Titles and images: the series logo, else the episode's.
  progress = {{"series:101", at(minutes(5))}, {"series:201", at(minutes(5))}};
  // Entry 201 has no logo of its own, so its card shows the one that 202 gave the series.
  auto result = cards({"series:101", "series:201"});
  ASSERT_EQ(result.size(), 2U);
  EXPECT_EQ(result[0].title, "Saga");
  EXPECT_EQ(result[0].imageUrl, "http://img/saga");
  EXPECT_EQ(result[1].imageUrl, "http://img/solo2");

  // An episode that no series holds is shown like a film.
  progress = {{"series:999", at(minutes(5))}};
  result = cards({"series:999"});
  ASSERT_EQ(result.size(), 1U);
  EXPECT_EQ(result[0].title, "Empty");
  EXPECT_FALSE(result[0].position);

  // A hidden next episode gives no card.
  progress = {{"series:102", at(minutes(60), true)}};
  // The hidden 103 ends the search: 104 is not offered in its place.
  hidden.insert("series:103");
  EXPECT_TRUE(cards({"series:102"}).empty());
}

TEST_F(LibraryCatalog, UpNextAfterEpisode) {
  const Series& saga = series("Saga");
  // Episode 102 closes season 1, so the next one is found across the season. While there is a next
  // episode, no suggestions are given.
  UpNext up = upNextAfterEpisode(saga, channel("series:102"));
  ASSERT_TRUE(up.next);
  EXPECT_EQ(contentKey(*up.next), "series:103");
  EXPECT_EQ(up.title, "Saga");
  EXPECT_EQ(up.position, (EpisodePosition{2, 1}));
  EXPECT_EQ(up.imageUrl, "http://img/saga");
  EXPECT_TRUE(up.suggestions.empty());

  // Ten related: two excluded and one without episodes leave seven.
  const Series noEpisodes("Nothing", {}, {}, std::nullopt);
  std::vector<const Series*> related{&series("Other0"), &noEpisodes};
  for (int i = 1; i <= 8; ++i) related.push_back(&series("Other" + std::to_string(i)));
  ASSERT_EQ(related.size(), 10U);
  // Exclusion goes by show key, which ignores case, so "OTHER5" removes the show titled "Other5".
  const KeySet exclude{showKey("Other0"), showKey("OTHER5")};
  // Episode 104 is the last, so the fields describing a next episode stay empty and the related
  // shows are suggested in the order given.
  up = upNextAfterEpisode(saga, channel("series:104"), exclude, related);
  EXPECT_FALSE(up.next);
  EXPECT_FALSE(up.title);
  EXPECT_FALSE(up.position);
  std::vector<std::string> titles;
  for (const auto& s : up.suggestions) titles.push_back(s.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Other1", "Other2", "Other3", "Other4", "Other6", "Other7", "Other8"}));
  ASSERT_FALSE(up.suggestions.empty());
  EXPECT_TRUE(up.suggestions[0].isSeries);
  EXPECT_EQ(up.suggestions[0].seasonCount, 1);
  EXPECT_EQ(up.suggestions[0].episodeCount, 1);
  EXPECT_FALSE(up.suggestions[0].subtitle);
  EXPECT_EQ(contentKey(up.suggestions[0].channel), "series:301");

  // Twelve usable: eight; the show itself is never suggested.
  std::vector<const Series*> twelve{&saga};
  for (int i = 0; i < 12; ++i) twelve.push_back(&series("Other" + std::to_string(i)));
  up = upNextAfterEpisode(saga, channel("series:104"), {}, twelve);
  ASSERT_EQ(up.suggestions.size(), 8U);
  EXPECT_EQ(up.suggestions[0].title, "Other0");
  EXPECT_EQ(up.suggestions[7].title, "Other7");
  // Not the last episode of Saga, but not found in it: suggestions too.
  up = upNextAfterEpisode(saga, channel("series:201"), {}, twelve);
  EXPECT_FALSE(up.next);
  EXPECT_EQ(up.suggestions.size(), 8U);
}

// A list carrying every episode twice (a dubbed group and a subtitled one):
// the copy of the episode just watched never comes next.
TEST(UpNext, PassesOverCopiesOfTheWatchedEpisode) {
  ChannelList list;
  list.push_back(entry("Twice S01E01", episodeUrl(401), "Series ES"));
  list.push_back(entry("Twice S01E02", episodeUrl(402), "Series ES"));
  list.push_back(entry("Twice S01E01", episodeUrl(411), "Series VOSE"));
  list.push_back(entry("Twice S01E02", episodeUrl(412), "Series VOSE"));
  const Catalog catalog = Catalog::fromChannels(std::make_shared<const ChannelList>(std::move(list)), {});
  // The four entries share one title, so they must merge into one series although their groups
  // differ; the rows below rely on that.
  ASSERT_EQ(catalog.series().size(), 1u);
  const Series& twice = catalog.series().front();
  struct Row {
    int watched;
    std::optional<int> next;
  };
  // After 411 comes 402, not 412 from the same group: the copy listed first is taken. After 402
  // only its copy 412 is left with that number, so nothing follows.
  for (const Row& row : std::vector<Row>{{401, 402}, {411, 402}, {402, std::nullopt}, {412, std::nullopt}}) {
    SCOPED_TRACE(row.watched);
    // The watched channel is built afresh and its name has no episode mark, so it can be found in
    // the series only through its URL, not by address or name.
    const UpNext up = upNextAfterEpisode(twice, Channel("Twice", episodeUrl(row.watched)));
    ASSERT_EQ(up.next.has_value(), row.next.has_value());
    if (row.next) {
      EXPECT_EQ(up.next->url(), episodeUrl(*row.next));
    }
  }
}

TEST_F(LibraryCatalog, UpNextAfterMovie) {
  const auto films = catalog->movies();
  std::vector<const Channel*> category{byKey.at("movie:1"), byKey.at("movie:2"), byKey.at("movie:3")};
  // The excluded film 2 is stepped over and does not end the search, so film 3 comes next.
  UpNext up = upNextAfterMovie(category, channel("movie:1"), films, {"movie:2"});
  ASSERT_TRUE(up.next);
  EXPECT_EQ(contentKey(*up.next), "movie:3");
  EXPECT_EQ(up.title, "Film 3");
  EXPECT_EQ(up.subtitle, "Odd");
  EXPECT_EQ(up.imageUrl, "http://img/f3");
  EXPECT_TRUE(up.suggestions.empty());

  // Every following film excluded: suggestions from the category, then all
  // films; never the film itself, never twice, never an excluded one.
  up = upNextAfterMovie(category, channel("movie:2"), films, {"movie:3", "movie:5"});
  EXPECT_FALSE(up.next);
  std::vector<std::string> keys;
  for (const auto& s : up.suggestions) {
    keys.push_back(contentKey(s.channel));
    EXPECT_FALSE(s.isSeries);
    EXPECT_EQ(s.seasonCount, 0);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"movie:1", "movie:4", "movie:6", "movie:7", "movie:8", "movie:9",
                                            "movie:10", "movie:11"}));
  EXPECT_EQ(up.suggestions[0].subtitle, "Odd");

  // A film outside the list: suggestions straight away.
  up = upNextAfterMovie({}, channel("movie:30"), films, {});
  EXPECT_FALSE(up.next);
  ASSERT_EQ(up.suggestions.size(), 8U);
  EXPECT_EQ(contentKey(up.suggestions[0].channel), "movie:1");
}

}  // namespace
}  // namespace tavero

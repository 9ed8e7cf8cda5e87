/*
 * Builds small playlists by hand, or from a seeded generator, and checks what the lazy index over
 * them returns: named categories, lists without adult groups, lookups by content key and lookups
 * from an episode to its show. Entries are made from a name, a URL and an optional group; the URL
 * alone decides whether an entry is live, a film or an episode, so the helpers below fix the kind.
 * Several checks compare addresses instead of texts, because lists and channels must be shared
 * with the playlist and not copied. The later tests cover the collision handling of the hash
 * table, then the folded name search with its result cache and its per-list cache. Both the index
 * and the search cache are also called from several threads at first use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "models/channel_index.h"
#include "models/content_keys.h"
#include "models/name_search.h"
#include "util/text.h"

namespace tavero {
namespace {

// The path word chooses the kind and the number before the dot becomes the stream id, so live(7)
// is stored under the key "live:7". Equal ids in two of these helpers give different keys, since
// the kind is part of the key.
std::string live(int id) { return "http://h/live/u/p/" + std::to_string(id) + ".ts"; }
std::string film(int id) { return "http://h/movie/u/p/" + std::to_string(id) + ".mkv"; }
std::string episodeUrl(int id) { return "http://h/series/u/p/" + std::to_string(id) + ".mp4"; }

// Without a group the entry carries no group at all, which the index lists under its label for the
// unnamed category. That differs from a group with an empty text.
Channel entry(const std::string& name, const std::string& url, std::optional<std::string_view> group = std::nullopt) {
  return Channel(name, url, {.group = SharedText::from(group)});
}

// Copies the names into strings in list order, so a failed comparison prints readable texts and
// also shows a wrong order.
std::vector<std::string> names(std::span<const Channel* const> channels) {
  std::vector<std::string> out;
  for (const Channel* c : channels) out.emplace_back(c->name());
  return out;
}

std::vector<std::string> titles(std::span<const Series* const> series) {
  std::vector<std::string> out;
  for (const Series* s : series) out.emplace_back(s->title());
  return out;
}

// Works for live, film and series categories alike, since it reads only the name that every
// LibraryCategory has here.
template <typename T>
std::vector<std::string> categoryNames(const std::vector<LibraryCategory<T>>& categories) {
  std::vector<std::string> out;
  for (const auto& c : categories) out.push_back(c.name);
  return out;
}

// With no adult group the index must hand out the existing lists instead of filtered copies.
// "Adult Swim" is in the data on purpose: the word "adult" in it must not make the group count.
TEST(ChannelIndex, WithoutAdultCategoriesSafeListsAreTheCatalogsOwn) {
  const Playlist playlist(ChannelList{entry("News", live(1), "News"), entry("Free", live(2)),
                                      entry("Film", film(1), "Drama"), entry("Show S01E01", episodeUrl(1), "Kids"),
                                      entry("Cartoons", live(3), "Adult Swim")});
  // The labels are, in order, those of the whole live, film and series lists and that of entries
  // without a group.
  const ChannelIndex index(playlist, {"Alle Sender", "Alle Filme", "Alle Serien", "Ohne Kategorie"});
  const Catalog& catalog = playlist.catalog();
  EXPECT_FALSE(index.hasAdultContent());
  // Equal data pointers prove that it is the same storage; equal contents alone would also pass
  // for a copy.
  EXPECT_EQ(index.liveSafe().data(), catalog.live().data());
  EXPECT_EQ(index.liveSafe().size(), catalog.live().size());
  EXPECT_EQ(index.moviesSafe().data(), catalog.movies().data());
  EXPECT_EQ(index.seriesSafe().data(), index.allSeries().data());
  EXPECT_EQ(titles(index.seriesSafe()), std::vector<std::string>{"Show"});
  // The unnamed category in the user's language; "all" first.
  EXPECT_EQ(categoryNames(index.live()),
            (std::vector<std::string>{"Alle Sender", "News", "Adult Swim", "Ohne Kategorie"}));
  // Position 0 is the whole list in playlist order. Position 3, the unnamed category, comes after
  // the named ones although "Free" stands before "Cartoons" in the playlist.
  EXPECT_EQ(names(index.live()[0].items), (std::vector<std::string>{"News", "Free", "Cartoons"}));
  EXPECT_EQ(names(index.live()[3].items), std::vector<std::string>{"Free"});
  EXPECT_EQ(categoryNames(index.movies()), (std::vector<std::string>{"Alle Filme", "Drama"}));
  EXPECT_EQ(categoryNames(index.series()), (std::vector<std::string>{"Alle Serien", "Kids"}));
  // Entry 1 is "Free", which has no group; a missing group must read as not adult.
  EXPECT_FALSE(index.isAdultChannel(catalog.channels()[1]));
}

// Checks which group names count as adult, then how that carries over to the three safe lists. A
// channel or film drops out by its own group, a series as soon as one of its episodes has an adult
// group.
TEST(ChannelIndex, AdultGroupsAndSafeLists) {
  struct Row {
    const char* group;
    bool adult;
  };
  // A marker counts only as a word of its own: "XXX" matches, "xxxl sports" does not, and neither
  // does "Essex News" with its inner letters. "Adult swim" is exempt in either letter case and
  // with more words after it.
  const std::vector<Row> rows = {
      {"XXX", true},         {"+18 Movies", true},  {"18+", true},          {"adult swim classics", false},
      {"ADULT SWIM", false}, {"Essex News", false}, {"xxxl sports", false}, {"Porno HD", true},
      {"Sports", false},
  };
  ChannelList channels;
  int id = 0;
  // The group is repeated in the name, so the expected safe list can be worked out from the rows.
  // Ids count up from 1, which keeps each live key distinct.
  for (const Row& row : rows) channels.push_back(entry(std::string("L ") + row.group, live(++id), row.group));
  channels.push_back(entry("No group", live(++id)));
  channels.push_back(entry("Film adult", film(1), "XXX"));
  channels.push_back(entry("Film ok", film(2), "Drama"));
  // One series under an adult and a clean group; one only under a clean one.
  channels.push_back(entry("Mixed S01E01", episodeUrl(1), "Comedy"));
  // The second episode alone pulls "Mixed" out of the safe series, although its first episode is
  // in "Comedy".
  channels.push_back(entry("Mixed S01E02", episodeUrl(2), "+18 Movies"));
  channels.push_back(entry("Clean S01E01", episodeUrl(3), "Comedy"));
  const Playlist playlist(std::move(channels));
  const ChannelIndex index(playlist);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.group);
    EXPECT_EQ(index.adultGroups().contains(std::string(row.group)), row.adult);
  }
  // The four are "XXX", "+18 Movies", "18+" and "Porno HD". "Film adult" and the second "Mixed"
  // episode reuse two of these names and add nothing to the set.
  EXPECT_EQ(index.adultGroups().size(), 4u);
  EXPECT_TRUE(index.hasAdultContent());
  // Safe lists keep the playlist order, so the expectation is the non-adult rows in row order,
  // followed by the ungrouped entry that was added after them.
  std::vector<std::string> expectedLive;
  for (const Row& row : rows) {
    if (!row.adult) expectedLive.push_back(std::string("L ") + row.group);
  }
  expectedLive.push_back("No group");
  EXPECT_EQ(names(index.liveSafe()), expectedLive);
  EXPECT_EQ(names(index.moviesSafe()), std::vector<std::string>{"Film ok"});
  EXPECT_EQ(titles(index.seriesSafe()), std::vector<std::string>{"Clean"});
  // The mixed series stays in its clean category's list and in "all".
  const auto& series = index.series();
  // Searched by name so that the test does not depend on where the category stands. The assertion
  // after it must stop the test on a miss, because the iterator is dereferenced next.
  const auto comedy = std::find_if(series.begin(), series.end(), [](const auto& c) { return c.name == "Comedy"; });
  ASSERT_NE(comedy, series.end());
  EXPECT_EQ(titles(comedy->items), (std::vector<std::string>{"Mixed", "Clean"}));
  // Position 0 is the whole series list, which is not filtered.
  EXPECT_EQ(titles(series[0].items), (std::vector<std::string>{"Mixed", "Clean"}));
  // Whole lists keep the adult items.
  EXPECT_EQ(index.live()[0].items.size(), rows.size() + 1);
}

// Follows the two ways into the index: from a content key to one channel, and from a show name or
// an episode to its series. Entries 0 and 1 share the key "live:7" although host, user and
// extension differ.
TEST(ChannelIndex, KeysShowsAndEpisodes) {
  const Playlist playlist(ChannelList{
      entry("First", live(7)),
      entry("Same key, other host", "http://other/live/x/y/7.m3u8"),
      entry("Film", film(1)),
      entry("The  Show S01E02", episodeUrl(2)),
      entry("the show S01E01", episodeUrl(1)),
      entry("Other S01E01", episodeUrl(3)),
  });
  const ChannelIndex index(playlist);
  const ChannelList& ch = playlist.channels();
  // The later of two entries with one key wins.
  ASSERT_NE(index.findByKey("live:7"), nullptr);
  EXPECT_EQ(index.findByKey("live:7")->name(), "Same key, other host");
  // Compares addresses: the index must point at the playlist's own entries, so the playlist has to
  // outlive it.
  EXPECT_EQ(index.findByKey(contentKey(ch[2])), &ch[2]);
  EXPECT_EQ(index.findByKey(contentKey(ch[4])), &ch[4]);
  // Six entries give five keys: live:7 once, one film and three episodes.
  EXPECT_EQ(index.byKey().size(), 5u);
  EXPECT_EQ(index.findByKey("movie:99"), nullptr);

  // "The  Show" with two blanks and "the show" are one series, and a query in capitals reaches it
  // too. The key is therefore independent of letter case and of repeated blanks.
  const Series* show = index.findShow(showKey("THE SHOW"));
  ASSERT_NE(show, nullptr);
  EXPECT_EQ(show->episodes().size(), 2u);
  // "The Show" and "Other"; the two spellings of the first do not count twice.
  EXPECT_EQ(index.shows().size(), 2u);

  struct Row {
    const char* label;
    Channel channel;
    const char* series;  // nullptr: none
  };
  // The row with a renamed copy shows that an episode is recognised by its URL, not by its name or
  // address. The last row has the same key, series:3, as "Other" but another URL, and an equal key
  // is not enough. The title keeps the spelling of the first entry in the list, double blank
  // included, even though that entry is episode 2.
  const std::vector<Row> rows = {
      {"live", ch[0], nullptr},
      {"film", ch[2], nullptr},
      {"episode", ch[3], "The  Show"},
      {"episode copy from elsewhere", Channel("renamed", episodeUrl(3)), "Other"},
      {"same id, other URL", Channel("x", "http://other/series/a/b/3.mp4"), nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Series* found = index.showOfEpisode(row.channel);
    // A null series in the row means that the lookup must return null: live entries, films and
    // foreign URLs belong to no show.
    if (!row.series) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->title(), row.series);
    }
  }
}

// Compares an index prepared in one go with one that builds on demand. Both read the same
// playlist, so a difference can only come from the way the parts were built.
TEST(ChannelIndex, PrepareAllBuildsEveryLazyPartWithTheSameResults) {
  const Playlist playlist(ChannelList{entry("News", live(1), "News"), entry("Late", live(2), "XXX Adult"),
                                      entry("Film", film(1), "Drama"), entry("Blue", film(2), "Adult Films"),
                                      entry("Show S01E01", episodeUrl(1), "Kids"),
                                      entry("Show S01E02", episodeUrl(2), "Kids")});
  using Part = ChannelIndex::Part;
  // Each listed part is checked before and after preparation. A part added to the index must be
  // added here as well, or it goes unchecked.
  const std::vector<Part> parts{Part::live,      Part::movies, Part::series, Part::allSeries, Part::adultGroups,
                                Part::safeLists, Part::byKey,  Part::shows,  Part::episodes};
  const ChannelIndex prepared(playlist);
  // Runs before prepareAll to show that the constructor builds none of these parts and that asking
  // isBuilt does not build one.
  for (Part part : parts) EXPECT_FALSE(prepared.isBuilt(part)) << static_cast<int>(part);
  prepared.prepareAll();
  for (Part part : parts) EXPECT_TRUE(prepared.isBuilt(part)) << static_cast<int>(part);

  // Against an index whose parts are built one by one on first use.
  const ChannelIndex lazy(playlist);
  EXPECT_EQ(categoryNames(prepared.live()), categoryNames(lazy.live()));
  EXPECT_EQ(categoryNames(prepared.movies()), categoryNames(lazy.movies()));
  EXPECT_EQ(categoryNames(prepared.series()), categoryNames(lazy.series()));
  EXPECT_EQ(titles(prepared.allSeries()), titles(lazy.allSeries()));
  EXPECT_EQ(prepared.adultGroups(), lazy.adultGroups());
  EXPECT_EQ(names(prepared.liveSafe()), names(lazy.liveSafe()));
  EXPECT_EQ(names(prepared.moviesSafe()), names(lazy.moviesSafe()));
  EXPECT_EQ(titles(prepared.seriesSafe()), titles(lazy.seriesSafe()));
  EXPECT_EQ(prepared.byKey().entries().size(), lazy.byKey().entries().size());
  EXPECT_EQ(prepared.shows().size(), lazy.shows().size());
  // Entry 4 is "Show S01E01" and entry 0 the live channel "News", which gives one hit and one miss
  // for the episode lookup.
  const Channel& episode = playlist.catalog().channels()[4];
  ASSERT_NE(prepared.showOfEpisode(episode), nullptr);
  EXPECT_EQ(prepared.showOfEpisode(episode)->title(), "Show");
  EXPECT_EQ(prepared.showOfEpisode(playlist.catalog().channels()[0]), nullptr);
  // "Late" is missing because its group "XXX Adult" counts as adult. This pins the actual content,
  // which agreement between two indexes would not.
  EXPECT_EQ(names(prepared.liveSafe()), std::vector<std::string>{"News"});
  // Reading does not build anything more: a single first use builds only
  // its own part (and what it stands on).
  const ChannelIndex one(playlist);
  (void)one.moviesSafe();
  EXPECT_TRUE(one.isBuilt(Part::safeLists));
  // The safe lists are filtered by the adult groups, so asking for one builds both parts, while
  // the key map and the episode lookup stay untouched.
  EXPECT_TRUE(one.isBuilt(Part::adultGroups));
  EXPECT_FALSE(one.isBuilt(Part::episodes));
  EXPECT_FALSE(one.isBuilt(Part::byKey));
}

// Tests the table on its own, with a hash that makes different keys meet. Later additions of a key
// must replace earlier ones, and a lookup must compare the key and not just the hash.
TEST(HashedKeyTable, KeysSharingAHashAreToldApart) {
  // A deliberately poor hash (the length) makes most keys collide.
  using Entry = std::pair<std::string, int>;
  // "a", "b", "e" and "f" all hash to 1, and "cc", "dd" and "zz" to 2, so a hit or miss among them
  // depends on the comparison alone.
  const auto hashOf = [](std::string_view key) { return static_cast<std::uint32_t>(key.size()); };
  // Tells the build which entries are duplicates. It looks at the key only; with the value
  // included, {"a", 1} and {"a", 3} would both stay.
  const auto same = [](const Entry& a, const Entry& b) { return a.first == b.first; };
  HashedKeyTable<Entry>::Builder builder;
  // Eight additions with five distinct keys. "a" comes three times, with 1, 3 and 7, and must end
  // up as 7.
  const std::vector<Entry> added = {{"a", 1}, {"b", 2}, {"a", 3}, {"cc", 4}, {"b", 5}, {"dd", 6}, {"a", 7}, {"e", 8}};
  for (const Entry& e : added) builder.add(hashOf(e.first), e);
  const auto table = HashedKeyTable<Entry>::build(std::move(builder), same);
  struct Row {
    const char* key;
    int value;  // 0: absent
  };
  // "f" and "zz" share a hash with stored keys and must still miss; the empty key has hash 0,
  // which no stored entry has.
  const std::vector<Row> rows = {{"a", 7}, {"b", 5}, {"cc", 4}, {"dd", 6}, {"e", 8}, {"f", 0}, {"zz", 0}, {"", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    const std::string_view key = row.key;
    // The caller supplies hash and comparison separately, and both must agree with what was used
    // when the entry was added.
    const Entry* found = table.find(hashOf(key), [key](const Entry& e) { return e.first == key; });
    if (row.value == 0) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->second, row.value);
    }
  }
  EXPECT_EQ(table.size(), 5u);
  // An empty builder must give a usable empty table.
  EXPECT_TRUE(HashedKeyTable<Entry>::build({}, same).empty());
}

TEST(ChannelIndex, KeyMapMatchesContentKeysOnAGeneratedList) {
  // Every entry is found under its own content key, and the entry found is
  // the last one of the catalog walk with that key.
  ChannelList channels;
  // A fixed seed with plain modulo arithmetic gives the same list on each run, so a failure can be
  // repeated.
  std::mt19937 random(5);
  for (int i = 0; i < 3000; ++i) {
    const int id = static_cast<int>(random() % 1500);  // many shared keys
    switch (random() % 4) {
      case 0:
        channels.push_back(entry("L" + std::to_string(i), live(id), "News"));
        break;
      case 1:
        channels.push_back(entry("F" + std::to_string(i), film(id), "Films"));
        break;
      case 2:
        channels.push_back(
            entry("S" + std::to_string(i % 40) + " S01E0" + std::to_string(i % 9 + 1), episodeUrl(id), "Shows"));
        break;
      default:
        // This path has none of the kind words, so the entry counts as live and its key is the URL
        // itself without the surrounding blanks.
        channels.push_back(entry("U" + std::to_string(i), "  http://elsewhere/" + std::to_string(id) + ".ts "));
        break;
    }
  }
  const Playlist playlist(std::move(channels));
  const ChannelIndex index(playlist);
  const Catalog& catalog = index.catalog();
  // Plain assignment overwrites, so the last channel of the walk stays for each key. The order,
  // live, then films, then episodes by series, has to follow the walk that the index makes.
  std::map<std::string, const Channel*> expected;
  for (const Channel* c : catalog.live()) expected[contentKey(*c)] = c;
  for (const Channel* c : catalog.movies()) expected[contentKey(*c)] = c;
  for (const Series& s : catalog.series()) {
    for (const Episode& e : s.episodes()) expected[contentKey(*e.channel)] = e.channel;
  }
  EXPECT_EQ(index.byKey().size(), expected.size());
  for (const auto& [key, channel] : expected) {
    // Addresses are compared, since several channels may share the key and only the last one is
    // right.
    ASSERT_EQ(index.findByKey(key), channel) << key;
  }
  // A set of the entries' addresses removes repeats; its size equals the number of keys only if no
  // channel is listed twice.
  std::set<const Channel*> listed(index.byKey().entries().begin(), index.byKey().entries().end());
  EXPECT_EQ(listed.size(), expected.size());
  // A kind prefix without an id is no stored key and must miss instead of matching the first live
  // entry.
  EXPECT_EQ(index.findByKey("live:"), nullptr);
  EXPECT_EQ(index.findByKey("http://elsewhere/1.ts "), nullptr);  // keys are trimmed URLs
}

TEST(ChannelIndex, ConcurrentFirstUseComputesOnce) {
  ChannelList channels;
  // Multiples of 3 go to the adult group. Of 0 to 1999 these are 667 numbers, which leaves the
  // 1333 safe channels expected below.
  for (int i = 0; i < 2000; ++i) channels.push_back(entry("C" + std::to_string(i), live(i), i % 3 ? "News" : "XXX"));
  const Playlist playlist(std::move(channels));
  const ChannelIndex index(playlist);
  // Sized before the threads start, so each thread writes its own element and the vector never
  // moves; no lock is needed.
  std::vector<std::span<const Channel* const>> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    // The loop counter is captured by value because it changes while the threads run; the rest is
    // shared by reference.
    threads.emplace_back([&, t] {
      seen[t] = index.liveSafe();
      (void)index.byKey().size();
    });
  }
  // The results may be read only after every thread has been joined.
  for (auto& t : threads) t.join();
  for (const auto& s : seen) {
    // The same address for all eight shows that they got one computed list and not several equal
    // ones.
    EXPECT_EQ(s.data(), seen[0].data());
    EXPECT_EQ(s.size(), 1333u);
  }
}

// Naive reference: fold each name and query on their own.
std::vector<std::uint32_t> naiveFilter(const std::vector<std::string>& list, std::string_view query) {
  // Only the query is trimmed, not the names. An empty query is found at position 0 of each name,
  // the empty one too, and so returns the full list.
  const std::string q = foldCaseText(trimText(query));
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (foldCaseText(list[i]).find(q) != std::string::npos) out.push_back(static_cast<std::uint32_t>(i));
  }
  return out;
}

// The callback hands out views into the caller's strings. Callers declare the list before the
// search, so these views stay valid as long as the search exists.
NameSearch searchOf(const std::vector<std::string>& list) {
  return NameSearch(FoldedNames(list.size(), [&](std::size_t i) { return std::string_view(list[i]); }));
}

TEST(NameSearch, MatchesFoldedUnicodeNames) {
  const std::vector<std::string> list = {
      "Café Crème", "CAFÉ NOIR", "Первый канал", "ПЕРВЫЙ HD", "الجزيرة", "Straße TV", "STRASSE",
      "ab",         "",          "Ab Cd",        "ΣΟΦΙΑ",     "εν",      "bc",
  };
  struct Row {
    const char* query;
    std::vector<std::uint32_t> expected;
  };
  // Expected numbers are positions in the list above, in ascending order. "strasse" also finds
  // "Straße TV" because ß folds to two letters, so a folded name can be longer than its original.
  // The empty query returns all thirteen positions, including that of the empty name.
  const std::vector<Row> rows = {
      {"café", {0, 1}},    {"  CAFÉ ", {0, 1}},
      {"cafe", {}},  // accents are not removed
      {"первый", {2, 3}},  {"ПЕРВЫЙ КАНАЛ", {2}},
      {"الجزيرة", {4}},    {"strasse", {5, 6}},
      {"STRASSE", {5, 6}}, {"σοφια", {10}},
      {"abc", {}},  // no match across two names ("ab" + "bc" neighbours)
      {"b", {7, 9, 12}},   {"", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
  };
  const NameSearch search = searchOf(list);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    EXPECT_EQ(*search.find(row.query), row.expected);
    // The second check holds the naive filter to the same hand-written results, which makes it fit
    // to act as the reference in the next test.
    EXPECT_EQ(*search.find(row.query), naiveFilter(list, row.query));
  }
}

// Runs many growing queries through one search object and compares each answer with a filter that
// keeps no state. Results narrowed from earlier hits must never differ from a full pass.
TEST(NameSearch, RefinementAgreesWithFreshFilter) {
  std::mt19937 rng(7);
  // Mixes letters of one and of several bytes, upper and lower case pairs, a blank that trimming
  // may remove, and ß, which grows when folded.
  const std::vector<std::string> alphabet = {"a", "b", "c", "É", "é", "ж", "Ж", " ", "ß", "س"};
  auto randomText = [&](std::size_t maxParts) {
    std::string s;
    const std::size_t n = rng() % (maxParts + 1);
    for (std::size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  std::vector<std::string> list;
  for (int i = 0; i < 500; ++i) list.push_back(randomText(8));
  // One search serves all rounds, so later queries may also start from results that earlier rounds
  // left behind.
  const NameSearch search = searchOf(list);
  for (int round = 0; round < 200; ++round) {
    // A query typed letter by letter, sometimes edited in the middle.
    std::string query;
    const std::size_t len = 1 + rng() % 4;
    for (std::size_t i = 0; i < len; ++i) {
      // Adding at the end or at the front keeps the previous query inside the new one, so each new
      // hit is among the previous hits and narrowing is allowed in both cases.
      if (rng() % 2) {
        query += alphabet[rng() % alphabet.size()];
      } else {
        query = alphabet[rng() % alphabet.size()] + query;
      }
      SCOPED_TRACE(query);
      ASSERT_EQ(*search.find(query), naiveFilter(list, query));
    }
  }
  // Fewer full scans than filter runs proves that some answers really came from narrowing;
  // otherwise the comparison above would have tested nothing but full scans.
  EXPECT_LT(search.fullScanCount(), search.filterCount());
}

// Uses the two counters to tell the three ways a query is answered: from the cache, by narrowing,
// or by a full scan. One filter run over the whole list raises both counters, a narrowing run only
// filterCount.
TEST(NameSearch, CacheHitDoesNotFilterAgain) {
  const std::vector<std::string> list = {"Sport 1", "Sport 2", "News", "SPORTS HD"};
  const NameSearch search = searchOf(list);
  const auto first = search.find("sport");
  EXPECT_EQ(search.filterCount(), 1u);
  EXPECT_EQ(search.fullScanCount(), 1u);
  const auto again = search.find(" SPORT ");  // same folded query
  // The same pointer means that the stored result itself came back, not a new equal one.
  EXPECT_EQ(again.get(), first.get());
  EXPECT_EQ(search.filterCount(), 1u);
  // A longer query filters the earlier hits only.
  EXPECT_EQ(*search.find("sports"), std::vector<std::uint32_t>{3});
  EXPECT_EQ(search.filterCount(), 2u);
  EXPECT_EQ(search.fullScanCount(), 1u);
  // An unrelated query scans again.
  EXPECT_EQ(*search.find("new"), std::vector<std::uint32_t>{2});
  EXPECT_EQ(search.fullScanCount(), 2u);
}

TEST(NameSearch, CacheIsPerList) {
  const Playlist playlist(
      ChannelList{entry("Sport A", live(1), "S"), entry("News", live(2), "N"), entry("Sport Film", film(1))});
  const ChannelIndex index(playlist);
  NameSearchCache cache;
  // Both lists get the same query and both answers are position 0, yet one means "Sport A" and the
  // other "Sport Film". Positions mean something only together with their list.
  const auto liveHits = cache.find(index.liveSafe(), "sport");
  const auto filmHits = cache.find(index.moviesSafe(), "sport");
  EXPECT_EQ(*liveHits, std::vector<std::uint32_t>{0});
  EXPECT_EQ(*filmHits, std::vector<std::uint32_t>{0});
  // No group here is adult, so the safe live list and the whole live category are one list to the
  // cache and must share a search.
  EXPECT_EQ(&cache.forChannels(index.liveSafe()), &cache.forChannels(index.live()[0].items));
  EXPECT_NE(&cache.forChannels(index.liveSafe()), &cache.forChannels(index.moviesSafe()));
  EXPECT_EQ(cache.find(index.liveSafe(), "SPORT").get(), liveHits.get());
  // Still one run after two queries: the second, in capitals, folded to the first and came from
  // the cache.
  EXPECT_EQ(cache.forChannels(index.liveSafe()).filterCount(), 1u);
}

// Several threads asking at once: each list is folded once, whoever asks
// first, and every caller of a list gets that one search, while the other
// lists fold beside it.
TEST(NameSearch, CacheFoldsEachListOnceForConcurrentCallers) {
  const Playlist playlist(ChannelList{entry("Sport A", live(1), "S"), entry("News", live(2), "N"),
                                      entry("Sport Film", film(1)), entry("Other Film", film(2))});
  const ChannelIndex index(playlist);
  NameSearchCache cache;
  const std::vector<std::span<const Channel* const>> lists = {index.liveSafe(), index.moviesSafe()};
  constexpr int kCallers = 8;
  // One slot for each caller and list, at caller * 2 + list: caller 3 with list 1 writes slot 7.
  // No two threads share a slot.
  std::vector<const NameSearch*> seen(kCallers * lists.size(), nullptr);
  {
    std::vector<std::thread> callers;
    for (int caller = 0; caller < kCallers; ++caller) {
      for (std::size_t list = 0; list < lists.size(); ++list) {
        // The two counters are captured by value since the loops go on while the thread runs.
        callers.emplace_back(
            [&, caller, list] { seen[caller * lists.size() + list] = &cache.forChannels(lists[list]); });
      }
    }
    for (auto& caller : callers) caller.join();
  }
  for (std::size_t list = 0; list < lists.size(); ++list) {
    SCOPED_TRACE(list);
    // Slots 0 and 1 belong to caller 0 and act as the reference for the other callers of the same
    // list.
    for (int caller = 0; caller < kCallers; ++caller) EXPECT_EQ(seen[caller * lists.size() + list], seen[list]);
    EXPECT_EQ(seen[list], &cache.forChannels(lists[list]));
  }
  // Guards against one search being handed out for both lists, which the comparisons within a list
  // would not notice.
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_EQ(*cache.find(lists[0], "sport"), std::vector<std::uint32_t>{0});
  EXPECT_EQ(*cache.find(lists[1], "film"), (std::vector<std::uint32_t>{0, 1}));
}

}  // namespace
}  // namespace tavero

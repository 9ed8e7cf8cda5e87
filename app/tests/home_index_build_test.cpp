// The home's index built ahead at start-up: the home gets that build only for
// the very list and language it was started for, and only once.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/home_index_build.h"
#include "m3u/m3u_parser.h"
#include "models/content_keys.h"
#include "support/fake_playlist.h"
#include "support/threads_cannot_start.h"

namespace tavero {
namespace {

Channel entry(const std::string& name, const std::string& url, std::string_view group) {
  return Channel(name, url, {.group = SharedText::from(group)});
}

ChannelList sampleEntries() {
  return ChannelList{entry("News 1", "http://h.test/live/u/p/1.ts", "News"),
                     entry("Sport", "http://h.test/live/u/p/2.ts", "Sports"),
                     entry("Film A", "http://h.test/movie/u/p/10.mkv", "Action"),
                     entry("Show S01E01", "http://h.test/series/u/p/20.mp4", "Drama")};
}

ChannelIndexLabels german() {
  ChannelIndexLabels labels;
  labels.allChannels = "Alle Sender";
  labels.allMovies = "Alle Filme";
  labels.allSeries = "Alle Serien";
  labels.uncategorized = "Ohne Kategorie";
  return labels;
}

std::vector<std::string> liveNames(const ChannelIndex& index) {
  std::vector<std::string> names;
  for (const auto& category : index.live()) names.push_back(category.name);
  return names;
}

TEST(EarlyHomeIndexTest, TheHomeGetsTheBuildStartedForItsListAndLanguageOnce) {
  const Playlist read(sampleEntries());
  EarlyHomeIndex::start(read, german());
  // The controller's copy of the list shares its entries.
  const Playlist shown = read;
  auto early = EarlyHomeIndex::take(shown, german());
  ASSERT_TRUE(early.has_value());
  const HomeIndex built = early->get();
  ASSERT_TRUE(built.index && built.search);
  const HomeIndex direct = buildHomeIndex(shown, german());
  EXPECT_EQ(liveNames(*built.index), liveNames(*direct.index));
  EXPECT_EQ(built.index->live().front().name, "Alle Sender");
  EXPECT_EQ(built.index->catalog().movies().size(), direct.index->catalog().movies().size());
  EXPECT_FALSE(EarlyHomeIndex::take(shown, german()).has_value());
}

TEST(EarlyHomeIndexTest, ABuildForAnotherListOrLanguageIsNotHandedOverAndIsDropped) {
  struct Case {
    const char* what;
    bool sameList;
    bool sameLanguage;
  };
  const Case cases[] = {
      {"the same entries in another list", false, true},
      {"the list in another language", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Playlist read(sampleEntries());
    EarlyHomeIndex::start(read, german());
    const Playlist asked = c.sameList ? read : Playlist(sampleEntries());
    EXPECT_FALSE(EarlyHomeIndex::take(asked, c.sameLanguage ? german() : ChannelIndexLabels{}).has_value());
    // The guess is no longer of use, even to a later ask that would match.
    EXPECT_FALSE(EarlyHomeIndex::take(read, german()).has_value());
  }
}

// Without a thread for the build nothing is pending, so the home builds the
// index itself instead of waiting for a build that never ran.
TEST(EarlyHomeIndexTest, NoBuildIsHandedOverWhenItsThreadCannotStart) {
  const Playlist read(sampleEntries());
  {
    const test::ThreadsCannotStart refused;
    EXPECT_THROW(EarlyHomeIndex::start(read, german()), std::system_error);
  }
  const auto early = EarlyHomeIndex::take(read, german());
  EXPECT_FALSE(early.has_value());
  if (early) {
    EXPECT_NO_THROW((void)early->get());
  }
}

// The build spreads the index's parts over several threads: what it hands
// over has every part built, so the GUI thread never builds one, and equals
// the index and searches built part by part on one thread.
TEST(HomeIndexBuildTest, EveryPartIsReadyAndTheSameAsBuiltOnOneThread) {
  test::FakeListOptions options;
  options.entries = 3000;
  const Playlist playlist = M3uParser().parse(test::generateFakeList(options));
  const HomeIndex built = buildHomeIndex(playlist, german());
  ASSERT_TRUE(built.index && built.search);
  using Part = ChannelIndex::Part;
  for (const Part part : {Part::live, Part::movies, Part::series, Part::allSeries, Part::adultGroups, Part::safeLists,
                          Part::byKey, Part::shows, Part::episodes}) {
    SCOPED_TRACE(static_cast<int>(part));
    EXPECT_TRUE(built.index->isBuilt(part));
  }

  const ChannelIndex alone(playlist, german());
  for (const auto& [mine, theirs] :
       {std::pair{&built.index->live(), &alone.live()}, std::pair{&built.index->movies(), &alone.movies()}}) {
    ASSERT_EQ(mine->size(), theirs->size());
    for (std::size_t i = 0; i < mine->size(); ++i) {
      EXPECT_EQ((*mine)[i].name, (*theirs)[i].name);
      EXPECT_TRUE(std::equal((*mine)[i].items.begin(), (*mine)[i].items.end(), (*theirs)[i].items.begin(),
                             (*theirs)[i].items.end()));
    }
  }
  ASSERT_EQ(built.index->series().size(), alone.series().size());
  EXPECT_GT(built.index->allSeries().size(), 0u);
  EXPECT_EQ(built.index->byKey().entries().size(), alone.byKey().entries().size());
  EXPECT_EQ(built.index->shows().size(), alone.shows().size());
  for (const Channel* film : built.index->movies().front().items) {
    ASSERT_EQ(built.index->findByKey(contentKey(*film)), alone.findByKey(contentKey(*film)));
  }

  // The searches of the three "all" lists answer as searches folded now.
  NameSearchCache fresh;
  const auto& liveAll = built.index->live().front().items;
  const auto& filmsAll = built.index->movies().front().items;
  for (const std::string query : {"a", "the", "zz-none"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(*built.search->find(liveAll, query), *fresh.find(liveAll, query));
    EXPECT_EQ(*built.search->find(filmsAll, query), *fresh.find(filmsAll, query));
    EXPECT_EQ(*built.search->find(built.index->allSeries(), query), *fresh.find(built.index->allSeries(), query));
  }
}

// The helper threads only make the build sooner: without them it is built
// on the calling thread, whole.
TEST(HomeIndexBuildTest, IsBuiltWholeWhenNoHelperThreadCanStart) {
  test::FakeListOptions options;
  options.entries = 3000;
  const Playlist playlist = M3uParser().parse(test::generateFakeList(options));
  std::optional<HomeIndex> built;
  {
    const test::ThreadsCannotStart refused;
    EXPECT_NO_THROW(built = buildHomeIndex(playlist, german()));
  }
  ASSERT_TRUE(built && built->index && built->search);
  using Part = ChannelIndex::Part;
  for (const Part part : {Part::live, Part::movies, Part::series, Part::allSeries, Part::adultGroups, Part::safeLists,
                          Part::byKey, Part::shows, Part::episodes}) {
    SCOPED_TRACE(static_cast<int>(part));
    EXPECT_TRUE(built->index->isBuilt(part));
  }
  const HomeIndex usual = buildHomeIndex(playlist, german());
  EXPECT_EQ(liveNames(*built->index), liveNames(*usual.index));
  EXPECT_EQ(built->index->byKey().entries().size(), usual.index->byKey().entries().size());
  EXPECT_EQ(built->index->shows().size(), usual.index->shows().size());
}

}  // namespace
}  // namespace tavero

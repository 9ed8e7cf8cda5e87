// The home's index built ahead at start-up: the home gets that build only for
// the very list and language it was started for, and only once.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/home_index_build.h"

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

}  // namespace
}  // namespace tavero

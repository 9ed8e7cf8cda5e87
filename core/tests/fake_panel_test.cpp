// The fake panel the loader tests (and later ones) rely on: lists are
// reproducible, carry the variants they promise, and the panel's answers
// agree with the list.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "support/fake_iptv_panel.h"
#include "support/fake_playlist.h"
#include "util/json.h"
#include "util/utf8.h"

namespace tavero {
namespace {

using test::FakeEntry;
using test::FakeKind;
using test::FakeListOptions;

// Sets the size and seed and leaves the other options at their defaults, so two calls with equal
// arguments describe the same list.
FakeListOptions listOf(std::size_t entries, std::uint64_t seed = 1) {
  FakeListOptions o;
  o.entries = entries;
  o.seed = seed;
  return o;
}

TEST(FakePlaylist, SameSeedSameBytes) {
  // Each side is generated by a call of its own, so equality also shows that no state carries over
  // from one call to the next.
  EXPECT_EQ(test::generateFakeList(listOf(2'000, 5)), test::generateFakeList(listOf(2'000, 5)));
  EXPECT_NE(test::generateFakeList(listOf(2'000, 5)), test::generateFakeList(listOf(2'000, 6)));
  EXPECT_EQ(test::generateM3uPlus(500, 3), test::generateFakeList(listOf(500, 3)));
}

TEST(FakePlaylist, CarriesTheVariantsItPromises) {
  const auto entries = test::generateFakeEntries(listOf(3'000));
  ASSERT_EQ(entries.size(), 3'000u);
  std::map<FakeKind, std::size_t> kinds;
  // Each flag is gathered with "or" over the whole list, so a single entry carrying the variant is
  // enough.
  bool adult = false, catchup = false, headers = false, unmarked = false, nonLatin = false;
  std::set<std::string> marks;
  for (const FakeEntry& e : entries) {
    ++kinds[e.kind];
    adult = adult || e.group == test::kFakeAdultGroup;
    catchup = catchup || e.catchup;
    headers = headers || e.userAgent || e.referrer;
    // In UTF-8, 0xD0 leads many Cyrillic letters and 0xD8 many Arabic ones, so finding one of
    // these bytes shows a name outside the Latin script.
    nonLatin = nonLatin || e.name.find("\xD0") != std::string::npos || e.name.find("\xD8") != std::string::npos;
    if (e.kind == FakeKind::series && !e.season) unmarked = true;
    // Takes the three characters after the show's name as a sample of the style: a name like "Show
    // S01E02" gives " S0". The name has to be at least as long as the show, or substr throws.
    if (e.kind == FakeKind::series && e.season) marks.insert(e.name.substr(e.show.size(), 3));
  }
  // The three counts add up to the 3,000 entries asked for.
  EXPECT_EQ(kinds[FakeKind::live], 400u);
  EXPECT_EQ(kinds[FakeKind::movie], 1'600u);
  EXPECT_EQ(kinds[FakeKind::series], 1'000u);
  EXPECT_TRUE(adult);
  EXPECT_TRUE(catchup);
  EXPECT_TRUE(headers);
  EXPECT_TRUE(unmarked);
  EXPECT_TRUE(nonLatin);
  EXPECT_GE(marks.size(), 5u);  // several ways of writing episode marks

  FakeListOptions raw = listOf(400);
  raw.bom = raw.crlf = raw.invalidUtf8 = true;
  const std::string text = test::generateFakeList(raw);
  // Eleven bytes are the three of the byte order mark and the eight of "#EXTM3U " with its blank.
  EXPECT_EQ(text.substr(0, 11), "\xEF\xBB\xBF#EXTM3U ");
  EXPECT_NE(text.find("\r\n#EXTINF:-1 tvg-id="), std::string::npos);
  const auto count = [&text](std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // Each CRLF contains one line feed, so equal counts leave no room for a bare one.
  EXPECT_EQ(count("\n"), count("\r\n"));  // every line ends in CRLF
  EXPECT_FALSE(isValidUtf8(text));

  FakeListOptions plain = listOf(400);
  plain.plain = true;
  const std::string plainText = test::generateFakeList(plain);
  // Without the tvg- attributes the group travels on a line of its own, #EXTGRP.
  EXPECT_EQ(plainText.find("tvg-"), std::string::npos);
  EXPECT_NE(plainText.find("\n#EXTGRP:"), std::string::npos);
}

TEST(FakeIptvPanel, AnswersMatchTheList) {
  test::FakeIptvPanel panel(listOf(600));
  // Every stream URL points at the panel itself.
  EXPECT_NE(panel.listText().find(panel.baseUrl() + "/live/user7788/p4ss3344/"), std::string::npos);

  const auto streams = parseJson(test::fake_panel_answers::streams(panel.entries(), FakeKind::movie));
  const auto categories = parseJson(test::fake_panel_answers::categories(panel.entries(), FakeKind::movie));
  ASSERT_TRUE(streams && categories);
  // Joins the two answers: a stream names a category id, the id leads to a category name, and that
  // name must be the group of the list entry with the same stream id.
  std::map<std::string, std::string> categoryNames;
  for (const auto& c : *categories) categoryNames[c["category_id"].get<std::string>()] = c["category_name"];
  std::map<std::string, std::string> groupOfStream;
  for (const FakeEntry& e : panel.entries()) {
    if (e.kind == FakeKind::movie) groupOfStream[e.streamId] = e.group;
  }
  // Entries sharing a stream id would collapse in the map, so equal sizes also show that the movie
  // ids are unique.
  ASSERT_EQ(streams->size(), groupOfStream.size());
  for (const auto& s : *streams) {
    // The answer carries the stream id as a number but the entry holds it as text, so it is
    // converted before the lookup.
    const std::string id = std::to_string(s["stream_id"].get<long long>());
    EXPECT_EQ(categoryNames[s["category_id"].get<std::string>()], groupOfStream[id]);
  }
  const auto series = parseJson(test::fake_panel_answers::seriesList(panel.entries()));
  ASSERT_TRUE(series && series->is_array() && !series->empty());
  EXPECT_TRUE(parseJson(test::fake_panel_answers::loginAccepted(panel.options())));
}

}  // namespace
}  // namespace tavero

/*
 * Checks how track languages and titles become display labels. A raw tag is first reduced to a
 * normalized code, which may or may not be a known language; describeTrack then puts language,
 * title, channel layout and position together, and trackLabel turns that description into text
 * with words the caller supplies. The tests run in the same direction, from tags alone to whole
 * labels.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "player/track_labels.h"

namespace tavero {
namespace {

using Tag = std::optional<std::string_view>;

TEST(LanguageAliases, FortyOneCodesAndOneHundredFortyOneKeys) {
  const auto& table = languageAliases();
  EXPECT_EQ(table.size(), 141u);
  std::set<std::string> codes;
  for (const auto& [alias, code] : table) {
    codes.insert(code);
    // at() throws if a code is missing from the table, so this also proves that each code is a
    // key.
    EXPECT_EQ(table.at(code), code) << "a code maps to itself: " << code;
  }
  EXPECT_EQ(codes.size(), 41u);
}

TEST(NormalizeLanguage, AliasesFirstPartsAndMarkers) {
  struct Row {
    Tag tag;
    std::optional<std::string> normalized;
    std::optional<std::string> known;
  };
  // Case, outer spaces and the choice of "_" or "-" do not matter, and a region after a known
  // first part is dropped: " ES_419 " ends as "es". An unknown tag keeps its region in lower case,
  // "qq-zz", but does not count as known.
  const Row rows[] = {
      {" ES_419 ", "es", "es"},
      {"en-AU", "en", "en"},
      {"SPANISH", "es", "es"},
      {"Spanish", "es", "es"},
      {"por", "pt", "pt"},
      {"zh-TW", "zh", "zh"},
      {"und", std::nullopt, std::nullopt},
      {"N/A", std::nullopt, std::nullopt},
      {"   ", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {"XX", "xx", std::nullopt},
      {"qq-ZZ", "qq-zz", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tag ? std::string(*row.tag) : "(none)");
    EXPECT_EQ(normalizeLanguage(row.tag), row.normalized);
    EXPECT_EQ(knownLanguage(row.tag), row.known);
  }
  // Two tracks with no usable language do not count as sharing one.
  EXPECT_FALSE(sameLanguage(std::nullopt, std::nullopt));
  EXPECT_FALSE(sameLanguage("und", "und"));
  EXPECT_TRUE(sameLanguage("eng", "en-GB"));
  EXPECT_TRUE(sameLanguage("xx", "XX"));
  EXPECT_FALSE(sameLanguage("es", "pt"));
}

TEST(DescribeTrack, TitleAndLayoutOnlyWhenTheyAddSomething) {
  struct Row {
    Tag language;
    Tag title;
    std::optional<int> channels;
    std::string description;
  };
  // A title that only repeats the language is dropped, and so is a layout the title already names:
  // six channels add "5.1" to "Cinema" but not to "Surround 5.1". Two channels add no layout to
  // "Klingon", where the unknown tag, trimmed, serves as the text.
  const Row rows[] = {
      {"spa", "Spanish", std::nullopt, "TrackDescription(language: es, text: null, layout: null, position: 2)"},
      {"spa", "Latino", std::nullopt, "TrackDescription(language: es, text: Latino, layout: null, position: 2)"},
      {"spa", "  ", std::nullopt, "TrackDescription(language: es, text: null, layout: null, position: 2)"},
      {"ENG", "eng", std::nullopt, "TrackDescription(language: en, text: null, layout: null, position: 2)"},
      {"xx", std::nullopt, std::nullopt, "TrackDescription(language: null, text: xx, layout: null, position: 2)"},
      {" Klingon ", std::nullopt, 2, "TrackDescription(language: null, text: Klingon, layout: null, position: 2)"},
      {"und", std::nullopt, std::nullopt, "TrackDescription(language: null, text: null, layout: null, position: 2)"},
      {std::nullopt, "Director", 1, "TrackDescription(language: null, text: Director, layout: mono, position: 2)"},
      {"en", "Surround 5.1", 6, "TrackDescription(language: en, text: Surround 5.1, layout: null, position: 2)"},
      {"en", "Cinema", 6, "TrackDescription(language: en, text: Cinema, layout: 5.1, position: 2)"},
      {"en", std::nullopt, 7, "TrackDescription(language: en, text: null, layout: 6.1, position: 2)"},
      {"en", std::nullopt, 8, "TrackDescription(language: en, text: null, layout: 7.1, position: 2)"},
      {"en", "Stereo", 2, "TrackDescription(language: en, text: Stereo, layout: null, position: 2)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.description);
    EXPECT_EQ(describeTrack(row.language, 2, row.title, row.channels).toString(), row.description);
  }
}

TEST(TrackLabel, JoinsNameTextAndLayout) {
  TrackLabelWords words;
  words.languageName = [](const std::string& code) {
    return code == "es" ? std::string("Español") : code == "en" ? std::string("English") : code;
  };
  words.untitled = [](int position) { return "Track " + std::to_string(position); };
  words.mono = "mono";
  struct Row {
    Tag language;
    Tag title;
    std::optional<int> channels;
    int position;
    std::string_view label;
  };
  // The position shows in "Track 3", where language, title and layout are all absent. A title
  // equal to the language name but for case is left out.
  const Row rows[] = {
      {"spa", "Latino", 6, 1, "Español · Latino · 5.1"},    {"es", "ESPAÑOL", std::nullopt, 1, "Español"},
      {"en", std::nullopt, 1, 2, "English · mono"},         {std::nullopt, std::nullopt, std::nullopt, 3, "Track 3"},
      {"und", "Commentary", std::nullopt, 4, "Commentary"}, {"xx", std::nullopt, 8, 5, "xx · 7.1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(trackLabel(describeTrack(row.language, row.position, row.title, row.channels), words), row.label);
  }
}

}  // namespace
}  // namespace tavero

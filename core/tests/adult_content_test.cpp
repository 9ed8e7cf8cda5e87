/*
 * Checks how a channel group label is judged to be adult: the label is trimmed, lowered and
 * stripped of the listed accents, then searched for whole keywords. Hand-picked rows fix the
 * borders of each keyword, and the folding has a test of its own. A last test compares the
 * decision with a regular expression on generated labels.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "parental/adult_content.h"
#include "support/pcre_oracle.h"
#include "util/text.h"

namespace tavero {
namespace {

TEST(IsAdultLabel, DecidesFromWholeKeywords) {
  struct Row {
    std::optional<std::string_view> label;
    bool adult;
  };
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // without the split, the c of "culas" or the d of "de" would join the escape. An underscore or a
  // bar ends a keyword, a letter or digit does not.
  const Row rows[] = {
      {std::nullopt, false},
      {"", false},
      {" \t\xC2\xA0 ", false},
      {"XXX", true},
      {"  Adultos  ", true},
      {"Pel\xC3\xAD"
       "culas +18",
       true},
      {"18+ ONLY", true},
      {"Er\xC3\xB3ticos", true},
      {"MAYORES  DE 18", true},
      {"mayores\xC2\xA0"
       "de\t18",
       true},
      {"mayores de18", false},
      {"Adult Swim", false},
      {"Adult Swim Latino", false},
      {"ADULT SWIM", false},
      {"Sexual education", false},
      {"Essex", false},
      {"XXXL", false},
      {"+180", false},
      {"XXX_HD", true},
      {"|PORNOGRAFIA|", true},
      {"Sexo", true},
      {"sexy", true},
      {"Sex!", true},
      {"Hentai", true},
      {"PLAYBOY TV", true},
      {"playboys", false},
      {"+ 18", true},
      {"18 +", true},
      {"+  18", false},
      {"a+18", false},
      {"1+18", false},
      {"Films 18+1", false},
      {"\xC3\x89ROTICA", true},  // É folds to e
      {"Kids", false},
      {"Sports", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label.value_or("<none>"));
    EXPECT_EQ(isAdultLabel(row.label), row.adult);
  }
}

TEST(FoldLabel, LowersAndFoldsTheListedAccents) {
  EXPECT_EQ(foldLabel("\xC3\x91o\xC3\xB1o"), "nono");  // Ñoño
  EXPECT_EQ(foldLabel("\xC3\xB8"), "\xC3\xB8");        // ø stays
  EXPECT_EQ(foldLabel("\xC3\x81\xC3\x80\xC3\x84\xC3\x82\xC3\x83\xC3\x89\xC3\x88\xC3\x8B\xC3\x8A\xC3\x8D\xC3\x8C\xC3\x8F"
                      "\xC3\x8E\xC3\x93\xC3\x92\xC3\x96\xC3\x94\xC3\x95\xC3\x9A\xC3\x99\xC3\x9C\xC3\x9B\xC3\x87"),
            "aaaaaeeeeiiiiooooouuuuc");
  EXPECT_EQ(
      foldLabel("\xC3\xA1\xC3\xA0\xC3\xA4\xC3\xA2\xC3\xA3\xC3\xA9\xC3\xA8\xC3\xAB\xC3\xAA\xC3\xAD\xC3\xAC\xC3\xAF"
                "\xC3\xAE\xC3\xB3\xC3\xB2\xC3\xB6\xC3\xB4\xC3\xB5\xC3\xBA\xC3\xB9\xC3\xBC\xC3\xBB\xC3\xB1\xC3\xA7"),
      "aaaaaeeeeiiiiooooouuuunc");
  EXPECT_EQ(foldLabel("\xC3\xBF\xC3\x9F"), "\xC3\xBF\xC3\x9F");  // ÿ ß are not in the table
  // The same accents as a letter and a combining mark (labels written in
  // decomposed form): "Eróticos" and "PORNÔ" must still be found.
  EXPECT_EQ(foldLabel("Ero\xCC\x81ticos PORNO\xCC\x82 Nin\xCC\x83o c\xCC\xA7 u\xCC\x88 e\xCC\x80 a\xCC\x83"),
            "eroticos porno nino c u e a");
  EXPECT_TRUE(isAdultLabel("Ero\xCC\x81ticos"));
  // A mark after another letter, or another mark, stays as it was.
  EXPECT_EQ(foldLabel("x\xCC\x81 o\xCC\x84"), "x\xCC\x81 o\xCC\x84");
}

// Joins one to eight pieces with nothing between them, so keywords often touch letters, digits or
// spaces that decide the match.
std::string randomLabel(std::mt19937& rng) {
  static const std::vector<std::string> pieces = {
      "xxx",      "xx",       "XXX",          "porn",        "adult",   "Adult", "erotic",   "sex",   "sexo",
      "sexy",     "Sexy",     "hentai",       "playboy",     "+",       "18",    "1",        "8",     " ",
      "  ",       "\xC2\xA0", "\xE3\x80\x80", "\t",          "mayores", "de",    "_",        "a",     "0",
      "\xC3\xA9", "\xC3\x89", "\xC3\x91",     "swim",        " swim",   "\n",    "\xC3\xB8", "ADULT", "\xC3\x93",
      "|",        "-",        "\xC2\x85",     "\xE2\x80\xA8"};
  std::uniform_int_distribution<std::size_t> count(1, 8);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string label;
  const std::size_t n = count(rng);
  for (std::size_t i = 0; i < n; ++i) label += pieces[pick(rng)];
  return label;
}

TEST(IsAdultLabel, AgreesWithThePatternOnGeneratedLabels) {
  // Only porn, adult and erotic may run on into a longer word; "playboys" therefore fails while
  // "pornografia" passes.
  const testing::Pcre2Regex pattern(
      R"((?:^|[^a-z0-9])(?:xxx|porn\w*|adult\w*|erotic\w*|sexo|sexy|sex|hentai|playboy|\+\s?18|18\s?\+|mayores\s+de\s+18)(?:$|[^a-z0-9]))",
      false);
  std::mt19937 rng(18);
  int adult = 0;
  for (int i = 0; i < 10000; ++i) {
    const std::string label = randomLabel(rng);
    SCOPED_TRACE(label);
    const std::string folded = foldLabel(trimText(label));
    // The pattern alone would accept "adult swim", so the reference rules that name out first,
    // wherever it stands in the label.
    const bool expected =
        !folded.empty() && folded.find("adult swim") == std::string::npos && pattern.search(folded).has_value();
    adult += expected ? 1 : 0;
    ASSERT_EQ(isAdultLabel(label), expected);
  }
  // Guards the generator: if nearly all labels fell on one side, the agreement above would prove
  // little.
  EXPECT_GT(adult, 1000);
  EXPECT_LT(adult, 9000);
}

}  // namespace
}  // namespace tavero

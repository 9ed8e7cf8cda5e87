/*
 * Checks how a title, season and episode are read from a name such as "Show - S01E02", and how
 * they are written back as text. The reader is tried against a table of chosen names, then
 * compared with a PCRE pattern that states the same rules on names glued together by randomName.
 * The generator has a fixed seed, so a failing name comes up again on the next run. PrintTo stands
 * outside the unnamed namespace so that GoogleTest can find it by argument-dependent lookup.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "models/episode.h"
#include "support/pcre_oracle.h"
#include "util/text.h"

namespace tavero {

// Readable failure messages.
void PrintTo(const EpisodeTitle& title, std::ostream* os) { *os << '"' << title.toString() << '"'; }

namespace {

TEST(ParseEpisodeTitle, ReadsTheUsualMarks) {
  struct Row {
    std::string_view name;
    std::optional<EpisodeTitle> expected;
  };
  // Two marks are known: S with one to three digits and E with one to six, or one to two digits, x
  // and one to three digits. Separators between title and mark are dropped, but a bracket is not a
  // separator, so "Show (S01E02)" keeps "Show (". The earliest valid mark wins.
  const Row rows[] = {
      {"Show S01E02", EpisodeTitle{"Show", 1, 2}},
      {"Show - s1.e2", EpisodeTitle{"Show", 1, 2}},
      {"Show 1x02", EpisodeTitle{"Show", 1, 2}},
      {"Show: S01 E02", EpisodeTitle{"Show", 1, 2}},
      {"Show.Name.S02.E10.1080p", EpisodeTitle{"Show.Name", 2, 10}},
      {"  Show Name | S3E4  ", EpisodeTitle{"Show Name", 3, 4}},
      {"Show \xE2\x80\x93 S01E02", EpisodeTitle{"Show", 1, 2}},  // en dash
      {"Show\xE2\x80\x94"
       "S01E02",
       EpisodeTitle{"Show", 1, 2}},                                                             // em dash
      {"\xD0\xA8\xD0\xBE\xD1\x83 S10E100", EpisodeTitle{"\xD0\xA8\xD0\xBE\xD1\x83", 10, 100}},  // Cyrillic title
      {"Show S001E000123", EpisodeTitle{"Show", 1, 123}},
      {"Show 12X345", EpisodeTitle{"Show", 12, 345}},
      {"Show (S01E02)", EpisodeTitle{"Show (", 1, 2}},
      {"Show S01E02 S03E04", EpisodeTitle{"Show", 1, 2}},
      {"A 1x2 B S03E04", EpisodeTitle{"A", 1, 2}},
      // No word boundary before the mark, or after it.
      {"ShowS01E02", std::nullopt},
      {"Show_S01E02", std::nullopt},
      {"Show S01E02x", std::nullopt},
      {"Show S01E02_", std::nullopt},
      // Empty title.
      {"S01E01", std::nullopt},
      {" - S01E01 Show", std::nullopt},
      // Digits out of bounds.
      {"Show S1234E01", std::nullopt},
      {"Show S01E1234567", std::nullopt},
      {"Show 123x4", std::nullopt},
      {"Show 1x2345", std::nullopt},
      {"Show S01", std::nullopt},
      {"Show", std::nullopt},
      {"", std::nullopt},
      // A later mark takes over when an earlier one fails.
      {"Show S1234E1 Other S01E02", EpisodeTitle{"Show S1234E1 Other", 1, 2}},
      // The title cannot span a line break, though separators may.
      {"Show\nNext S01E02", std::nullopt},
      {"Show\n S01E02", EpisodeTitle{"Show", 1, 2}},
      {"Show\xE2\x80\xA8x S01E02", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parseEpisodeTitle(row.name), row.expected);
  }
}

TEST(EpisodeTitle, TextFormHasNoLeadingZeros) {
  // Season and episode are held as numbers, so the padding of the input is gone: S010E002 is read
  // as 10 and 2 and written as "S10 E2".
  EXPECT_EQ((EpisodeTitle{"Show", 1, 2}).toString(), "Show S1 E2");
  EXPECT_EQ(parseEpisodeTitle("Show S010E002")->toString(), "Show S10 E2");
}

// Joins one to ten pieces, repeats allowed. The pieces sit at the edges of the rules: digit runs
// within and beyond the limits, Unicode blanks and dashes, line breaks, and the long s, which
// folds to a plain s when case is ignored. The ready-made marks make valid names frequent enough
// to matter.
std::string randomName(std::mt19937& rng) {
  static const std::vector<std::string> pieces = {"Show",
                                                  "a",
                                                  " ",
                                                  "  ",
                                                  ".",
                                                  "_",
                                                  "-",
                                                  "\xE2\x80\x93",
                                                  "\xE2\x80\x94",
                                                  ":",
                                                  "|",
                                                  "S",
                                                  "s",
                                                  "E",
                                                  "e",
                                                  "x",
                                                  "X",
                                                  "0",
                                                  "1",
                                                  "12",
                                                  "123",
                                                  "1234",
                                                  "1234567",
                                                  "\xC2\xA0",
                                                  "\xE2\x80\xA8",
                                                  "\n",
                                                  "\r",
                                                  "\xC5\xBF" /* LONG S */,
                                                  "\xC3\xA9",
                                                  "(",
                                                  "\xC2\x85",
                                                  "S01E02",
                                                  "1x02",
                                                  "\xE3\x80\x80",
                                                  "\t"};
  std::uniform_int_distribution<std::size_t> count(1, 10);
  // Both bounds are inclusive, hence the size minus one; the full size could index past the end.
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string name;
  const std::size_t n = count(rng);
  for (std::size_t i = 0; i < n; ++i) name += pieces[pick(rng)];
  return name;
}

TEST(ParseEpisodeTitle, AgreesWithThePatternOnGeneratedNames) {
  // The title group is lazy, so it grows from the left and stops at the first place where
  // separators and a valid mark can follow. The dot does not match a line feed, which keeps a
  // title on one line, while \s in the separators may cross it.
  const testing::Pcre2Regex pattern(
      "^(?<title>.*?)[\\s._\\-\xE2\x80\x93\xE2\x80\x94:|]*\\b(?:S(?<s1>\\d{1,3})[\\s._\\-]*E(?<e1>\\d{1,6})|"
      "(?<s2>\\d{1,2})x(?<e2>\\d{1,3}))\\b",
      true);
  // Each form of the mark has its own pair of groups, and a match fills either s1 and e1 or s2 and
  // e2.
  const int title = pattern.groupNumber("title");
  const int s1 = pattern.groupNumber("s1");
  const int e1 = pattern.groupNumber("e1");
  const int s2 = pattern.groupNumber("s2");
  const int e2 = pattern.groupNumber("e2");
  std::mt19937 rng(7);
  int parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string name = randomName(rng);
    SCOPED_TRACE(name);
    std::optional<EpisodeTitle> expected;
    // The pattern alone is not the whole rule. The name is trimmed before the search and the title
    // after it, and a match with an empty title, as in "S01E01", counts as no result.
    if (const auto m = pattern.search(trimText(name))) {
      const auto& g = *m;
      const std::string_view t = trimText(*g[title]);
      if (!t.empty()) {
        // If s1 or e1 is unset, the x form matched and the second pair holds the digits. The
        // pattern allows six digits at most, so stoi cannot overflow.
        expected = EpisodeTitle{std::string(t), std::stoi(g[s1] ? *g[s1] : *g[s2]), std::stoi(g[e1] ? *g[e1] : *g[e2])};
        ++parsed;
      }
    }
    // An assertion instead of an expectation: the first disagreement ends the test, with the name
    // in the trace.
    ASSERT_EQ(parseEpisodeTitle(name), expected);
  }
  // Guards against a run in which both sides merely agree on finding nothing. The exact count may
  // vary, since the standard fixes the output of mt19937 but not that of the distributions.
  EXPECT_GT(parsed, 700);
}

}  // namespace
}  // namespace tavero

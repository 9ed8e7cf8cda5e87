#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/text.h"

namespace tavero {
namespace {

TEST(Text, WhiteSpaceSetAndTrimSet) {
  const std::vector<char32_t> spaces = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0xA0,   0x1680, 0x2000,
                                        0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF};
  for (char32_t cp : spaces) {
    SCOPED_TRACE(static_cast<unsigned>(cp));
    EXPECT_TRUE(isUnicodeSpace(cp));
    EXPECT_TRUE(isTrimSpace(cp));
  }
  // U+0085 is trimmed but is no white space of the set.
  EXPECT_FALSE(isUnicodeSpace(0x85));
  EXPECT_TRUE(isTrimSpace(0x85));
  for (char32_t cp : {0x00u, 0x08u, 0x0Eu, 0x1Fu, 0x41u, 0x180Eu, 0x200Bu, 0x2060u, 0xFFFDu, 0x1FFFu}) {
    SCOPED_TRACE(static_cast<unsigned>(cp));
    EXPECT_FALSE(isUnicodeSpace(cp));
    EXPECT_FALSE(isTrimSpace(cp));
  }
}

TEST(Text, TrimRemovesUnicodeSpaceOnBothEnds) {
  struct Row {
    std::string in;
    std::string out;
  };
  const std::vector<Row> rows = {
      {"", ""},
      {"   ", ""},
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\xC2\xA0"
       "Canal 1\xC2\xA0",
       "Canal 1"},                                                   // U+00A0
      {"\xE3\x80\x80\xE5\x85\xA8\xE3\x80\x80", "\xE5\x85\xA8"},      // U+3000 around a CJK letter
      {"\xC2\x85x\xC2\x85", "x"},                                    // U+0085
      {"\xEF\xBB\xBFname", "name"},                                  // U+FEFF
      {"\xE2\x80\xA8\xE2\x80\x8A x \xE1\x9A\x80\xE2\x81\x9F", "x"},  // U+2028 U+200A, U+1680 U+205F
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},    // U+200B is no space
      {"a\xC2\xA0\xC2\xA0", "a"},
      {" \xC3\xA9 ", "\xC3\xA9"},
      // Ill-formed bytes stay, and a lone continuation byte is not half a space.
      {" \xC2 x \xA0", "\xC2 x \xA0"},
      {"x\x80\xE3\x80\x80", "x\x80"},
      {"\x80\x80\x80\xA0", "\x80\x80\x80\xA0"},
      {"\xE3\x80", "\xE3\x80"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(trimText(r.in), r.out);
    EXPECT_EQ(isBlank(r.in), r.out.empty());
  }
}

TEST(Text, LowerCasingIsFullUnicode) {
  struct Row {
    std::string in;
    std::string lower;
    std::string folded;
  };
  const std::vector<Row> rows = {
      {"", "", ""},
      {"ABC xyz 09", "abc xyz 09", "abc xyz 09"},
      {"\xC3\x89"
       "COLE",
       "\xC3\xA9"
       "cole",
       "\xC3\xA9"
       "cole"},                                          // ÉCOLE
      {"TARD\xC3\x93", "tard\xC3\xB3", "tard\xC3\xB3"},  // TARDÓ
      // ΟΔΟΣ: the final sigma lower-cases to ς; folding maps every sigma to σ.
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"},
      // Σ inside a word stays σ.
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1", "\xCF\x83\xCE\xB1"},
      // İ lower-cases to i + U+0307 outside Turkish.
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul", "i\xCC\x87stanbul"},
      // ß: lower-casing keeps it, folding expands it.
      {"STRA\xC3\x9F"
       "E",
       "stra\xC3\x9F"
       "e",
       "strasse"},
      {"\xEF\xBC\xA1\xEF\xBC\xA2", "\xEF\xBD\x81\xEF\xBD\x82", "\xEF\xBD\x81\xEF\xBD\x82"},  // full-width ＡＢ
      // Ill-formed bytes come out as U+FFFD, never as a failure.
      {"A\xFF"
       "B",
       "a\xEF\xBF\xBD"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3\x89\xE2\x82", "\xC3\xA9\xEF\xBF\xBD", "\xC3\xA9\xEF\xBF\xBD"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(toLowerText(r.in), r.lower);
    EXPECT_EQ(foldCaseText(r.in), r.folded);
  }
  EXPECT_EQ(foldCaseText("Stra\xC3\x9F"
                         "e"),
            foldCaseText("STRASSE"));
}

TEST(Text, CollapseWhitespaceJoinsRunsWithoutTrimming) {
  struct Row {
    std::string in;
    std::string out;
  };
  const std::vector<Row> rows = {
      {"", ""},
      {"a", "a"},
      {"a \t\n b", "a b"},
      {"  a  ", " a "},
      {"a\xC2\xA0\xE3\x80\x80"
       "b",
       "a b"},
      {"a\xC2\x85"
       "b",
       "a\xC2\x85"
       "b"},  // U+0085 is kept
      {"\xC3\xA9  \xC3\xA9", "\xC3\xA9 \xC3\xA9"},
      {"a\xFF  \xE2\x82 b", "a\xFF \xE2\x82 b"},  // ill-formed bytes kept as they were
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(collapseWhitespace(r.in), r.out);
  }
}

}  // namespace
}  // namespace tavero

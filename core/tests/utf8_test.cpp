#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "util/utf8.h"

namespace tavero {
namespace {

std::string hexOf(std::string_view s) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
    out += ' ';
  }
  return out;
}

std::string fffd(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += kReplacementCharacter;
  }
  return out;
}

TEST(Utf8, LenientDecodingReplacesEachMaximalIllFormedSubsequence) {
  struct Row {
    std::string in;
    std::string out;  // expected lenient result
  };
  const std::vector<Row> rows = {
      // Well-formed text, including the edges of every length class.
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80"},
      {"\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"},  // U+D7FF U+E000 U+FFFF
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},          // U+10000 U+10FFFF
      // Overlong encodings: the lead byte alone is ill-formed, so one U+FFFD per byte.
      {"\xC0\xAF", fffd(2)},
      {"\xC1\xBF", fffd(2)},
      {"\xE0\x80\xAF", fffd(3)},
      {"\xE0\x9F\xBF", fffd(3)},
      {"\xF0\x80\x80\xAF", fffd(4)},
      {"\xF0\x8F\xBF\xBF", fffd(4)},
      // Surrogates.
      {"\xED\xA0\x80", fffd(3)},
      {"a\xED\xBF\xBFz", "a" + fffd(3) + "z"},
      // Above U+10FFFF, and bytes that never occur.
      {"\xF4\x90\x80\x80", fffd(4)},
      {"\xF5\x80\x80\x80", fffd(4)},
      {"\xFE\xFF", fffd(2)},
      // Truncated sequences: the valid prefix counts as one subsequence.
      {"\xC3", fffd(1)},
      {"\xE2\x82", fffd(1)},
      {"a\xE2\x82z", "a" + fffd(1) + "z"},
      {"\xF0\x9F\x98", fffd(1)},
      {"\xF0\x9F\x98\xF0\x9F\x98\x80", fffd(1) + "\xF0\x9F\x98\x80"},
      {"\xE2\x82\xC3\xA9", fffd(1) + "\xC3\xA9"},
      // Stray continuation bytes.
      {"\x80", fffd(1)},
      {"\x80\x80\xBF", fffd(3)},
      {"\xC3\xA9\xA9", "\xC3\xA9" + fffd(1)},
      // The example of the Unicode standard (table 3-8).
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + fffd(3) + "b" + fffd(1) + "c" + fffd(2) + "d"},
      // After a long ASCII run (the word-at-a-time path) and before another.
      {std::string(21, 'a') + "\xC3" + std::string(19, 'b'), std::string(21, 'a') + fffd(1) + std::string(19, 'b')},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(hexOf(r.in));
    const bool valid = r.in == r.out;
    EXPECT_EQ(isValidUtf8(r.in), valid);
    EXPECT_EQ(decodeUtf8Lenient(r.in), r.out);
    if (valid) {
      EXPECT_EQ(decodeUtf8Strict(r.in), r.in);
    } else {
      EXPECT_THROW((void)decodeUtf8Strict(r.in), Utf8Error);
    }
    EXPECT_TRUE(isValidUtf8(decodeUtf8Lenient(r.in)));
  }
}

TEST(Utf8, FirstBadByteIsFoundAtEveryOffset) {
  // Puts one bad byte at every position of a 40-byte ASCII text so that it
  // falls in each slot of the 16- and 8-byte fast paths and in the tail.
  for (std::size_t pos = 0; pos < 40; ++pos) {
    SCOPED_TRACE(pos);
    std::string text(40, 'x');
    text[pos] = '\xFF';
    EXPECT_EQ(validUtf8Prefix(text), pos);
    EXPECT_FALSE(isValidUtf8(text));
    try {
      (void)decodeUtf8Strict(text);
      ADD_FAILURE() << "no Utf8Error";
    } catch (const Utf8Error& e) {
      EXPECT_EQ(e.offset(), pos);
    }
    // A truncated sequence at the very end is caught too.
    std::string truncated(pos, 'y');
    truncated += "\xE2\x82";
    EXPECT_EQ(validUtf8Prefix(truncated), pos);
  }
}

TEST(Utf8, ValidInputIsMovedNotCopied) {
  std::string text(4096, 'a');
  text += "\xC3\xA9";
  const char* before = text.data();
  const std::string out = decodeUtf8Lenient(std::move(text));
  EXPECT_EQ(out.data(), before);
  std::string strictText(4096, 'b');
  const char* strictBefore = strictText.data();
  const std::string strictOut = decodeUtf8Strict(std::move(strictText));
  EXPECT_EQ(strictOut.data(), strictBefore);
}

TEST(Utf8, EveryScalarValueRoundTripsAndSurrogatesAreReplaced) {
  std::string encoded;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    encoded.clear();
    appendUtf8(encoded, cp);
    std::size_t pos = 0;
    char32_t back = 0;
    ASSERT_TRUE(nextCodePoint(encoded, pos, back));
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      ASSERT_EQ(encoded, kReplacementCharacter) << std::hex << static_cast<unsigned>(cp);
      continue;
    }
    ASSERT_TRUE(isValidUtf8(encoded)) << std::hex << static_cast<unsigned>(cp);
    ASSERT_EQ(static_cast<unsigned>(back), static_cast<unsigned>(cp));
    ASSERT_EQ(pos, encoded.size());
  }
  encoded.clear();
  appendUtf8(encoded, 0x110000);
  EXPECT_EQ(encoded, kReplacementCharacter);
}

TEST(Utf8, NextCodePointWalksTextAndSkipsIllFormedSubsequences) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80\xE2\x82z\x80";
  std::vector<char32_t> cps;
  std::vector<std::size_t> ends;
  std::size_t pos = 0;
  char32_t cp = 0;
  while (nextCodePoint(text, pos, cp)) {
    cps.push_back(cp);
    ends.push_back(pos);
  }
  EXPECT_EQ(cps, (std::vector<char32_t>{U'a', 0xE9, 0x1F600, 0xFFFD, U'z', 0xFFFD}));
  EXPECT_EQ(ends, (std::vector<std::size_t>{1, 3, 7, 9, 10, 11}));
  EXPECT_EQ(pos, text.size());
  EXPECT_FALSE(nextCodePoint(text, pos, cp));
  EXPECT_EQ(pos, text.size());
}

}  // namespace
}  // namespace tavero

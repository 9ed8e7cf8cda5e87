// The pull reader of our cache files: grammar checks, integers, escapes and
// the nesting limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/json_cursor.h"

namespace tavero {
namespace {

// Reads one integer, or nothing when the text is not exactly one.
std::optional<std::int64_t> integerOf(std::string_view text) {
  JsonCursor c(text);
  std::int64_t value = 0;
  if (!c.readInt64(value) || !c.atEnd()) return std::nullopt;
  return value;
}

TEST(JsonCursor, IntegersFollowTheJsonGrammar) {
  struct Row {
    std::string text;
    std::optional<std::int64_t> value;
  };
  const std::vector<Row> rows = {
      {"0", 0},
      {"-0", 0},
      {" 42 ", 42},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},  // beyond int64
      {"01", std::nullopt},                   // leading zero
      {"1.0", std::nullopt},                  // a real, even when whole
      {"1e2", std::nullopt},
      {"+1", std::nullopt},
      {"-", std::nullopt},
      {"\"1\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(integerOf(row.text), row.value);
  }
}

TEST(JsonCursor, StringsDecodeEscapesAndRejectBrokenOnes) {
  struct Row {
    std::string text;
    std::optional<std::string> value;
  };
  const std::vector<Row> rows = {
      {R"("plain")", "plain"},
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\ud83d")", std::nullopt},         // lone high surrogate
      {R"("\ude00")", std::nullopt},         // lone low surrogate
      {R"("\ud83d\u0041")", std::nullopt},   // high surrogate without its low half
      {R"("\x41")", std::nullopt},
      {R"("\u12")", std::nullopt},
      {"\"tab\there\"", std::nullopt},      // raw control character
      {R"("open)", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    JsonCursor c(row.text);
    std::string_view out;
    std::string scratch;
    const bool ok = c.readString(out, scratch) && c.atEnd();
    EXPECT_EQ(ok ? std::optional<std::string>(std::string(out)) : std::nullopt, row.value);
  }
}

TEST(JsonCursor, SkipsAnyValueAndChecksStructure) {
  struct Row {
    std::string text;
    bool valid;
  };
  const std::vector<Row> rows = {
      {R"({"a":[1,-2.5e3,true,false,null,{"b":"c"}],"d":{}})", true},
      {"[]", true},
      {" [ 1 , [ ] ] ", true},
      {"[1,]", false},
      {"[,1]", false},
      {"[1 2]", false},
      {R"({"a" 1})", false},
      {R"({"a":1,})", false},
      {R"({1:2})", false},
      {"[tru]", false},
      {"[nul]", false},
      {"[1]]", false},
      {"[", false},
      {std::string(300, '[') + std::string(300, ']'), false},  // too deep
      {std::string(200, '[') + std::string(200, ']'), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.substr(0, 40));
    JsonCursor c(row.text);
    EXPECT_EQ(c.skipValue() && c.atEnd(), row.valid);
  }
}

TEST(JsonCursor, WalksArraysAndObjects) {
  JsonCursor c(R"({"xs":[1,2,3],"name":null,"s":"t"})");
  std::string scratch;
  std::string_view key;
  std::vector<std::int64_t> xs;
  ASSERT_TRUE(c.enterObject());
  std::vector<std::string> keys;
  while (c.nextKey(key, scratch)) {
    keys.emplace_back(key);
    if (key == "xs") {
      ASSERT_TRUE(c.enterArray());
      while (c.nextElement()) {
        ASSERT_TRUE(c.readInt64(xs.emplace_back()));
      }
    } else if (key == "name") {
      EXPECT_TRUE(c.tryNull());
    } else {
      EXPECT_FALSE(c.tryNull());  // not null: nothing consumed, no error
      ASSERT_TRUE(c.skipValue());
    }
  }
  EXPECT_FALSE(c.failed());
  EXPECT_TRUE(c.atEnd());
  EXPECT_EQ(keys, (std::vector<std::string>{"xs", "name", "s"}));
  EXPECT_EQ(xs, (std::vector<std::int64_t>{1, 2, 3}));

  // A type mismatch fails the cursor for good.
  JsonCursor d("[\"x\", 1]");
  ASSERT_TRUE(d.enterArray());
  ASSERT_TRUE(d.nextElement());
  std::int64_t n = 0;
  EXPECT_FALSE(d.readInt64(n));
  EXPECT_TRUE(d.failed());
  EXPECT_FALSE(d.nextElement());
}

}  // namespace
}  // namespace tavero

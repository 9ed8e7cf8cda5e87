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
      {R"("\ud83d")", std::nullopt},        // lone high surrogate
      {R"("\ude00")", std::nullopt},        // lone low surrogate
      {R"("\ud83d\u0041")", std::nullopt},  // high surrogate without its low half
      {R"("\x41")", std::nullopt},
      {R"("\u12")", std::nullopt},
      {"\"tab\there\"", std::nullopt},  // raw control character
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

// The numbers an array reader gives for a text followed by "!" (so that
// where it stops shows), or nothing when it fails.
struct ArrayRead {
  std::vector<std::uint64_t> values;
  std::size_t stop = 0;
  bool operator==(const ArrayRead&) const = default;
};

std::optional<ArrayRead> elementByElement(std::string_view text, std::uint64_t max) {
  JsonCursor c(text);
  ArrayRead read;
  if (!c.enterArray()) return std::nullopt;
  while (c.nextElement()) {
    std::int64_t value = 0;
    if (!c.readInt64(value) || value < 0 || static_cast<std::uint64_t>(value) > max) return std::nullopt;
    read.values.push_back(static_cast<std::uint64_t>(value));
  }
  if (c.failed()) return std::nullopt;
  read.stop = c.position();
  return read;
}

std::optional<ArrayRead> wholeArray(std::string_view text, std::uint64_t max) {
  JsonCursor c(text);
  ArrayRead read;
  if (!c.readUnsignedArray(max, [&read](std::uint64_t v) { read.values.push_back(v); })) return std::nullopt;
  read.stop = c.position();
  return read;
}

TEST(JsonCursor, UnsignedArraysReadAsElementByElement) {
  const std::vector<std::string> texts = {
      "[]!",
      "[ ]!",
      "[0]!",
      "[0,1,22,333]!",
      "[4294967295]!",
      "[4294967296]!",
      "[1,2, 3 ,4]!",
      "[ 1,2]!",
      "[1 ,2]!",
      "[-0,1]!",
      "[-1]!",
      "[01]!",
      "[1,01]!",
      "[1.5]!",
      "[1,2e3]!",
      "[1,]!",
      "[,1]!",
      "[1,,2]!",
      "[1 2]!",
      "[1,2",
      "[1,2,",
      "[12345678901234567890]!",
      "[1234567890123456789,2]!",
      "[1,null]!",
      "[1,\"2\"]!",
      "[[1]]!",
      "{\"a\":1}!",
      "[1]",
      "7",
      "",
  };
  for (const std::uint64_t max : {std::uint64_t{4294967295}, std::uint64_t{10}, std::uint64_t{1} << 62}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(text + " max " + std::to_string(max));
      EXPECT_EQ(wholeArray(text, max), elementByElement(text, max));
    }
  }
  // The array is left: the cursor goes on with what follows.
  JsonCursor c("[[1,2],[3]]");
  std::vector<std::uint64_t> values;
  ASSERT_TRUE(c.enterArray());
  while (c.nextElement()) {
    ASSERT_TRUE(c.readUnsignedArray(9, [&values](std::uint64_t v) { values.push_back(v); }));
  }
  EXPECT_TRUE(c.atEnd());
  EXPECT_EQ(values, (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(JsonCursor, ResumesInsideAText) {
  // A cursor started inside an open array reads on as the outer one would.
  const std::string text = R"({"a":[[1,"x"],[2,"y"]],"b":3})";
  const std::size_t second = text.find("[2");
  JsonCursor inner(text, second, 2);
  ASSERT_TRUE(inner.enterArray());
  std::int64_t number = 0;
  std::string_view s;
  std::string scratch;
  ASSERT_TRUE(inner.nextElement() && inner.readInt64(number));
  ASSERT_TRUE(inner.nextElement() && inner.readString(s, scratch));
  EXPECT_EQ(number, 2);
  EXPECT_EQ(s, "y");
  EXPECT_FALSE(inner.nextElement());  // the row
  EXPECT_FALSE(inner.nextElement());  // the list around it
  EXPECT_FALSE(inner.failed());
  EXPECT_EQ(inner.depth(), 1u);

  // The outer cursor skips the list read by the other one.
  JsonCursor outer(text);
  std::string_view key;
  ASSERT_TRUE(outer.enterObject() && outer.nextKey(key, scratch));
  EXPECT_EQ(outer.depth(), 1u);
  outer.resumeAt(inner.position());
  ASSERT_TRUE(outer.nextKey(key, scratch));
  EXPECT_EQ(key, "b");
  ASSERT_TRUE(outer.readInt64(number));
  EXPECT_EQ(number, 3);
  EXPECT_FALSE(outer.nextKey(key, scratch));
  EXPECT_TRUE(outer.atEnd());

  // Levels already open count towards the nesting limit.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  JsonCursor fresh(deep, 100, 0);
  EXPECT_TRUE(fresh.skipValue());
  JsonCursor nested(deep, 100, 100);
  EXPECT_FALSE(nested.skipValue());
}

}  // namespace
}  // namespace tavero

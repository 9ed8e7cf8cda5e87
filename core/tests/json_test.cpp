/*
 * Checks dumpJson and parseJson against each other. Dumping keeps keys in insertion order and
 * replaces ill-formed UTF-8, while parsing refuses such bytes and reports any failure as an empty
 * optional. A dumped text can therefore be parsed again even when the value held broken bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/json.h"

namespace tavero {
namespace {

TEST(Json, DumpKeepsKeyOrderAndIsCompact) {
  OrderedJson source;
  source["type"] = "xtream";
  source["id"] = "0A1B2C3D4E5F6071";
  source["name"] = "Panel \xC3\xB1";
  source["v"] = 2;
  source["list"] = {1, 2.5, nullptr, true};
  EXPECT_EQ(dumpJson(source),
            "{\"type\":\"xtream\",\"id\":\"0A1B2C3D4E5F6071\",\"name\":\"Panel \xC3\xB1\",\"v\":2,"
            "\"list\":[1,2.5,null,true]}");
}

TEST(Json, DumpReplacesIllFormedUtf8InsteadOfThrowing) {
  OrderedJson value;
  // E2 82 is the start of a three-byte character with its end missing; the pair becomes one
  // U+FFFD, not two.
  value["name"] = std::string("Canal\xFF 1\xE2\x82");
  // Keys are repaired like values.
  value["bad\xC0"] = 1;
  const std::string text = dumpJson(value);
  EXPECT_EQ(text, "{\"name\":\"Canal\xEF\xBF\xBD 1\xEF\xBF\xBD\",\"bad\xEF\xBF\xBD\":1}");
  EXPECT_TRUE(parseJson(text).has_value());
}

TEST(Json, ParseGivesNothingOnMalformedInput) {
  struct Row {
    std::string text;
    bool ok;
  };
  // ED A0 80 encodes the surrogate U+D800, which UTF-8 forbids.
  const std::vector<Row> rows = {
      {"{\"b\":1,\"a\":[true,null]}", true},
      {"  \"text\"  ", true},
      {"12.5", true},
      {"", false},
      {"{", false},
      {"{\"a\":1,}", false},
      {"[1] [2]", false},
      {"{\"a\":\"\xFF\"}", false},
      {"{\"a\":\"\xED\xA0\x80\"}", false},
      {"nul", false},
      {std::string(20'000, '['), false},  // deep nesting, cut short
      // Nesting is bounded: copying or writing a deeper value would recurse
      // once per level. Brackets inside strings do not count.
      {std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), true},
      {std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']'), false},
      {"{\"a\":" + std::string(400'000, '[') + std::string(400'000, ']') + "}", false},
      {"[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]", true},
  };
  for (const Row& r : rows) {
    // Cut to 40 bytes because one row is over 800,000 bytes long.
    SCOPED_TRACE(r.text.substr(0, 40));
    const auto parsed = parseJson(r.text);
    EXPECT_EQ(parsed.has_value(), r.ok);
  }
  const auto parsed = parseJson("{\"b\":1,\"a\":2}");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->begin().key(), "b");  // order of the text, not sorted
  EXPECT_EQ(dumpJson(*parsed), "{\"b\":1,\"a\":2}");
}

}  // namespace
}  // namespace tavero

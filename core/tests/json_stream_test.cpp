// JsonArrayStream (elements of a top-level array as they arrive in pieces),
// walkJson (one pass over a text, documents only for chosen values) and the
// JSON text writer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "util/json_array_stream.h"
#include "util/json_walk.h"
#include "util/json_writer.h"

namespace tavero {
namespace {

// Outcome of one run through the stream. items holds what was handed out before a failure too, so
// rows with ok false can still check which elements got through.
struct Split {
  bool ok = false;
  JsonArrayStream::Shape shape = JsonArrayStream::Shape::pending;
  std::vector<std::string> items;  // each parsed and dumped compactly
  std::string other;
};

// Feeds text in pieces of `piece` bytes; items are parsed with nlohmann.
Split split(std::string_view text, std::size_t piece, JsonArrayStream::Limits limits = {}) {
  Split result;
  JsonArrayStream stream(
      [&](std::string_view item) {
        // The last argument turns exceptions off, so malformed text comes back as a discarded
        // value, which the next line turns into a refusal.
        const auto value = nlohmann::json::parse(item, nullptr, false);
        if (value.is_discarded()) return false;
        result.items.push_back(value.dump());
        return true;
      },
      limits);
  // substr cuts the last piece at the end of the text. Pieces keep coming after a refusal, so a
  // failure has to last until finish(). piece must not be 0, or the loop would never end; an empty
  // text feeds nothing at all.
  for (std::size_t i = 0; i < text.size(); i += piece) stream.feed(text.substr(i, piece));
  result.ok = stream.finish();
  result.shape = stream.shape();
  // Copied because the stream ends with this function.
  result.other = std::string(stream.otherText());
  return result;
}

TEST(JsonArrayStreamTest, SplitsElementsWhateverThePieceSize) {
  struct Row {
    std::string_view text;
    bool ok;
    std::vector<std::string> items;
  };
  // An element is handed out only once the comma or bracket after it has been seen: "[1,2" yields
  // just 1, and "[1 2]" yields nothing. The row with a zero byte gives its length, 8, because a
  // view made from the bare literal would end at that byte.
  const Row rows[] = {
      {"[]", true, {}},
      {"  [ ]  \r\n", true, {}},
      {"[1,2,3]", true, {"1", "2", "3"}},
      {"[ {\"a\":[1,{\"b\":\"]}\"}]} , \"x,y\" ,null,true]",
       true,
       {R"({"a":[1,{"b":"]}"}]})", R"("x,y")", "null", "true"}},
      // Escaped quotes and backslashes inside strings do not end them.
      {R"(["a\"],[", "b\\", "\\\"c"])", true, {R"("a\"],[")", R"("b\\")", R"("\\\"c")"}},
      {"[[[]],[{}]]", true, {"[[]]", "[{}]"}},
      {"[\"caf\xC3\xA9\"]", true, {"\"caf\xC3\xA9\""}},
      // Broken arrays.
      {"[1,]", false, {"1"}},
      {"[,1]", false, {}},
      {"[1 2]", false, {}},
      {"[1,2", false, {"1"}},
      {"[1}", false, {}},
      {"[{\"a\":1}} ,2]", false, {}},
      {"[1] x", false, {"1"}},
      {"[1][2]", false, {"1"}},
      {"[{\"a\":1]", false, {}},
      // Element texts must start a value: a parser of the lone element would
      // skip a byte order mark.
      {"[1,\xEF\xBB\xBF"
       "2]",
       false,
       {"1"}},
      {"[1,}]", false, {"1"}},
      {std::string_view("[1,2\0,3]", 8), false, {"1"}},
      {"", false, {}},
      {"   ", false, {}},
  };
  for (const Row& row : rows) {
    // Size 1 puts a border between any two bytes, also within an escape or the two bytes of é;
    // 1000 exceeds each row, so the text arrives whole. The expected result is the same for each
    // size.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{1000}}) {
      SCOPED_TRACE(std::string(row.text) + " in pieces of " + std::to_string(piece));
      const Split result = split(row.text, piece);
      EXPECT_EQ(result.ok, row.ok);
      EXPECT_EQ(result.items, row.items);
    }
  }
}

TEST(JsonArrayStreamTest, KeepsTextsThatAreNoArrayUpToTheirCap) {
  const Split object = split("  {\"user_info\":{\"auth\":0}}", 4);
  EXPECT_TRUE(object.ok);
  EXPECT_EQ(object.shape, JsonArrayStream::Shape::other);
  // The two leading spaces are not kept.
  EXPECT_EQ(object.other, "{\"user_info\":{\"auth\":0}}");
  EXPECT_TRUE(object.items.empty());

  // Shape other does not promise JSON: a web page is kept the same way.
  const Split html = split("<html><body>Expired</body></html>", 5);
  EXPECT_EQ(html.shape, JsonArrayStream::Shape::other);
  EXPECT_EQ(html.other, "<html><body>Expired</body></html>");

  JsonArrayStream::Limits small;
  // The text has 18 bytes, so the third piece of 3 passes the cap at 9. The kept text is then
  // emptied, not left cut short.
  small.maxOtherBytes = 8;
  const Split tooLong = split("{\"a\":\"0123456789\"}", 3, small);
  EXPECT_FALSE(tooLong.ok);
  EXPECT_EQ(tooLong.other, "");
}

TEST(JsonArrayStreamTest, RefusedOrOversizedElementsStopTheStream) {
  // The callee refuses an element: nothing after it is handed out.
  const Split bad = split("[1, {bad}, 3]", 2);
  EXPECT_FALSE(bad.ok);
  // The 3 is well formed, so its absence shows that the stream stopped at the refusal.
  EXPECT_EQ(bad.items, std::vector<std::string>{"1"});

  JsonArrayStream::Limits limits;
  // The quotes count: "short" takes 7 bytes and fits, the second string takes 22 and does not.
  limits.maxItemBytes = 10;
  const Split big = split("[\"short\", \"much longer than ten\", 3]", 4, limits);
  EXPECT_FALSE(big.ok);
  EXPECT_EQ(big.items, std::vector<std::string>{"\"short\""});

  // Clears the 10-byte item cap so that only the depth limit is tested below.
  limits = {};
  // A limit of 2 allows two levels inside the outer array: the element [[1]] passes, [[[1]]]
  // fails.
  limits.maxDepth = 2;
  EXPECT_TRUE(split("[[[1]]]", 1, limits).ok);
  EXPECT_FALSE(split("[[[[1]]]]", 1, limits).ok);
}

TEST(JsonArrayStreamTest, ManyElementsAcrossPieceBorders) {
  // 20,000 elements fed in pieces of an odd size, so most borders fall
  // inside an element: every element arrives whole and in order.
  std::string text = "[";
  for (int i = 0; i < 20000; ++i) {
    if (i) text += ',';
    // Each name holds escaped quotes around a bracket pair, so a splitter that lost track of
    // strings at a piece border would cut in the wrong place.
    text += R"({"stream_id":)" + std::to_string(i) + R"(,"name":"Film \"[)" + std::to_string(i) + R"(]\""})";
  }
  text += ']';
  // Both the count and the id expected next: a lost, repeated or swapped element no longer matches
  // and is refused, which fails finish().
  int next = 0;
  JsonArrayStream stream([&](std::string_view item) {
    const auto value = nlohmann::json::parse(item, nullptr, false);
    // The discarded check comes first because indexing a value that is no object throws.
    if (value.is_discarded() || value["stream_id"] != next ||
        value["name"] != "Film \"[" + std::to_string(next) + "]\"") {
      return false;
    }
    ++next;
    return true;
  });
  for (std::size_t i = 0; i < text.size(); i += 4093) stream.feed(std::string_view(text).substr(i, 4093));
  EXPECT_TRUE(stream.finish());
  EXPECT_EQ(next, 20000);
  EXPECT_EQ(stream.items(), 20000u);
}

TEST(JsonWalkTest, CapturesChosenValuesAndChecksTheWholeText) {
  const std::string text = R"({"v":2,"skip":{"deep":[1,2,3]},"c":{"l":{"1":"News","2":7},"lo":["A",["x"],"B"]}})";
  std::vector<std::string> seen;
  const bool ok = walkJson(
      text,
      [](const JsonPath& at, JsonValueKind kind) {
        // The empty path is the root; without descending here nothing below it would be visited.
        if (at.empty()) return JsonVisit::descend;
        if (at[0].key == "skip") return JsonVisit::skip;
        if (at.size() < 3) return kind == JsonValueKind::scalar ? JsonVisit::capture : JsonVisit::descend;
        // Three steps down only scalars are captured. The skipped array ["x"] still takes its
        // index, so "B" is reported as /c/lo/2, not /c/lo/1.
        return kind == JsonValueKind::scalar ? JsonVisit::capture : JsonVisit::skip;
      },
      [&](const JsonPath& at, OrderedJson&& value) {
        std::string path;
        for (const JsonPathStep& step : at) path += "/" + (step.inObject ? step.key : std::to_string(step.index));
        seen.push_back(path + "=" + value.dump());
      });
  EXPECT_TRUE(ok);
  EXPECT_EQ(seen, (std::vector<std::string>{"/v=2", "/c/l/1=\"News\"", "/c/l/2=7", "/c/lo/0=\"A\"", "/c/lo/2=\"B\""}));

  // A captured container comes whole, duplicate keys resolved as a document
  // would (the later wins).
  std::vector<std::string> whole;
  EXPECT_TRUE(walkJson(
      R"({"i":{"a":{"p":"x","g":["d",{"k":[1]}],"p":"y"}}})",
      [](const JsonPath& at, JsonValueKind) { return at.size() < 2 ? JsonVisit::descend : JsonVisit::capture; },
      [&](const JsonPath& at, OrderedJson&& value) { whole.push_back(at[1].key + "=" + value.dump()); }));
  // The repeated "p" takes the later value but keeps its first place, ahead of "g".
  EXPECT_EQ(whole, std::vector<std::string>{R"(a={"p":"y","g":["d",{"k":[1]}]})"});

  // Capturing at the root makes the whole text one value, so the calls below test only whether the
  // text is accepted.
  const auto capturesAll = [](const JsonPath&, JsonValueKind) { return JsonVisit::capture; };
  const auto ignore = [](const JsonPath&, OrderedJson&&) {};
  EXPECT_FALSE(walkJson(R"({"a":1)", capturesAll, ignore));
  EXPECT_FALSE(walkJson("{\"a\":\"\xFF\"}", capturesAll, ignore));
  // The brackets balance, so only the nesting depth can make this fail.
  EXPECT_FALSE(walkJson(std::string(600, '[') + std::string(600, ']'), capturesAll, ignore));
  EXPECT_TRUE(walkJson("\"x\"", capturesAll, ignore));
}

TEST(JsonWriterTest, WritesWhatNlohmannReadsBack) {
  const std::string_view texts[] = {"plain", "quote \" and \\ slash", "line\nbreak\ttab\x01", "caf\xC3\xA9",
                                    "bad \xFF byte"};
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    std::string out;
    appendJsonString(out, text);
    const auto back = nlohmann::json::parse(out, nullptr, false);
    ASSERT_FALSE(back.is_discarded()) << out;
    // The byte FF cannot survive a round trip, since it is never valid UTF-8; it must come back as
    // U+FFFD, the bytes EF BF BD.
    if (text.find('\xFF') == std::string_view::npos) {
      EXPECT_EQ(back.get<std::string>(), text);
    } else {
      EXPECT_EQ(back.get<std::string>(), "bad \xEF\xBF\xBD byte");
    }
  }
  std::string numbers;
  appendJsonReal(numbers, 7.5);
  numbers += ',';
  // A whole real keeps its fraction, 9.0, so it reads back as a real and not as an integer.
  appendJsonReal(numbers, 9);
  numbers += ',';
  // Too large for 32 bits.
  appendJsonInteger(numbers, -1600000000000);
  EXPECT_EQ(numbers, "7.5,9.0,-1600000000000");
}

}  // namespace
}  // namespace tavero

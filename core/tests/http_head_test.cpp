/*
 * Feeds raw response heads to an HttpHeadReader one line at a time, then checks the status, the
 * header list and the facts derived from them. Order matters in these texts: a folded line extends
 * the header before it, and a later status line replaces the earlier status. The last test calls
 * parseHttpDecimal directly on single values.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/http_head.h"

namespace tavero {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Feeds text line by line, as curl does (each line with its "\n").
HttpHeadReader readLines(std::string_view text) {
  HttpHeadReader reader;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // The + 1 keeps the newline in the piece, so "A\r\nB" goes in as three characters, then one.
    // Text after the last newline still counts as a line, and each pass removes at least one
    // character, so the loop ends.
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    reader.take(text.substr(0, length));
    text.remove_prefix(length);
  }
  return reader;
}

TEST(HttpHeadReader, ReadsStatusNamesValuesAndFoldedLines) {
  struct Case {
    const char* text;
    long status;
    Headers headers;
  };
  // Expected names are in lower case and values have no outer blanks. Folds join with one blank, a
  // malformed status such as "20x" reads as 0, and a line without a colon adds no header, while an
  // empty name is kept.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Type:  text/xml \r\nX-A: 1\r\n\r\n",
       200,
       {{"content-type", "text/xml"}, {"x-a", "1"}}},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nX-B: b\r\n\r\n", 404, {{"x-b", "b"}}},
      {"HTTP/1.1 200 OK\r\nX-Long: first\r\n  second \r\n\tthird\r\n", 200, {{"x-long", "first second third"}}},
      // A folded line after an empty value starts the value: no leading blank.
      {"HTTP/1.1 302 Found\r\nLocation:\r\n http://example.test/a\r\n", 302, {{"location", "http://example.test/a"}}},
      {"HTTP/1.1 20x\r\nno colon\r\n", 0, {}},
      {"HTTP/2 204\r\n : odd\r\n", 204, {{"", "odd"}}},
  };
  for (const Case& c : cases) {
    const HttpHeadReader reader = readLines(c.text);
    EXPECT_EQ(reader.status(), c.status) << c.text;
    EXPECT_EQ(reader.headers(), c.headers) << c.text;
  }
}

TEST(HttpHeadReader, HeadCarriesLengthEncodingAndTheRedirectRule) {
  const HttpHeadReader ok = readLines("HTTP/1.1 200 OK\r\nContent-Length: 12\r\nContent-Encoding: gzip\r\n");
  EXPECT_EQ(ok.head().contentLength, 12u);
  EXPECT_TRUE(ok.head().contentEncoded);
  EXPECT_FALSE(ok.isInterim(true));

  // "1e3" must give no length at all, neither 1 nor 1000, and "identity" does not count as an
  // encoding.
  const HttpHeadReader odd = readLines("HTTP/1.1 200 OK\r\nContent-Length: 1e3\r\nContent-Encoding: identity\r\n");
  EXPECT_EQ(odd.head().contentLength, std::nullopt);
  EXPECT_FALSE(odd.head().contentEncoded);

  // The argument decides only the redirect cases: the same 301 is interim with true and final with
  // false, while a 103 is interim even with false.
  EXPECT_TRUE(readLines("HTTP/1.1 301 Moved\r\nLocation: /b\r\n").isInterim(true));
  EXPECT_FALSE(readLines("HTTP/1.1 301 Moved\r\nLocation: /b\r\n").isInterim(false));
  EXPECT_FALSE(readLines("HTTP/1.1 301 Moved\r\n").isInterim(true));
  // curl follows no Location without a target.
  EXPECT_FALSE(readLines("HTTP/1.1 302 Found\r\nLocation:\r\n").isInterim(true));
  EXPECT_FALSE(readLines("HTTP/1.1 302 Found\r\nLocation:   \r\n").isInterim(true));
  EXPECT_TRUE(readLines("HTTP/1.1 103 Early Hints\r\n").isInterim(false));
}

TEST(HttpHeadReader, DecimalsAreDigitsOnlyAndFitSixtyFourBits) {
  EXPECT_EQ(parseHttpDecimal(" 42\r\n"), 42u);
  // Nineteen digits may exceed the signed 64-bit maximum but always fit unsigned. The limit is on
  // digits: the next text is refused although it is exactly the largest unsigned 64-bit value.
  EXPECT_EQ(parseHttpDecimal("9999999999999999999"), 9999999999999999999u);
  EXPECT_EQ(parseHttpDecimal("18446744073709551615"), std::nullopt);  // 20 digits
  for (const char* text : {"", " ", "-1", "+1", "1.0", "0x10", "1 2"}) EXPECT_EQ(parseHttpDecimal(text), std::nullopt);
}

}  // namespace
}  // namespace tavero

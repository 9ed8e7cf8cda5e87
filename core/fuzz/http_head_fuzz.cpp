// Arbitrary bytes as the header lines of HTTP responses, cut into lines the
// way curl hands them over (each ending after its "\n"). Checks what callers
// rely on: names lower-case and values without surrounding white space; the
// status of the last status line (0..999); Content-Length exactly when the
// first "content-length" is a plain number; the redirect rule; and that the
// head, written out again, reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "net/http_head.h"

using tavero::fuzz::check;

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isTrimmed(std::string_view s) { return s.empty() || (!isSpace(s.front()) && !isSpace(s.back())); }

void checkHead(const tavero::HttpHeadReader& reader) {
  check(reader.status() >= 0 && reader.status() <= 999);
  for (const auto& [name, value] : reader.headers()) {
    check(isTrimmed(name) && isTrimmed(value));
    check(name.find(':') == std::string::npos && name.find('\n') == std::string::npos);
    check(value.find('\n') == std::string::npos);
    for (char c : name) check(c < 'A' || c > 'Z');
  }
  const tavero::HttpResponseHead head = reader.head();
  check(head.status == reader.status() && head.headers == reader.headers());
  const auto length = reader.header("content-length");
  check(head.contentLength == (length ? tavero::parseHttpDecimal(*length) : std::nullopt));
  if (head.contentLength) check(std::to_string(*head.contentLength).size() <= 19);
  // curl follows a redirect only to a target.
  const auto location = reader.header("location");
  const bool redirect = reader.status() >= 300 && reader.status() < 400 && location && !location->empty();
  const bool informational = reader.status() >= 100 && reader.status() < 200;
  check(reader.isInterim(true) == (informational || redirect));
  check(reader.isInterim(false) == informational);
}

// The head in its wire form: a status line with the status in three digits,
// then "name: value" lines.
std::string written(const tavero::HttpHeadReader& reader) {
  std::string status = std::to_string(reader.status());
  status.insert(0, 3 - status.size(), '0');
  std::string text = "HTTP/1.1 " + status + " X\r\n";
  for (const auto& [name, value] : reader.headers()) text += name + ": " + value + "\r\n";
  return text;
}

tavero::HttpHeadReader read(std::string_view text, bool checkEach) {
  tavero::HttpHeadReader reader;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    const std::size_t before = reader.headers().size();
    const auto kind = reader.take(text.substr(0, length));
    if (kind == tavero::HttpHeadReader::Line::status) check(reader.headers().empty());
    if (kind == tavero::HttpHeadReader::Line::ignored || kind == tavero::HttpHeadReader::Line::end) {
      check(reader.headers().size() == before);
    }
    if (checkEach) checkHead(reader);
    text.remove_prefix(length);
  }
  return reader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tavero::HttpHeadReader reader = read(tavero::fuzz::textOf(data, size), true);
  const tavero::HttpHeadReader again = read(written(reader), false);
  check(again.status() == reader.status() && again.headers() == reader.headers());

  (void)tavero::parseHttpDecimal(tavero::fuzz::textOf(data, size).substr(0, 24));
  return 0;
}

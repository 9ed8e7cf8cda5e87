// Feeds arbitrary bytes to the shared text, URL, redaction, gzip and JSON
// helpers and checks the properties callers rely on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/gzip.h"
#include "util/json.h"
#include "util/redact.h"
#include "util/text.h"
#include "util/url.h"
#include "util/utf8.h"

namespace {

// Aborts explicitly, so the checks also hold in builds where NDEBUG turns assert off.
void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

bool isAscii(std::string_view s) {
  for (char c : s) {
    // Without the cast, a signed char of 0x80 or more would be negative and pass as ASCII.
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavero;
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  const std::string lenient = decodeUtf8Lenient(std::string(in));
  check(isValidUtf8(lenient));
  // Decoding must leave valid input untouched. Invalid input has to change, because the result is
  // always valid.
  check(isValidUtf8(in) == (lenient == in));
  check(validUtf8Prefix(in) <= in.size());

  const std::string_view trimmed = trimText(in);
  check(trimmed.size() <= in.size());
  check(trimText(trimmed) == trimmed);
  check(isValidUtf8(toLowerText(in)));
  check(isValidUtf8(foldCaseText(in)));
  check(collapseWhitespace(in).size() <= in.size());

  if (const auto url = Url::parse(in)) {
    const std::string text = url->toString();
    check(isAscii(text));
    const auto again = Url::parse(text);
    // The first parse may normalise, so the written text is compared with its own second reading
    // and not with the input.
    check(again.has_value() && *again == *url && again->toString() == text);
  }
  (void)decodeUriComponent(in);
  const auto pairs = parseFormQuery(in);
  // Only the counts are compared: a pair may drop out on the way back, but none may appear.
  check(parseFormQuery(formQuery(pairs)).size() <= pairs.size());

  (void)redactUrls(in);
  check(stripUrls(in).size() <= in.size());

  try {
    // Output is capped at 1 MiB (1 << 20 bytes); beyond that only GzipError is accepted.
    check(gzipDecompress(in, 1 << 20).size() <= (1u << 20));
  } catch (const GzipError&) {}
  if (const auto json = parseJson(in)) {
    // Asks only that written JSON parses again, not that the values are equal.
    check(parseJson(dumpJson(*json)).has_value());
  }
  return 0;
}

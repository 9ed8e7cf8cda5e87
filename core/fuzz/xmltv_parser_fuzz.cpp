// Feeds arbitrary bytes to the streaming XMLTV parser and checks what callers
// rely on: only XmltvParseException escapes, the result never depends on how
// the bytes are split nor on whether threads read them in pieces (tiny
// pieces put a cut before nearly every element), and every guide it builds
// survives the cache's JSON form unchanged. Also exercises the time reader and the derived-event reader.
//
// Input layout: byte 0 selects the filter, byte 1 the chunk size, the rest is
// the document.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "epg/channel_schedule.h"
#include "epg/xmltv_parser.h"
#include "util/json.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::optional<tavero::EpgGuide> parseInChunks(std::string_view document, const tavero::EpgFilter& filter,
                                              std::size_t chunk, const tavero::XmltvParser::Split& split) {
  try {
    tavero::XmltvParser parser(filter, split);
    for (std::size_t pos = 0; pos < document.size(); pos += chunk) parser.feed(document.substr(pos, chunk));
    return parser.finish();
  } catch (const tavero::XmltvParseException&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavero;
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  const std::size_t chunk = 1 + data[1] % 97;
  const std::string_view document(reinterpret_cast<const char*>(data + 2), size - 2);

  EpgFilter filter;
  if (mode & 1) filter.channelIds = std::unordered_set<std::string>{"a", "BBC1.uk", ""};
  if (mode & 2) filter.channelNames = std::unordered_set<std::string>{"bbcone", "cine", ""};
  if (mode & 4) {
    filter.from = utcInstant(2024, 5, 1);
    filter.to = utcInstant(2024, 5, 2);
  }

  const auto whole = parseInChunks(document, filter, document.size() + 1, {1, 1});
  const auto split = parseInChunks(document, filter, chunk, {1, 1});
  const auto pieces = parseInChunks(document, filter, chunk, {3, 1 + data[1] % 61u});
  check(whole.has_value() == split.has_value());
  check(whole.has_value() == pieces.has_value());
  if (whole) {
    check(*whole == *split);
    check(*whole == *pieces);
    // The cache's form: streamed text, read back.
    std::string text;
    whole->writeJson([&](std::string_view piece) { text.append(piece); });
    check(text == dumpJson(whole->toJson()));
    const auto json = parseJson(text);
    check(json.has_value());
    check(EpgGuide::fromJson(*json) == *whole);
    for (const auto& [id, list] : whole->programmes()) {
      for (const Programme& p : *list) check(p.stop > p.start && !p.title.empty() && !p.derived);
    }
  }

  (void)parseXmltvTime(document.substr(0, 48));
  (void)parseScheduledEvent(document.substr(0, 256), utcInstant(2024, 5, 1, 12));
  (void)normalizeChannelName(document.substr(0, 256));
  return 0;
}

// Arbitrary bytes through the playlist path: lenient decoding, the M3U
// parser (with and without a category refiner), the catalog, and the keys and
// labels computed from each entry. Any crash, hang, sanitizer report or
// escaping exception is a finding, and so is a parse in tiny parts on a few
// threads, or of the bytes fed in tiny pieces while they arrive, that differs
// from the one-thread parse of the whole, entries or catalog.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "m3u/m3u_parser.h"
#include "models/content_keys.h"
#include "parental/adult_content.h"
#include "support/catalog_difference.h"
#include "util/utf8.h"

namespace {

// Moves every third entry into a category named after its URL's last byte.
class FuzzRefiner : public tavero::CategoryRefiner {
 public:
  std::optional<std::string_view> refine(std::optional<std::string_view> group, std::string_view name,
                                         std::string_view url) override {
    if (++calls_ % 3 != 0) return std::nullopt;
    category_ = std::string(group.value_or("")) + "/" + std::string(name.substr(0, 4)) + url.substr(url.size() - 1)[0];
    return category_;
  }
  std::vector<std::string> order() const override { return {"News", "", "News", "x/"}; }

 private:
  std::size_t calls_ = 0;
  std::string category_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool refine = (data[0] & 1) != 0;
  const std::string text = tavero::decodeUtf8Lenient(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  FuzzRefiner refiner;
  const tavero::M3uParser parser;
  const tavero::Playlist playlist = parser.parse(text, refine ? &refiner : nullptr);
  if (!refine) {
    // Every other way of reading the text must give the one-thread parse's
    // entries, guide addresses, header and catalog (those read in parts
    // number their catalog by blocks on several threads).
    const auto sameAsOnePass = [&playlist](const tavero::Playlist& other) {
      if (other.channels().size() != playlist.channels().size() || other.epgUrls() != playlist.epgUrls() ||
          other.attributes() != playlist.attributes()) {
        return false;
      }
      for (std::size_t i = 0; i < playlist.channels().size(); ++i) {
        if (!(other.channels()[i] == playlist.channels()[i])) return false;
      }
      return tavero::test::catalogDifference(other.catalog(), playlist.catalog()).empty();
    };
    // Bits 1-2 of the first byte pick 2 to 4 threads, the rest a part size
    // of 1 to 32 bytes.
    const unsigned threads = 2 + (data[0] >> 1) % 3;
    const std::size_t minPartBytes = 1 + (data[0] >> 3);
    if (!sameAsOnePass(parser.parse(text, nullptr, tavero::M3uParser::Split{threads, minPartBytes}))) std::abort();
    // The raw bytes read while they arrive, in pieces of 1 to 32 bytes with
    // stretches handed on at the first chance: the decoded whole's result.
    const std::string_view raw(reinterpret_cast<const char*>(data) + 1, size - 1);
    tavero::M3uStreamParser streamParser(nullptr, tavero::M3uStreamParser::Options{threads, 1});
    for (std::size_t at = 0; at < raw.size(); at += minPartBytes) streamParser.feed(raw.substr(at, minPartBytes));
    if (!sameAsOnePass(streamParser.finish())) std::abort();
    // Again with the body's length known and longer stretches, which are
    // then cut shorter toward its end.
    tavero::M3uStreamParser knownLength(nullptr, tavero::M3uStreamParser::Options{threads, 16 * minPartBytes});
    knownLength.expectBytes(raw.size());
    for (std::size_t at = 0; at < raw.size(); at += minPartBytes) knownLength.feed(raw.substr(at, minPartBytes));
    if (!sameAsOnePass(knownLength.finish())) std::abort();
  }
  const tavero::Catalog& catalog = playlist.catalog();
  std::size_t sink = 0;
  for (const tavero::Channel& channel : playlist.channels()) {
    sink += tavero::contentKey(channel).size();
    sink += tavero::isAdultLabel(channel.group()) ? 1 : 0;
  }
  for (const tavero::Series& series : catalog.series()) {
    sink += tavero::showKey(series.title()).size();
    sink += series.seasons().size();
    if (!series.episodes().empty()) sink += series.episodesOf(series.episodes().front().season).size();
  }
  for (const auto& category : catalog.seriesCategories()) sink += category.items.size();
  return sink == static_cast<std::size_t>(-1) ? 1 : 0;
}

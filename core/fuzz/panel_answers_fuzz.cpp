// Feeds arbitrary bytes to the readers of panel answers and of the per-panel
// cache files. Besides crashes and sanitizer reports, a finding is any
// disagreement between the streamed readers and a whole-document parse:
// JsonArrayStream must accept exactly the arrays nlohmann accepts, with the
// same elements, however the text is cut into pieces, and walkJson must
// accept exactly the texts nlohmann accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sources/media_info.h"
#include "sources/series_detail.h"
#include "sources/xtream_categories.h"
#include "util/json_array_stream.h"
#include "util/json_walk.h"
#include "util/utf8.h"

using namespace tavero;

namespace {

// Whether nlohmann's verdict is the one to compare with: deeper texts are
// refused by our readers on purpose and not by nlohmann, and nlohmann takes a
// NUL byte for the end of its input.
bool comparable(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  std::size_t open = 0;
  for (char c : text) open += (c == '[' || c == '{') ? 1 : 0;
  return open < 500;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 17;
  const std::string text = decodeUtf8Lenient(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

  // Streamed elements against the whole document.
  std::vector<nlohmann::json> items;
  XtreamCategoriesBuilder builder;
  builder.beginList(static_cast<XtreamCategoriesBuilder::Answer>(data[0] % 6));
  MediaInfoMap series;
  JsonArrayStream stream([&](std::string_view item) {
    nlohmann::json value = nlohmann::json::parse(item, nullptr, false);
    if (value.is_discarded()) return false;
    builder.item(value);
    addSeriesListItem(series, value);
    items.push_back(std::move(value));
    return true;
  });
  for (std::size_t i = 0; i < text.size(); i += piece) stream.feed(std::string_view(text).substr(i, piece));
  const bool streamed = stream.finish();
  builder.endList();
  (void)std::move(builder).build();

  const nlohmann::json whole = nlohmann::json::parse(text, nullptr, false);
  if (comparable(text) && stream.shape() == JsonArrayStream::Shape::array) {
    const bool wholeArray = !whole.is_discarded() && whole.is_array();
    if (streamed != wholeArray) std::abort();
    if (streamed && whole != nlohmann::json(items)) std::abort();
  }

  // Readers of decoded answers and of cache values.
  if (!whole.is_discarded()) {
    (void)mediaInfoFromPanelObject(whole);
    (void)parseVodInfo(whole);
    (void)parseSeriesList(whole);
    const OrderedJson ordered = OrderedJson::parse(text, nullptr, false);
    (void)parseSeriesDetail(ordered);
    (void)MediaInfo::fromJson(ordered).toJson();
  }
  if (const auto categories = XtreamCategories::fromJson(text)) (void)categories->toJson();

  std::size_t captured = 0;
  const bool walked = walkJson(
      text,
      [&](const JsonPath& at, JsonValueKind) { return at.size() % 2 == 0 ? JsonVisit::descend : JsonVisit::capture; },
      [&](const JsonPath&, OrderedJson&&) { ++captured; });
  if (comparable(text) && walked != OrderedJson::accept(text)) std::abort();
  return 0;
}

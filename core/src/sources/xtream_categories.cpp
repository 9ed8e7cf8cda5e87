/*
 * Gathers the category names, ratings and dates a panel reports for its channels, films and
 * series, and answers lookups on them. The builder takes the panel's JSON lists item by item
 * between beginList() and endList(), then build() or buildByKind() freezes the result into an
 * XtreamCategories that holds it as shared constant data. A category list must be finished before
 * the stream or series list of its kind, because items carry category ids that are turned into
 * names on arrival. Live channels and films are keyed by stream id, series by keys made from the
 * title. The same data can be written as compact JSON and read back through the JSON reader.
 */
#include "sources/xtream_categories.h"

#include <cmath>
#include <unordered_set>
#include <utility>

#include "models/channel.h"
#include "models/content_keys.h"
#include "sources/panel_values.h"
#include "util/channel_name.h"
#include "util/json_walk.h"
#include "util/json_writer.h"
#include "util/text.h"

namespace tavero {

// Strict key first, then a looser one when it is not empty and differs. The builder stores under
// these keys and findSeriesValue() looks them up in this order, so a change here also makes saved
// JSON keys miss. The "loose:" prefix sets the second sort apart within one map.
std::vector<std::string> seriesInfoKeys(std::string_view title) {
  std::vector<std::string> keys;
  keys.push_back(normalizeSeriesTitle(title));
  std::string loose = normalizeChannelName(title);
  if (!loose.empty() && loose != keys.front()) keys.push_back("loose:" + loose);
  return keys;
}

namespace {

// The stream id of a film entry, or nothing for every other entry.
std::optional<std::string_view> filmStreamId(const Channel& channel) {
  const std::string_view url = channel.url();
  // The film maps are keyed by bare stream id, so a live or series address must stop here or its
  // id could pick up the data of an unrelated film.
  if (contentKindOfUrl(url) != ContentKind::movie) return std::nullopt;
  const auto stream = panelStreamOfUrl(url);
  if (!stream) return std::nullopt;
  return stream->streamId;
}

template <class V>
std::optional<V> findValue(const TextKeyMap<V>& map, std::string_view key) {
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// Tries the strict key before the loose one, so a loose match counts only when this map has no
// strict entry. Each map is searched on its own: a rating may come from the strict key and the
// date from the loose one.
template <class V>
std::optional<V> findSeriesValue(const TextKeyMap<V>& map, std::string_view title) {
  if (map.empty()) return std::nullopt;
  for (const std::string& key : seriesInfoKeys(title)) {
    if (auto value = findValue(map, key)) return value;
  }
  return std::nullopt;
}

void appendNames(std::string& out, const std::vector<std::string>& names) {
  out.push_back('[');
  bool first = true;
  for (const std::string& name : names) {
    if (!first) out.push_back(',');
    first = false;
    appendJsonString(out, name);
  }
  out.push_back(']');
}

template <class V, class WriteValue>
void appendMap(std::string& out, const TextKeyMap<V>& map, WriteValue writeValue) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out.push_back(',');
    first = false;
    appendJsonString(out, key);
    out.push_back(':');
    writeValue(out, value);
  }
  out.push_back('}');
}

// A JSON number truncated toward zero, when it fits an int64.
std::optional<std::int64_t> truncatedNumber(const nlohmann::ordered_json& value) {
  // The library's is_number_integer() is also true for unsigned values; those are left to the next
  // branch, where a value above INT64_MAX can be refused instead of wrapping.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_float()) {
    // Cut before the range test, so the value tested is the one cast: 3.9 gives 3 and -3.9 gives
    // -3. Casting a NaN or an out-of-range double would be undefined behaviour.
    const double d = std::trunc(value.get<double>());
    // 2^63 is exactly representable; everything below it fits.
    if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// The trimmed text of a JSON string member, when not empty.
std::optional<std::string_view> nonBlankString(const nlohmann::json& object, std::string_view key) {
  // A missing key, a value that is not a string and a blank string all count as absent.
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  const std::string_view text = trimText(it->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

// Even a default object gets a Fields block, which lets the other members dereference fields_
// without a null test.
XtreamCategories::XtreamCategories() : XtreamCategories(Fields{}) {}

XtreamCategories::XtreamCategories(Fields fields) : fields_(std::make_shared<const Fields>(std::move(fields))) {}

// Only the three category maps count: an object holding nothing but category orders, ratings or
// dates still reports empty.
bool XtreamCategories::isEmpty() const noexcept {
  return fields_->liveByStream.empty() && fields_->vodByStream.empty() && fields_->seriesByTitle.empty();
}

// Live names, then film names, then series names. Duplicates are removed only within a kind, so a
// name used by both live and film categories appears twice.
std::vector<std::string> XtreamCategories::order() const {
  std::vector<std::string> order;
  order.reserve(fields_->liveOrder.size() + fields_->vodOrder.size() + fields_->seriesOrder.size());
  order.insert(order.end(), fields_->liveOrder.begin(), fields_->liveOrder.end());
  order.insert(order.end(), fields_->vodOrder.begin(), fields_->vodOrder.end());
  order.insert(order.end(), fields_->seriesOrder.begin(), fields_->seriesOrder.end());
  return order;
}

std::optional<double> XtreamCategories::ratingOf(const Channel& channel) const {
  const auto id = filmStreamId(channel);
  return id ? findValue(fields_->vodRatings, *id) : std::nullopt;
}

std::optional<std::int64_t> XtreamCategories::addedOf(const Channel& channel) const {
  const auto id = filmStreamId(channel);
  return id ? findValue(fields_->vodAdded, *id) : std::nullopt;
}

std::optional<double> XtreamCategories::ratingOfSeries(std::string_view title) const {
  return findSeriesValue(fields_->seriesRatings, title);
}

std::optional<std::int64_t> XtreamCategories::addedOfSeries(std::string_view title) const {
  return findSeriesValue(fields_->seriesAdded, title);
}

// The short keys are a contract with XtreamCategoriesJsonReader::member(), which ignores keys it
// does not know; renaming one here alone loses that data silently on reading. Live stream 12 in
// category "News" is written as "News" in the "lo" array and as "12":"News" in the "l" object.
void XtreamCategories::appendJson(std::string& out) const {
  const Fields& f = *fields_;
  const auto text = [](std::string& o, const SharedText& v) { appendJsonString(o, v.view()); };
  const auto real = [](std::string& o, double v) { appendJsonReal(o, v); };
  const auto integer = [](std::string& o, std::int64_t v) { appendJsonInteger(o, v); };
  out += "{\"lo\":";
  appendNames(out, f.liveOrder);
  out += ",\"vo\":";
  appendNames(out, f.vodOrder);
  out += ",\"so\":";
  appendNames(out, f.seriesOrder);
  out += ",\"l\":";
  appendMap(out, f.liveByStream, text);
  out += ",\"v\":";
  appendMap(out, f.vodByStream, text);
  out += ",\"s\":";
  appendMap(out, f.seriesByTitle, text);
  out += ",\"vr\":";
  appendMap(out, f.vodRatings, real);
  out += ",\"sr\":";
  appendMap(out, f.seriesRatings, real);
  out += ",\"va\":";
  appendMap(out, f.vodAdded, integer);
  out += ",\"sa\":";
  appendMap(out, f.seriesAdded, integer);
  out.push_back('}');
}

std::string XtreamCategories::toJson() const {
  std::string out;
  appendJson(out);
  return out;
}

std::optional<XtreamCategories> XtreamCategories::fromJson(std::string_view jsonText) {
  XtreamCategoriesJsonReader reader;
  const bool wellFormed = walkJson(
      jsonText,
      [](const JsonPath& at, JsonValueKind kind) {
        // The first callback steers the walk by depth: enter the root only if it is an object,
        // enter the arrays and objects directly inside it, and capture the scalars found there.
        // Anything nested deeper is skipped.
        if (at.empty()) return kind == JsonValueKind::object ? JsonVisit::descend : JsonVisit::skip;
        if (at.size() == 1) return kind == JsonValueKind::scalar ? JsonVisit::skip : JsonVisit::descend;
        return kind == JsonValueKind::scalar ? JsonVisit::capture : JsonVisit::skip;
      },
      [&](const JsonPath& at, nlohmann::ordered_json&& value) {
        // Elements of an array have no key of their own, so the order lists pass an empty inner
        // name.
        reader.member(at[0].key, at[1].inObject ? std::string_view(at[1].key) : std::string_view(), value);
      });
  // Malformed text discards whatever the reader had already collected; there is no partial result.
  if (!wellFormed) return std::nullopt;
  return std::move(reader).finish();
}

bool operator==(const XtreamCategories& a, const XtreamCategories& b) {
  // Objects sharing one Fields block are equal without comparing their lists and maps.
  if (a.fields_ == b.fields_) return true;
  const auto& x = *a.fields_;
  const auto& y = *b.fields_;
  return x.liveOrder == y.liveOrder && x.vodOrder == y.vodOrder && x.seriesOrder == y.seriesOrder &&
         x.liveByStream == y.liveByStream && x.vodByStream == y.vodByStream && x.seriesByTitle == y.seriesByTitle &&
         x.vodRatings == y.vodRatings && x.seriesRatings == y.seriesRatings && x.vodAdded == y.vodAdded &&
         x.seriesAdded == y.seriesAdded;
}

// ---------------------------------------------------------------------------

void XtreamCategoriesJsonReader::member(std::string_view key, std::string_view inner,
                                        const nlohmann::ordered_json& value) {
  // The outer key picks the target container and the inner key becomes the map key. A value of the
  // wrong type is dropped on its own, without failing the whole read.
  XtreamCategories::Fields& f = fields_;
  const auto names = [&]() -> std::vector<std::string>* {
    if (key == "lo") return &f.liveOrder;
    if (key == "vo") return &f.vodOrder;
    if (key == "so") return &f.seriesOrder;
    return nullptr;
  }();
  if (names != nullptr) {
    if (value.is_string()) names->push_back(value.get<std::string>());
    return;
  }
  const auto categories = [&]() -> TextKeyMap<SharedText>* {
    if (key == "l") return &f.liveByStream;
    if (key == "v") return &f.vodByStream;
    if (key == "s") return &f.seriesByTitle;
    return nullptr;
  }();
  if (categories != nullptr) {
    if (value.is_string()) {
      // Interning lets the many streams of one category share its name. When a key repeats, the
      // last value stays.
      categories->insert_or_assign(std::string(inner), names_.intern(value.get_ref<const std::string&>()));
    }
    return;
  }
  if (key == "vr" || key == "sr") {
    if (value.is_number())
      (key == "vr" ? f.vodRatings : f.seriesRatings).insert_or_assign(std::string(inner), value.get<double>());
    return;
  }
  if (key == "va" || key == "sa") {
    // Any number that fits is kept here, zero and negatives included; the lower limit of 1 is
    // applied by the builder, not on reading.
    if (const auto n = truncatedNumber(value)) {
      (key == "va" ? f.vodAdded : f.seriesAdded).insert_or_assign(std::string(inner), *n);
    }
  }
}

// Moves the fields out, hence callable only on an rvalue: the reader is spent afterwards.
XtreamCategories XtreamCategoriesJsonReader::finish() && { return XtreamCategories(std::move(fields_)); }

// ---------------------------------------------------------------------------

struct XtreamCategoriesBuilder::Part {
  // A list's results wait in this Part until endList() moves them out, so dropping it leaves the
  // results of earlier lists untouched.
  Answer answer;
  // Category lists.
  TextKeyMap<SharedText> categories;
  // Distinct names in the order first seen.
  std::vector<std::string> order;
  std::unordered_set<std::string_view> seen;  // views of names the builder's interner keeps
  // Stream lists and the series list.
  TextKeyMap<SharedText> byKey;
  TextKeyMap<double> ratings;
  TextKeyMap<std::int64_t> added;
};

namespace {

// Slot in categories_ and orders_: 0 live, 1 film, 2 series. seriesItem(), build() and
// buildByKind() use these numbers directly, so they must stay in step.
int kindIndex(XtreamCategoriesBuilder::Answer answer) {
  switch (answer) {
    case XtreamCategoriesBuilder::Answer::liveCategories:
    case XtreamCategoriesBuilder::Answer::liveStreams:
      return 0;
    case XtreamCategoriesBuilder::Answer::vodCategories:
    case XtreamCategoriesBuilder::Answer::vodStreams:
      return 1;
    case XtreamCategoriesBuilder::Answer::seriesCategories:
    case XtreamCategoriesBuilder::Answer::series:
      return 2;
  }
  return 0;
}

bool isCategoryAnswer(XtreamCategoriesBuilder::Answer answer) {
  return answer == XtreamCategoriesBuilder::Answer::liveCategories ||
         answer == XtreamCategoriesBuilder::Answer::vodCategories ||
         answer == XtreamCategoriesBuilder::Answer::seriesCategories;
}

}  // namespace

XtreamCategoriesBuilder::XtreamCategoriesBuilder() = default;
// Defined here because destroying the owned Part needs its complete type, which only this source
// file has.
XtreamCategoriesBuilder::~XtreamCategoriesBuilder() = default;

// A list still open is thrown away, as if abandonList() had been called.
void XtreamCategoriesBuilder::beginList(Answer answer) {
  part_ = std::make_unique<Part>();
  part_->answer = answer;
}

void XtreamCategoriesBuilder::item(const nlohmann::json& item) {
  // Items outside an open list and elements that are not objects are ignored.
  if (!part_ || !item.is_object()) return;
  switch (part_->answer) {
    case Answer::liveCategories:
    case Answer::vodCategories:
    case Answer::seriesCategories:
      categoryItem(item);
      break;
    case Answer::liveStreams:
    case Answer::vodStreams:
      streamItem(item);
      break;
    case Answer::series:
      seriesItem(item);
      break;
  }
}

void XtreamCategoriesBuilder::categoryItem(const nlohmann::json& item) {
  Part& part = *part_;
  const auto id = readPanelId(panelField(item, "category_id"));
  const auto name = nonBlankString(item, "category_name");
  if (!id || !name) return;
  SharedText shared = names_.intern(*name);
  // Two ids may carry the same name: with 7 and 9 both "News", the order gets "News" once while
  // both ids map to it. The set holds views, so it must be given the interned text and not the
  // item's own.
  if (part.seen.insert(shared.view()).second) part.order.emplace_back(*name);
  // A repeated id takes its latest name, though the earlier name stays in the order.
  part.categories.insert_or_assign(std::move(*id), std::move(shared));
}

void XtreamCategoriesBuilder::streamItem(const nlohmann::json& item) {
  Part& part = *part_;
  auto streamId = readPanelId(panelField(item, "stream_id"));
  if (!streamId) return;
  const auto& categories = categories_[kindIndex(part.answer)];
  // With no category list, or an unknown category id, the stream merely goes without a category; a
  // film's rating and date are still stored below.
  if (!categories.empty()) {
    if (const auto categoryId = readPanelId(panelField(item, "category_id"))) {
      if (const auto it = categories.find(*categoryId); it != categories.end()) {
        part.byKey.insert_or_assign(*streamId, it->second);
      }
    }
  }
  if (part.answer != Answer::vodStreams) return;
  if (const auto rating = readPanelRating(item)) part.ratings.insert_or_assign(*streamId, *rating);
  // An added value below 1 counts as unknown.
  if (const auto added = readPanelInteger(panelField(item, "added")); added && *added >= 1) {
    // The id is moved only in this last use, as the insertions above still need it.
    part.added.insert_or_assign(std::move(*streamId), *added);
  }
}

void XtreamCategoriesBuilder::seriesItem(const nlohmann::json& item) {
  Part& part = *part_;
  const auto name = nonBlankString(item, "name");
  if (!name) return;
  const std::vector<std::string> keys = seriesInfoKeys(*name);

  const auto& categories = categories_[2];
  if (!categories.empty()) {
    if (const auto categoryId = readPanelId(panelField(item, "category_id"))) {
      if (const auto it = categories.find(*categoryId); it != categories.end()) {
        // emplace() keeps the first entry, unlike the stream lists, where the last one wins. If
        // two titles share a loose key, the earlier series holds it and the later one is still
        // found by its strict key, provided that differs.
        for (const std::string& key : keys) part.byKey.emplace(key, it->second);
      }
    }
  }
  if (const auto rating = readPanelRating(item)) {
    for (const std::string& key : keys) part.ratings.emplace(key, *rating);
  }
  std::optional<std::int64_t> added = readPanelInteger(panelField(item, "last_modified"));
  // The date of last change is preferred, with the date added as fallback: last_modified 0 beside
  // added 1700000000 stores 1700000000.
  if (!added || *added < 1) added = readPanelInteger(panelField(item, "added"));
  if (added && *added >= 1) {
    for (const std::string& key : keys) part.added.emplace(key, *added);
  }
}

// Publishes the finished list by replacing, not merging: a second list of the same answer
// overwrites the first. Category lists go to the working tables that later items look up, the
// others straight into the result fields.
void XtreamCategoriesBuilder::endList() {
  if (!part_) return;
  Part& part = *part_;
  const int kind = kindIndex(part.answer);
  if (isCategoryAnswer(part.answer)) {
    categories_[kind] = std::move(part.categories);
    orders_[kind] = std::move(part.order);
  } else if (part.answer == Answer::liveStreams) {
    fields_.liveByStream = std::move(part.byKey);
  } else if (part.answer == Answer::vodStreams) {
    fields_.vodByStream = std::move(part.byKey);
    fields_.vodRatings = std::move(part.ratings);
    fields_.vodAdded = std::move(part.added);
  } else {
    fields_.seriesByTitle = std::move(part.byKey);
    fields_.seriesRatings = std::move(part.ratings);
    fields_.seriesAdded = std::move(part.added);
  }
  part_.reset();
}

// For a list that broke off midway; results of lists already ended remain.
void XtreamCategoriesBuilder::abandonList() { part_.reset(); }

XtreamCategories XtreamCategoriesBuilder::build() && {
  // A list never ended does not count. The category orders join the fields only here, and the id
  // tables are left behind because the results already hold names.
  part_.reset();
  fields_.liveOrder = std::move(orders_[0]);
  fields_.vodOrder = std::move(orders_[1]);
  fields_.seriesOrder = std::move(orders_[2]);
  return XtreamCategories(std::move(fields_));
}

// Takes from each builder only the slot and fields of its own kind, so three builders can be
// filled separately, each with its own category and item lists. Anything else they hold is
// ignored, as is a list still open.
XtreamCategories XtreamCategoriesBuilder::buildByKind(XtreamCategoriesBuilder&& live, XtreamCategoriesBuilder&& vod,
                                                      XtreamCategoriesBuilder&& series) {
  XtreamCategories::Fields fields;
  fields.liveOrder = std::move(live.orders_[0]);
  fields.liveByStream = std::move(live.fields_.liveByStream);
  fields.vodOrder = std::move(vod.orders_[1]);
  fields.vodByStream = std::move(vod.fields_.vodByStream);
  fields.vodRatings = std::move(vod.fields_.vodRatings);
  fields.vodAdded = std::move(vod.fields_.vodAdded);
  fields.seriesOrder = std::move(series.orders_[2]);
  fields.seriesByTitle = std::move(series.fields_.seriesByTitle);
  fields.seriesRatings = std::move(series.fields_.seriesRatings);
  fields.seriesAdded = std::move(series.fields_.seriesAdded);
  return XtreamCategories(std::move(fields));
}

XtreamCategories buildXtreamCategories(const nlohmann::json& liveCategories, const nlohmann::json& liveStreams,
                                       const nlohmann::json& vodCategories, const nlohmann::json& vodStreams,
                                       const nlohmann::json& seriesCategories, const nlohmann::json& seriesList) {
  using Answer = XtreamCategoriesBuilder::Answer;
  XtreamCategoriesBuilder builder;
  const auto feed = [&](Answer answer, const nlohmann::json& list) {
    // An answer that is not an array, such as an error object, leaves its part of the result
    // empty.
    if (!list.is_array()) return;
    builder.beginList(answer);
    for (const auto& element : list) builder.item(element);
    builder.endList();
  };
  // Category lists go first so that their ids are known when the stream and series items arrive;
  // fed the other way round, those items would get no category.
  feed(Answer::liveCategories, liveCategories);
  feed(Answer::vodCategories, vodCategories);
  feed(Answer::seriesCategories, seriesCategories);
  feed(Answer::liveStreams, liveStreams);
  feed(Answer::vodStreams, vodStreams);
  feed(Answer::series, seriesList);
  return std::move(builder).build();
}

}  // namespace tavero

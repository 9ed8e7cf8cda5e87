/*
 * Turns panel answers into MediaInfo values and moves those values to and from a compact JSON
 * form. Panel fields are read in one place, mediaInfoFromPanelObject: parseVodInfo hands it a
 * film's "info" object, and parseSeriesList passes each list item to addSeriesListItem, which
 * hands it that item and files the result under the keys of the title. Panel input is read
 * tolerantly, while fromJson is strict about types. Apart from three constant results for the
 * states without details, nothing is kept between calls.
 */
#include "sources/media_info.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "sources/panel_values.h"
#include "util/ascii.h"
#include "util/html_text.h"
#include "util/text.h"

namespace tavero {

// The series id counts here as well, which is why addSeriesListItem asks this before it sets the
// id.
bool MediaInfo::isEmpty() const noexcept {
  return !seriesId && !image && !plot && genres.empty() && !rating && !year && !cast && !director && !runtime &&
         !country;
}

OrderedJson MediaInfo::toJson() const {
  OrderedJson json = OrderedJson::object();
  if (plot) json["p"] = *plot;
  if (!genres.empty()) json["g"] = genres;
  if (rating) json["r"] = *rating;
  if (year) json["y"] = *year;
  if (cast) json["c"] = *cast;
  if (director) json["d"] = *director;
  // Written as a plain integer because fromJson reads "t" through integerMember, which refuses
  // fractions and strings.
  if (runtime) json["t"] = static_cast<std::int64_t>(runtime->count());
  if (country) json["n"] = *country;
  if (image) json["i"] = *image;
  if (seriesId) json["sid"] = *seriesId;
  return json;
}

namespace {

std::optional<std::string> stringMember(const OrderedJson& json, std::string_view key) {
  const auto it = json.find(key);
  if (it == json.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::int64_t> integerMember(const OrderedJson& json, std::string_view key) {
  const auto it = json.find(key);
  if (it == json.end()) return std::nullopt;
  // The unsigned case has to come first: the JSON library also reports unsigned numbers as
  // integers, and reading one above the signed maximum as int64 would give a wrong, negative
  // value.
  if (it->is_number_unsigned()) {
    const auto n = it->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

MediaInfo MediaInfo::fromJson(const OrderedJson& json) {
  MediaInfo info;
  if (!json.is_object()) return info;
  info.plot = stringMember(json, "p");
  if (const auto it = json.find("g"); it != json.end() && it->is_array()) {
    for (const auto& genre : *it) {
      if (genre.is_string()) info.genres.push_back(genre.get<std::string>());
    }
  }
  if (const auto it = json.find("r"); it != json.end() && it->is_number()) info.rating = it->get<double>();
  info.year = integerMember(json, "y");
  info.cast = stringMember(json, "c");
  info.director = stringMember(json, "d");
  // Seconds beyond what a duration holds count as missing.
  if (const auto seconds = integerMember(json, "t")) info.runtime = std::chrono::seconds(*seconds);
  info.country = stringMember(json, "n");
  info.image = stringMember(json, "i");
  info.seriesId = stringMember(json, "sid");
  return info;
}

// The three constant results are function-local statics: built once on first use, even with
// several threads, and valid as references until the program ends.
const MediaInfoResult& MediaInfoResult::loading() {
  static const MediaInfoResult result{MediaInfoStatus::loading, nullptr};
  return result;
}

const MediaInfoResult& MediaInfoResult::unavailable() {
  static const MediaInfoResult result{MediaInfoStatus::unavailable, nullptr};
  return result;
}

const MediaInfoResult& MediaInfoResult::unsupported() {
  static const MediaInfoResult result{MediaInfoStatus::unsupported, nullptr};
  return result;
}

namespace {

std::optional<std::string> text(const nlohmann::json& object, std::string_view key) {
  return readPanelText(panelField(object, key));
}

// A key that is present but gives no readable text does not end the search; the next key is tried.
std::optional<std::string> firstText(const nlohmann::json& object, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    if (auto value = text(object, key)) return value;
  }
  return std::nullopt;
}

// Panels send plots, casts and names escaped for HTML ("&quot;", "&amp;");
// the texts shown are read with their references turned back into
// characters here, once. Addresses and numbers are read as they are.
std::optional<std::string> shownText(std::optional<std::string> value) {
  if (value) *value = decodeHtmlReferences(*value);
  return value;
}

bool isWebAddress(std::string_view text) noexcept {
  return asciiStartsWithLower(text, "http://") || asciiStartsWithLower(text, "https://");
}

// Pieces are decoded after the split, so a separator written as a reference, such as "&#47;",
// stays part of its genre. "Drama, Action / Crime" gives three genres, and ",," gives none.
std::vector<std::string> splitGenres(std::string_view genre) {
  std::vector<std::string> genres;
  std::size_t start = 0;
  while (start <= genre.size()) {
    std::size_t end = genre.find_first_of(",/|", start);
    if (end == std::string_view::npos) end = genre.size();
    const std::string_view piece = trimText(genre.substr(start, end - start));
    if (!piece.empty()) genres.push_back(decodeHtmlReferences(piece));
    start = end + 1;
  }
  return genres;
}

// The first 19xx or 20xx anywhere in the text.
std::optional<std::int64_t> findYear(std::string_view text) {
  // Adding 4 to i, rather than subtracting it from the size, keeps texts shorter than four
  // characters from wrapping around. In "12/05/2019" the first match is at index 6 and gives 2019.
  for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
    const bool century = (text[i] == '1' && text[i + 1] == '9') || (text[i] == '2' && text[i + 1] == '0');
    if (century && isAsciiDigit(text[i + 2]) && isAsciiDigit(text[i + 3])) {
      return (text[i] - '0') * 1000 + (text[i + 1] - '0') * 100 + (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
    }
  }
  return std::nullopt;
}

// Takes the text form of a field, so a number and a quoted number go through the same integer
// reader.
std::optional<std::int64_t> integerOfText(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return readPanelInteger(PanelValue(std::string_view(*value)));
}

// Digits as a number, when they fit.
std::optional<std::int64_t> digitsValue(std::string_view digits) {
  std::int64_t value = 0;
  for (char c : digits) {
    if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// "H:MM:SS" with any number of hour digits, in seconds.
std::optional<std::int64_t> clockSeconds(std::string_view text) {
  const std::size_t first = text.find(':');
  if (first == std::string_view::npos || first == 0) return std::nullopt;
  // After the first colon exactly "MM:SS" must follow, five characters. "1:30:05" has its colon at
  // 1 and length 7, so it passes and gives 3600 + 1800 + 5 = 5405; "45:00" has length 5 instead of
  // 8 and is refused.
  if (text.size() != first + 6 || text[first + 3] != ':') return std::nullopt;
  const std::string_view hours = text.substr(0, first);
  const std::string_view minutes = text.substr(first + 1, 2);
  const std::string_view seconds = text.substr(first + 4, 2);
  for (std::string_view part : {hours, minutes, seconds}) {
    for (char c : part) {
      if (!isAsciiDigit(c)) return std::nullopt;
    }
  }
  const auto h = digitsValue(hours);
  if (!h || *h > std::numeric_limits<std::int64_t>::max() / 3600 - 1) return std::nullopt;
  // Two digits fit without question, so these two results are used without a check.
  return *h * 3600 + *digitsValue(minutes) * 60 + *digitsValue(seconds);
}

// Zero counts as not given, so the next field gets its turn: "duration_secs" of "0" with a
// "duration" of "01:30:00" gives 5400 seconds.
std::optional<std::chrono::seconds> runtimeOf(const nlohmann::json& object) {
  if (const auto seconds = integerOfText(text(object, "duration_secs")); seconds && *seconds > 0) {
    return std::chrono::seconds(*seconds);
  }
  if (const auto duration = text(object, "duration")) {
    if (const auto seconds = clockSeconds(*duration); seconds && *seconds > 0) return std::chrono::seconds(*seconds);
  }
  if (const auto minutes = integerOfText(text(object, "episode_run_time")); minutes && *minutes > 0) {
    // Checked before multiplying, since signed overflow is undefined behaviour. A usual value such
    // as 45 gives 2700 seconds.
    if (*minutes <= std::numeric_limits<std::int64_t>::max() / 60) return std::chrono::seconds(*minutes * 60);
  }
  return std::nullopt;
}

// The text form of a "series_id" that is not a string.
std::string idText(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (auto number = readPanelText(panelValueOf(value))) return std::move(*number);
  return dumpJson(OrderedJson(value));
}

}  // namespace

MediaInfo mediaInfoFromPanelObject(const nlohmann::json& object) {
  MediaInfo info;
  if (!object.is_object()) return info;
  // Unlike firstText, this loop also passes over readable text that is no web address: a relative
  // path in "cover_big" does not hide a full address in "cover".
  for (const std::string_view key : {"cover_big", "movie_image", "cover"}) {
    auto image = text(object, key);
    if (image && isWebAddress(*image)) {
      info.image = std::move(image);
      break;
    }
  }
  info.plot = shownText(firstText(object, {"plot", "description"}));
  // splitGenres decodes references itself, piece by piece, so the genre text is handed over as it
  // came. Decoding it here as well would turn "&amp;lt;" into "<" instead of "&lt;".
  if (const auto genre = text(object, "genre")) info.genres = splitGenres(*genre);
  info.rating = readPanelRating(object);
  if (const auto released = firstText(object, {"releasedate", "releaseDate", "release_date", "year"})) {
    info.year = findYear(*released);
  }
  info.cast = shownText(firstText(object, {"cast", "actors"}));
  info.director = shownText(text(object, "director"));
  info.runtime = runtimeOf(object);
  info.country = shownText(text(object, "country"));
  return info;
}

std::optional<MediaInfo> parseVodInfo(const nlohmann::json& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto it = answer.find("info");
  if (it == answer.end() || !it->is_object()) return std::nullopt;
  MediaInfo info = mediaInfoFromPanelObject(*it);
  // An "info" object without one usable field is reported like a missing one, so callers have a
  // single case for "no details".
  if (info.isEmpty()) return std::nullopt;
  return info;
}

void addSeriesListItem(MediaInfoMap& map, const nlohmann::json& item) {
  if (!item.is_object()) return;
  const auto name = item.find("name");
  if (name == item.end() || !name->is_string()) return;
  // The title is a view into the item's own string, so it is valid only as long as the item is.
  const std::string_view title = trimText(name->get_ref<const std::string&>());
  if (title.empty()) return;
  MediaInfo info = mediaInfoFromPanelObject(item);
  // This test must stay ahead of the id: once seriesId is set, isEmpty is false, and items with
  // nothing to show would take the title's keys from later items that have details.
  if (info.isEmpty()) return;
  if (const auto id = item.find("series_id"); id != item.end() && !id->is_null()) {
    info.seriesId = id->is_string() ? id->get<std::string>() : idText(*id);
  }
  std::shared_ptr<const MediaInfo> shared;
  for (std::string& key : seriesInfoKeys(title)) {
    if (map.find(key) != map.end()) continue;
    // Built at the first free key, so an item whose keys are all taken costs no allocation. info
    // is moved from here and must not be read afterwards; the further keys reuse the shared value.
    if (!shared) shared = std::make_shared<const MediaInfo>(std::move(info));
    map.emplace(std::move(key), shared);
  }
}

MediaInfoMap parseSeriesList(const nlohmann::json& answer) {
  MediaInfoMap map;
  if (!answer.is_array()) return map;
  // The order of the list matters, because an earlier item keeps the keys it took.
  for (const auto& item : answer) addSeriesListItem(map, item);
  return map;
}

}  // namespace tavero

/*
 * Fetches a series' details from its panel and turns the answer into a cast and a map of episodes.
 * load asks the memo, which runs fetch on the first caller's thread while others wait; fetch hands
 * the parsed body to parseSeriesDetail, which reads each season through readSeason. Failures
 * travel as null details with a flag for cancellation, and only non-null details stay in the memo.
 */
#include "sources/series_detail.h"

#include <algorithm>
#include <utility>

#include "sources/panel_request.h"
#include "sources/panel_values.h"
#include "util/ascii.h"
#include "util/html_text.h"
#include "util/json.h"
#include "util/text.h"
#include "util/utf8.h"

namespace tavero {

const SeriesDetail& SeriesDetail::empty() {
  static const SeriesDetail detail;
  return detail;
}

namespace {

std::optional<std::string> text(const OrderedJson& object, std::string_view key) {
  return readPanelText(panelField(object, key));
}

// Panels send plots, casts and titles escaped for HTML ("&quot;",
// "&amp;"); the texts shown are read with their references turned back into
// characters here, once.
std::optional<std::string> shownText(std::optional<std::string> value) {
  if (value) *value = decodeHtmlReferences(*value);
  return value;
}

std::optional<std::string> castOf(const OrderedJson& info) {
  if (auto cast = text(info, "cast")) return shownText(std::move(cast));
  return shownText(text(info, "actors"));
}

bool isWebAddress(std::string_view value) {
  return asciiStartsWithLower(value, "http://") || asciiStartsWithLower(value, "https://");
}

void readSeason(SeriesDetail& detail, std::string_view seasonKey, const OrderedJson& season) {
  if (!season.is_array()) return;
  // Stands for a missing "info", so the lookups below simply find nothing. It is static because
  // info refers to it.
  static const OrderedJson kNoInfo = OrderedJson::object();
  const std::string_view trimmedSeason = trimText(seasonKey);
  for (const auto& item : season) {
    if (!item.is_object()) continue;
    // The id is the stream id of the episode's address, read as the stream
    // lists read theirs (12.0 is "12").
    const std::optional<std::string> id = readPanelId(panelField(item, "id"));
    const auto infoIt = item.find("info");
    const OrderedJson& info = infoIt != item.end() && infoIt->is_object() ? *infoIt : kNoInfo;
    // Runs before the episode is known to have an id or number, so even one that is not entered
    // can supply the cast.
    if (!detail.cast) detail.cast = castOf(info);

    EpisodeInfo episode;
    std::optional<std::string> image = text(info, "movie_image");
    if (!image) image = text(info, "cover_big");
    // The test comes after the choice: a "movie_image" that is no web address leaves the episode
    // without an image, and "cover_big" is not tried.
    if (image && isWebAddress(*image)) episode.image = std::move(image);
    if (const auto ratingText = text(info, "rating")) {
      const auto rating = readPanelReal(PanelValue(std::string_view(*ratingText)));
      // A rating of 12.5 becomes 10, and 0 is left unset.
      if (rating && *rating > 0) episode.rating = std::min(*rating, 10.0);
    }
    episode.title = shownText(text(item, "title"));
    episode.plot = shownText(text(info, "plot"));

    // Copied, because the same episode is moved into its second entry below. With neither key it
    // is dropped.
    if (id) detail.episodes.insert_or_assign(*id, episode);
    if (const auto number = readPanelInteger(panelField(item, "episode_num"))) {
      std::string key = "s";
      key += trimmedSeason;
      key += ':';
      key += std::to_string(*number);
      // emplace leaves an existing entry alone, so the first episode keeps the number. Season key
      // " 1 " with episode 3 gives "s1:3".
      detail.episodes.emplace(std::move(key), std::move(episode));
    }
  }
}

}  // namespace

SeriesDetail parseSeriesDetail(const OrderedJson& answer) {
  if (!answer.is_object()) return SeriesDetail::empty();
  SeriesDetail detail;
  if (const auto info = answer.find("info"); info != answer.end() && info->is_object()) {
    detail.cast = castOf(*info);
  }
  const auto episodes = answer.find("episodes");
  if (episodes == answer.end()) return detail;
  if (episodes->is_object()) {
    for (const auto& [season, list] : episodes->items()) readSeason(detail, season, list);
  } else if (episodes->is_array()) {
    std::size_t position = 0;
    // The count rises before use, so the first list is season "1". An item that is no list still
    // takes a number, which keeps later seasons in place.
    for (const auto& list : *episodes) readSeason(detail, std::to_string(++position), list);
  }
  return detail;
}

SeriesDetailLoader::SeriesDetailLoader() : SeriesDetailLoader(Options{}) {}

SeriesDetailLoader::SeriesDetailLoader(Options options) : options_(options) {}

std::shared_ptr<const SeriesDetail> SeriesDetailLoader::load(const XtreamApi& api, std::string_view seriesId,
                                                             const CancelToken* cancel) {
  // peek builds the same key and must change together with this one.
  const std::string key = api.hostKey() + "/" + std::string(seriesId);
  Fetched fetched;
  // Cancelled by another caller whose request this call shared: ask again
  // (a few times: each asks again itself, unless yet another caller started
  // first).
  for (int attempt = 0; attempt < kSharedAttempts; ++attempt) {
    fetched = memo_.get(
        key, [&] { return fetch(api, seriesId, cancel); },
        [](const Fetched& result) { return result.first != nullptr; });
    // The flag also reaches callers that only shared the request. If this call's own token is not
    // cancelled, the loop asks again, up to three times in all; other failures end it at once.
    if (!fetched.second || (cancel != nullptr && cancel->cancelled())) break;
  }
  return std::move(fetched.first);
}

std::optional<std::shared_ptr<const SeriesDetail>> SeriesDetailLoader::peek(const XtreamApi& api,
                                                                            std::string_view seriesId) const {
  const std::optional<Fetched> fetched = memo_.peek(api.hostKey() + "/" + std::string(seriesId));
  if (!fetched) return std::nullopt;
  return fetched->first;
}

SeriesDetailLoader::Fetched SeriesDetailLoader::fetch(const XtreamApi& api, std::string_view seriesId,
                                                      const CancelToken* cancel) const {
  try {
    const HttpResponse response =
        client_.send(panelRequest(api.seriesInfoUri(seriesId).toString(), options_.timeout, options_.maxBytes), cancel);
    // An empty result means null details with the cancelled flag false, so load does not repeat
    // the request.
    if (response.status != 200 || !isValidUtf8(response.body) || jsonNestsTooDeep(response.body)) return {};
    const OrderedJson answer = OrderedJson::parse(response.body, nullptr, /*allow_exceptions=*/false);
    if (answer.is_discarded()) return {};
    // Valid JSON that is no object gives an empty but non-null detail, which counts as a success
    // and is kept.
    return {std::make_shared<const SeriesDetail>(parseSeriesDetail(answer)), false};
  } catch (const HttpError& error) {
    return {nullptr, error.kind() == HttpErrorKind::cancelled};
  } catch (const std::exception&) {
    // An exception leaving here would pass through the memo to each waiting caller, and load
    // promises null on failure.
    return {};
  }
}

}  // namespace tavero

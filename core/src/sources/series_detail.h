#pragma once
// The episode details of one series as its panel gives them
// ("get_series_info"): per episode a title, a still, a rating and a plot, and
// the series' cast. The detail page looks an episode up by the stream id of
// its address first, then by "s<season>:<episode>".

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "net/http_client.h"
#include "sources/shared_result_memo.h"
#include "sources/xtream_api.h"
#include "sources/xtream_categories.h"
#include "util/json.h"

namespace tavero {

struct EpisodeInfo {
  std::optional<std::string> title;
  std::optional<std::string> image;  // an http or https URL
  std::optional<double> rating;      // above 0, at most 10
  std::optional<std::string> plot;
  bool operator==(const EpisodeInfo&) const = default;
};

struct SeriesDetail {
  /// The series' cast as the panel writes it.
  std::optional<std::string> cast;
  /// Each episode under its panel episode id and under "s" + season key +
  /// ":" + episode number.
  TextKeyMap<EpisodeInfo> episodes;

  /// No cast, no episodes: the detail of an answer that is no object.
  static const SeriesDetail& empty();
};

/// Reads a "get_series_info" answer (parsed keeping its member order: the
/// first episode with a cast gives the series' cast); never fails on
/// content. The cast is the
/// first of "cast" and "actors" in "info", else in the first episode "info"
/// that has one. "episodes" is an object of seasons (member key = season
/// key) or a list of seasons (season key = position + 1); each season is a
/// list of episode objects (other items skipped). An episode is entered
/// under its "id" (a later one with the same id replaces it) and, when its
/// "episode_num" reads as an integer n, under "s" + trimmed season key + ":"
/// + n unless taken (the first keeps it). Its image is info "movie_image",
/// else info "cover_big", kept only when it is an http(s) address; its rating
/// info "rating" as a real, kept when above 0 and capped at 10.
[[nodiscard]] SeriesDetail parseSeriesDetail(const OrderedJson& answer);

/// Fetches series details, one request per panel and series id however many
/// callers ask: concurrent calls for one key share the running request, a
/// success stays for the life of the loader, a failure is forgotten so the
/// next call asks the panel again. Blocking (callers run it off the GUI
/// thread); thread-safe.
class SeriesDetailLoader {
 public:
  struct Options {
    std::chrono::milliseconds timeout{30'000};
    std::size_t maxBytes = std::size_t{64} << 20;
  };

  SeriesDetailLoader();
  explicit SeriesDetailLoader(Options options);

  /// The details of the series, or null on any failure (status other than
  /// 200, time-out, network, a body that is not strict UTF-8 JSON,
  /// cancellation of this call). A call waiting on another caller's request
  /// that caller cancelled asks the panel itself. GET seriesInfoUri(seriesId)
  /// with User-Agent "Tavero/0.1".
  std::shared_ptr<const SeriesDetail> load(const XtreamApi& api, std::string_view seriesId,
                                           const CancelToken* cancel = nullptr);

  /// A finished, kept result for the series, without waiting or asking.
  std::optional<std::shared_ptr<const SeriesDetail>> peek(const XtreamApi& api, std::string_view seriesId) const;

 private:
  // The details, or null; and whether the request was cancelled.
  using Fetched = std::pair<std::shared_ptr<const SeriesDetail>, bool>;
  Fetched fetch(const XtreamApi& api, std::string_view seriesId, const CancelToken* cancel) const;

  Options options_;
  HttpClient client_;
  SharedResultMemo<Fetched> memo_;
};

}  // namespace tavero

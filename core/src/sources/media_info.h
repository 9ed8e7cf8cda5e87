#pragma once
// The details of a film or a series as a panel gives them (plot, poster,
// genres, rating, year, cast, director, running time, country), the readers
// of the panel answers they come from ("get_vod_info" for one film, the
// whole "get_series" list for series), and the status values the details
// controller hands to the views.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sources/xtream_categories.h"
#include "util/json.h"

namespace tavero {

/// Details of one film or series. A plain value; fields in their declared
/// order, each with its JSON key.
struct MediaInfo {
  std::optional<std::string> seriesId;         // "sid": the panel's series id (from the series list only)
  std::optional<std::string> image;            // "i": poster URL; from a panel always http:// or https://
  std::optional<std::string> plot;             // "p"
  std::vector<std::string> genres;             // "g"
  std::optional<double> rating;                // "r": 0..10
  std::optional<std::int64_t> year;            // "y"
  std::optional<std::string> cast;             // "c": as the panel writes it
  std::optional<std::string> director;         // "d"
  std::optional<std::chrono::seconds> runtime; // "t": whole seconds in JSON
  std::optional<std::string> country;          // "n"

  /// True when every optional field is missing and there is no genre.
  [[nodiscard]] bool isEmpty() const noexcept;

  /// {"p","g","r","y","c","d","t","n","i","sid"} in this order, without the
  /// missing fields and without "g" when there is no genre.
  [[nodiscard]] OrderedJson toJson() const;
  /// Reads the same keys strictly by type: "p", "c", "d", "n", "i" and "sid"
  /// only as strings, "y" and "t" only as integer numbers, "r" as any number,
  /// "g" as the string items of a list. Anything else counts as missing; a
  /// value that is not an object gives empty details.
  [[nodiscard]] static MediaInfo fromJson(const OrderedJson& json);

  bool operator==(const MediaInfo&) const = default;
};

/// Details keyed by series title key (seriesInfoKeys); the keys of one title
/// share one value.
using MediaInfoMap = TextKeyMap<std::shared_ptr<const MediaInfo>>;

enum class MediaInfoStatus {
  loading,      ///< a load for this item is running
  ready,        ///< details are there
  unavailable,  ///< no details: not loaded yet, none found, or the last load failed
  unsupported,  ///< the item cannot have panel details
};

/// What the views get for an item at one moment. `info` is set only with
/// ready.
struct MediaInfoResult {
  MediaInfoStatus status = MediaInfoStatus::unavailable;
  std::shared_ptr<const MediaInfo> info;

  static MediaInfoResult ready(std::shared_ptr<const MediaInfo> info) {
    return {MediaInfoStatus::ready, std::move(info)};
  }
  static const MediaInfoResult& loading();
  static const MediaInfoResult& unavailable();
  static const MediaInfoResult& unsupported();
};

/// The details in one panel object (a film's "info" object, or one item of
/// the series list), read with the tolerant panel rules:
/// - image: the first of "cover_big", "movie_image", "cover" whose text
///   starts with "http://" or "https://" (any letter case);
/// - plot: "plot", else "description";
/// - genres: "genre" split at ",", "/" and "|", pieces trimmed, empty ones
///   dropped;
/// - rating: "rating", else twice "rating_5based", capped at 10;
/// - year: the first of "releasedate", "releaseDate", "release_date", "year"
///   that is present, and within it the first 19xx or 20xx (none there: no
///   year, later keys are not tried);
/// - cast: "cast", else "actors"; director: "director"; country: "country";
/// - running time: "duration_secs" seconds when above 0, else "duration"
///   H:MM:SS when above 0, else "episode_run_time" minutes when above 0.
[[nodiscard]] MediaInfo mediaInfoFromPanelObject(const nlohmann::json& object);

/// A "get_vod_info" answer: the details of its "info" object, or nothing when
/// the answer is not an object with an "info" object or the details are
/// empty.
[[nodiscard]] std::optional<MediaInfo> parseVodInfo(const nlohmann::json& answer);

/// Adds one item of a "get_series" list: an object whose "name" is a
/// non-blank string and whose details are not empty (else it is skipped,
/// even with a "series_id"). A present, non-null "series_id" becomes
/// seriesId (a string as written, another value in its text form). The
/// details go under every key of seriesInfoKeys(name) not taken yet, so the
/// first item of a title wins.
void addSeriesListItem(MediaInfoMap& map, const nlohmann::json& item);

/// A whole "get_series" answer; anything but a list gives an empty map.
[[nodiscard]] MediaInfoMap parseSeriesList(const nlohmann::json& answer);

}  // namespace tavero

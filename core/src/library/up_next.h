#pragma once
// What to offer when an episode or a film ends: the next item, or else up to
// eight suggestions. Pure functions over catalog items; they read nothing
// themselves.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "models/catalog.h"
#include "models/channel.h"
#include "models/episode.h"

namespace tavero {

/// Where an episode sits in its series. The season is none when the series
/// has fewer than two distinct seasons.
struct EpisodePosition {
  std::optional<int> season;
  int number = 0;

  bool operator==(const EpisodePosition&) const = default;
  /// "EpisodePosition(season: 2, number: 5)"; "null" for a missing season.
  [[nodiscard]] std::string toString() const;
};

struct EpisodePositionHash {
  std::size_t operator()(const EpisodePosition& p) const noexcept;
};

/// The position of an episode in series; none without an episode number.
[[nodiscard]] std::optional<EpisodePosition> episodePosition(const Episode& episode, const Series& series);

struct UpNextSuggestion {
  Channel channel;  // the film, or the first episode of a series
  std::string title;
  std::optional<std::string> subtitle;  // a film's group
  std::optional<std::string> imageUrl;
  bool isSeries = false;
  int seasonCount = 0;   // 0 for films
  int episodeCount = 0;  // 0 for films
};

struct UpNext {
  std::optional<Channel> next;
  std::optional<std::string> title;
  std::optional<EpisodePosition> position;
  std::optional<std::string> subtitle;
  std::optional<std::string> imageUrl;
  /// Empty when next is set.
  std::vector<UpNextSuggestion> suggestions;
};

/// Library keys or show keys to leave out.
using KeySet = std::unordered_set<std::string>;

/// Up to this many suggestions.
inline constexpr std::size_t kMaxUpNextSuggestions = 8;

/// The episode after `episode` (matched by URL) in series order, possibly in
/// the next season, passing over further copies of the same episode (same
/// season and number); else suggestions from related series in order, skipping
/// series itself, series whose show key is in exclude and empty series.
[[nodiscard]] UpNext upNextAfterEpisode(const Series& series, const Channel& episode, const KeySet& exclude = {},
                                        std::span<const Series* const> related = {});

/// The first film after `film` (matched by URL) in list whose content key is
/// not excluded; else suggestions from list, then related, without excluded
/// keys, without the film itself and without repeating a key.
[[nodiscard]] UpNext upNextAfterMovie(std::span<const Channel* const> list, const Channel& film,
                                      std::span<const Channel* const> related, const KeySet& exclude);

}  // namespace tavero

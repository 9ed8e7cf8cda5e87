#pragma once
// The cards of the continue-watching row, from a source's watch history and
// resume points. A pure function: the caller hands in the look-ups.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/up_next.h"
#include "library/watch_history.h"
#include "library/watch_progress.h"
#include "models/catalog.h"
#include "models/channel.h"

namespace tavero {

/// One card.
struct ContinueItem {
  Channel channel;                          // the film, the episode in progress, or the next episode
  std::string title;                        // film name or series title
  std::optional<std::string> detail;        // the film's group; none for series
  std::optional<EpisodePosition> position;  // series cards
  std::optional<std::string> imageUrl;
  std::optional<WatchProgress> progress;  // none on a next-episode card
  bool isNextEpisode = false;
};

/// At most this many cards.
inline constexpr std::size_t kMaxContinueItems = 12;

struct ContinueInputs {
  /// The source's history, newest first.
  std::span<const HistoryEntry> history;
  /// Library key to its channel in the current catalog, or null.
  std::function<const Channel*(std::string_view key)> resolve;
  /// Items the caller's view does not show.
  std::function<bool(const Channel&)> isHidden;
  std::function<std::optional<WatchProgress>(std::string_view key)> progressOf;
  /// The series holding an episode, or null.
  std::function<const Series*(const Channel&)> showOfEpisode;
};

/// Films in progress, episodes in progress and next episodes after finished
/// ones, newest first, one card per show.
[[nodiscard]] std::vector<ContinueItem> continueWatching(const ContinueInputs& inputs);

}  // namespace tavero

#pragma once
// The home's rules for what the player is handed: the up-next offer of a
// film or an episode, the favourite star of an item, and the decisions of
// the layout without a player pane (lite mode), where playback opens the
// full-screen player route. Pure functions over the channel index; the
// home screen state supplies the library and the lock.

#include <optional>
#include <span>
#include <string>

#include "library/up_next.h"
#include "library/watch_history.h"
#include "models/channel.h"
#include "models/channel_index.h"
#include "shell/home_session.h"  // FullscreenStep, fullscreenStepAfterSelect

namespace tavero {

/// The up-next offer of an item: none without an index or for a live
/// channel, and none for an episode whose series the index does not know.
/// history: the selected source's history (its keys are left out);
/// locked: the parental lock is on (adult content is hidden then, when the
/// index has any).
/// Film: the next film of the first film category named like the film's
/// group (all films when none is), else suggestions from there and from the
/// related films. Episode: the next episode of its series, else other series
/// that share a group with it and were not watched yet.
[[nodiscard]] std::optional<UpNext> homeUpNext(const ChannelIndex* index, const Channel& item,
                                               std::span<const HistoryEntry> history, bool locked);

/// What the favourite star of an item stands for.
struct FavoriteTarget {
  std::string sourceId;
  /// showKey of the series for an episode the index knows, else contentKey.
  std::string key;
  /// The star adds or removes a whole series.
  bool series = false;
};

/// None without a source. The source and the key are fixed here, so a star
/// keeps acting on what it was made for.
[[nodiscard]] std::optional<FavoriteTarget> favoriteTargetOf(const ChannelIndex* index, const Channel& item,
                                                             const std::string& sourceId);

/// The item a list or the player hands back by its URL (and name): the
/// index's own entry when it has one, else an entry made of the two.
[[nodiscard]] Channel itemOfUrl(const ChannelIndex* index, std::string_view name, std::string_view url);

}  // namespace tavero

/*
 * Builds the cards in one pass over the history, where each entry yields at most one card. An
 * entry without a known series is judged by its own progress alone. An episode speaks for its
 * whole show: the first entry with real progress claims the show, then gives either itself or the
 * episode after it. Input order therefore decides both card order and which episode represents a
 * show.
 */
#include "library/continue_watching.h"

#include <unordered_set>

#include "models/content_keys.h"

namespace tavero {
namespace {

std::optional<std::string> text(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  return std::string(*value);
}

}  // namespace

std::vector<ContinueItem> continueWatching(const ContinueInputs& in) {
  std::vector<ContinueItem> cards;
  std::unordered_set<std::string> claimedShows;
  for (const HistoryEntry& entry : in.history) {
    if (cards.size() >= kMaxContinueItems) break;
    const Channel* found = in.resolve ? in.resolve(entry.key) : nullptr;
    if (found == nullptr) continue;
    const Channel& channel = *found;
    const ContentKind kind = channel.kind();
    if (kind == ContentKind::live) continue;
    // Hidden entries are dropped before the claim below, so an older visible episode can still
    // represent the show.
    if (in.isHidden && in.isHidden(channel)) continue;
    const std::optional<WatchProgress> progress = in.progressOf ? in.progressOf(entry.key) : std::nullopt;
    const Series* series = kind == ContentKind::series && in.showOfEpisode ? in.showOfEpisode(channel) : nullptr;

    if (series == nullptr) {
      if (!progress || !progress->isInProgress()) continue;
      cards.push_back(ContinueItem{channel, std::string(channel.name()), text(channel.group()), std::nullopt,
                                   text(channel.logo()), progress, false});
      continue;
    }

    // Skipped without claiming: if the newest entry is untouched and the one before it is
    // completed, the older one claims the show and offers its next episode.
    if (!progress || progress->isUntouched()) continue;
    // The show is claimed before any further test: its newest usable entry
    // decides, and older entries of the show never give a card.
    if (!claimedShows.insert(showKey(series->title())).second) continue;

    if (progress->completed) {
      const UpNext next = upNextAfterEpisode(*series, channel);
      // The show stays claimed here, so a finished last episode gives no card and no older episode
      // takes its place.
      if (!next.next) continue;
      if (in.isHidden && in.isHidden(*next.next)) continue;
      if (in.progressOf) {
        const std::optional<WatchProgress> nextProgress = in.progressOf(contentKey(*next.next));
        if (nextProgress && nextProgress->completed) continue;
      }
      cards.push_back(ContinueItem{*next.next, std::string(series->title()), std::nullopt, next.position, next.imageUrl,
                                   std::nullopt, true});
      continue;
    }

    std::optional<EpisodePosition> position;
    // Finds the episode by channel url to get its position; without a match the card is still
    // made, with no position.
    for (const Episode& episode : series->episodes()) {
      if (episode.channel != nullptr && episode.channel->url() == channel.url()) {
        position = episodePosition(episode, *series);
        break;
      }
    }
    cards.push_back(ContinueItem{channel, std::string(series->title()), std::nullopt, position,
                                 text(series->logo() ? series->logo() : channel.logo()), progress, false});
  }
  return cards;
}

}  // namespace tavero

/*
 * Turns watch progress, series and continue items into the texts and small choices that library
 * rows and cards show. The functions keep no state: data comes in as arguments and the wording
 * from the AppLocalizations passed along. A nullopt result means there is nothing to show, and
 * callers have to test for it. historySubtitle takes the text made by historyProgressText, so a
 * history row calls that one first, and the season found by openingSeason fits the argument of
 * episodesToList.
 */
#include "widgets/library_panels.h"

#include <algorithm>
#include <chrono>

#include "player/playback_time.h"

namespace tavero {

std::optional<double> progressStripOf(const std::optional<WatchProgress>& progress) {
  if (!progress || !progress->isInProgress()) return std::nullopt;
  return progress->fraction();
}

WatchedBadgeKind watchedBadgeOf(const std::optional<WatchProgress>& progress) {
  if (!progress) return WatchedBadgeKind::none;
  // Completed is tested before the position, because a finished item can also lie past
  // kStartedAfter and would otherwise get the inProgress badge.
  if (progress->completed) return WatchedBadgeKind::watched;
  return progress->position >= WatchProgress::kStartedAfter ? WatchedBadgeKind::inProgress : WatchedBadgeKind::none;
}

std::string remainingLabel(const WatchProgress& progress, const AppLocalizations& l10n) {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  // Both times are cut to whole seconds before the subtraction, so 90.2 s with 30.9 s played gives
  // 90 - 30 = 60 and reads as one minute.
  const auto left =
      duration_cast<seconds>(progress.duration).count() - duration_cast<seconds>(progress.position).count();
  // Ceiling division of a positive count; nothing or less left still says
  // one minute.
  const std::int64_t minutes = left <= 0 ? 1 : (left + 59) / 60;
  if (minutes <= 1) return l10n.libraryRemainingMinutes(1);
  if (minutes < 60) return l10n.libraryRemainingMinutes(minutes);
  // The split works on minutes already rounded up: 3541 s left becomes 60 minutes, so 1 hour with
  // rest 0 and the label without minutes; 3601 s becomes 61, so 1 hour 1 minute.
  const std::int64_t hours = minutes / 60;
  const std::int64_t rest = minutes % 60;
  return rest != 0 ? l10n.libraryRemainingHoursMinutes(hours, rest) : l10n.libraryRemainingHours(hours);
}

std::optional<std::string> historyProgressText(const std::optional<WatchProgress>& progress,
                                               const AppLocalizations& l10n) {
  if (!progress) return std::nullopt;
  if (progress->completed) return std::string(l10n.libraryWatched());
  if (progress->position >= WatchProgress::kStartedAfter) {
    return l10n.libraryProgressAt(formatPlaybackTime(progress->position));
  }
  return std::nullopt;
}

std::string_view historyKindText(ContentKind kind, const AppLocalizations& l10n) {
  switch (kind) {
    case ContentKind::live:
      return l10n.libraryKindChannel();
    case ContentKind::movie:
      return l10n.libraryKindMovie();
    case ContentKind::series:
      return l10n.libraryKindEpisode();
  }
  // Reached only by a value outside the three enumerators. The switch has no default, so a
  // compiler can warn when a new kind is added.
  return l10n.libraryKindChannel();
}

std::string historySubtitle(ContentKind kind, std::string_view when, const std::optional<std::string>& progressText,
                            const AppLocalizations& l10n) {
  const std::string_view kindText = historyKindText(kind, l10n);
  return progressText ? l10n.libraryHistoryEntrySeen(kindText, when, *progressText)
                      : l10n.libraryHistoryEntry(kindText, when);
}

std::string seriesSubtitle(const Series& series, int watched, const AppLocalizations& l10n) {
  std::vector<std::string> parts;
  const auto seasons = series.seasons();
  if (!seasons.empty()) parts.push_back(l10n.librarySeasonCount(static_cast<std::int64_t>(seasons.size())));
  parts.push_back(l10n.libraryEpisodeCount(static_cast<std::int64_t>(series.episodes().size())));
  // A count of zero adds no part, so a series without seasons and with nothing watched shows its
  // episode count alone.
  if (watched > 0) parts.push_back(l10n.libraryWatchedCount(watched));
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += " \xC2\xB7 ";  // " · "
    out += part;
  }
  return out;
}

std::optional<std::string> continueCardLabel(const ContinueItem& item, bool inOtherWindow,
                                             const AppLocalizations& l10n) {
  std::optional<std::string> label;
  // An episode position wins over the detail text; with neither, the label stays empty and the
  // card may end up without one.
  if (item.position) {
    label = item.position->season ? l10n.commonSeasonEpisode(*item.position->season, item.position->number)
                                  : l10n.libraryEpisode(item.position->number);
  } else if (item.detail) {
    label = *item.detail;
  }
  // Tested before the next-episode tag, so this text replaces the whole label, even on a
  // next-episode card.
  if (inOtherWindow) return std::string(l10n.libraryInOtherWindow());
  if (item.isNextEpisode) {
    return label ? l10n.libraryDetailAndNext(*label) : std::string(l10n.libraryNextEpisodeTag());
  }
  return label;
}

std::optional<int> openingSeason(const Series& series, std::string_view currentUrl) {
  // An empty URL skips the search, so it cannot match an episode whose channel has an empty URL
  // too.
  if (!currentUrl.empty()) {
    for (const Episode& e : series.episodes()) {
      if (e.channel != nullptr && e.channel->url() == currentUrl) {
        if (e.season) return e.season;
        // The first episode with this URL decides. When it has no season the search ends, and the
        // choice falls to the front of seasons() rather than to a later episode with the same URL.
        break;
      }
    }
  }
  const auto seasons = series.seasons();
  if (seasons.empty()) return std::nullopt;
  return seasons.front();
}

std::vector<Episode> episodesToList(const Series& series, std::optional<int> season) {
  if (series.seasons().empty()) return {series.episodes().begin(), series.episodes().end()};
  // A series with seasons always lists one of them: a season that it does
  // not have lists nothing rather than the unnumbered episodes.
  if (!season) return {};
  return series.episodesOf(season);
}

}  // namespace tavero

#pragma once
// The texts and small decisions of the library panels (history, films,
// series and their episodes, the continue-watching cards), kept out of QML
// so they can be checked against the message table: which progress a row
// shows, how much time a card says is left, what a series row's subtitle
// lists, which season a series opens on and which episodes it lists.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/app_localizations.h"
#include "library/continue_watching.h"
#include "library/watch_progress.h"
#include "models/catalog.h"
#include "models/channel.h"

namespace tavero {

/// The strip under a row: a fraction 0..1 for an item in progress (not
/// completed, at least 15 s in), else nothing.
[[nodiscard]] std::optional<double> progressStripOf(const std::optional<WatchProgress>& progress);

/// The badge at the end of a film or episode row.
enum class WatchedBadgeKind { none, watched, inProgress };
[[nodiscard]] WatchedBadgeKind watchedBadgeOf(const std::optional<WatchProgress>& progress);

/// How much of an item is left: whole minutes rounded up, at least one;
/// from an hour on in hours (and minutes when they are not zero).
[[nodiscard]] std::string remainingLabel(const WatchProgress& progress, const AppLocalizations& l10n);

/// A history row's progress: libraryWatched when completed, libraryProgressAt
/// of the position from 15 s on, else nothing.
[[nodiscard]] std::optional<std::string> historyProgressText(const std::optional<WatchProgress>& progress,
                                                             const AppLocalizations& l10n);

/// libraryKindChannel, libraryKindMovie or libraryKindEpisode.
[[nodiscard]] std::string_view historyKindText(ContentKind kind, const AppLocalizations& l10n);

/// The subtitle of a history row: kind and when, and the progress text when
/// there is one.
[[nodiscard]] std::string historySubtitle(ContentKind kind, std::string_view when,
                                          const std::optional<std::string>& progressText, const AppLocalizations& l10n);

/// A series row's subtitle: its seasons (when it has any), its episodes and
/// how many of them were watched (when any), joined by " · ".
[[nodiscard]] std::string seriesSubtitle(const Series& series, int watched, const AppLocalizations& l10n);

/// The label of a continue-watching card: the episode position, else the
/// item's detail; in another window libraryInOtherWindow; on a next-episode
/// card the next tag (alone or after the label).
[[nodiscard]] std::optional<std::string> continueCardLabel(const ContinueItem& item, bool inOtherWindow,
                                                           const AppLocalizations& l10n);

/// The season a series opens on: that of its first episode playing now
/// (when it has one), else the lowest season, else none.
[[nodiscard]] std::optional<int> openingSeason(const Series& series, std::string_view currentUrl);

/// The episodes an open series lists: those of the season when the series
/// has seasons (episodes without a number are then left out), else all, in
/// the series' order.
[[nodiscard]] std::vector<Episode> episodesToList(const Series& series, std::optional<int> season);

}  // namespace tavero

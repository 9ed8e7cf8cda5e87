#pragma once
// The texts the user sees for failures and times: load and address errors,
// playback failures by the words in the engine's text, clock times, day
// labels and relative dates. Each function reads the message table of the
// current interface language at the moment of the call (or takes a table).
//
// Local time is the process's time zone (TZ) at the moment of the call.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "l10n/app_localizations.h"
#include "sources/playlist_load.h"
#include "sources/source_validation.h"
#include "util/instant.h"

namespace tavero {

using WallTime = std::chrono::system_clock::time_point;

/// The message of a playlist load failure, by its kind; an httpStatus
/// failure without a status shows 0.
[[nodiscard]] std::string loadErrorMessage(const PlaylistLoadException& error);
[[nodiscard]] std::string loadErrorMessage(const AppLocalizations& l10n, const PlaylistLoadException& error);

/// The message of a typed address that cannot be used.
[[nodiscard]] std::string urlErrorMessage(SourceError error);
[[nodiscard]] std::string urlErrorMessage(const AppLocalizations& l10n, SourceError error);

/// The message for a playback failure text (nothing counts as empty): the
/// first group with one of its words in the lower-cased text decides, in
/// this order: not found ("not found", "404", "no existe"), too slow ("a
/// tiempo", "timed out", "timeout"), refused ("forbidden", "403",
/// "unauthorized", "401"), network ("network", "connect", "offline",
/// "resolve"); otherwise the general message.
[[nodiscard]] std::string friendlyPlaybackMessage(std::optional<std::string_view> text);
[[nodiscard]] std::string friendlyPlaybackMessage(const AppLocalizations& l10n, std::optional<std::string_view> text);

/// "HH:mm" of t in local time.
[[nodiscard]] std::string formatClock(WallTime t);

/// The weekday and the month and day of t in local time, joined the
/// language's way ("Sunday, Mar 30").
[[nodiscard]] std::string formatDayLabel(WallTime t);
[[nodiscard]] std::string formatDayLabel(const AppLocalizations& l10n, WallTime t);

/// A calendar date in full ("March 30, 2025"). The date is taken as given:
/// no time zone is applied.
[[nodiscard]] std::string formatCalendarDay(const CivilDate& date);
[[nodiscard]] std::string formatCalendarDay(const AppLocalizations& l10n, const CivilDate& date);

/// When t happened, seen at now, in local time: "Today, 18:05" and
/// "Yesterday, 23:30" by calendar days (a daylight-saving night does not
/// move them), else the month and day with the clock for the same year, or
/// the date with the year alone for an earlier (or later) year.
[[nodiscard]] std::string formatWhen(WallTime t, WallTime now);
[[nodiscard]] std::string formatWhen(const AppLocalizations& l10n, WallTime t, WallTime now);

/// The hook that would restart the application after lite mode is switched
/// on; this platform cannot restart itself, so it does nothing and says so.
[[nodiscard]] bool restartApp();

/// The platform's TV flag; a Linux desktop is never a TV.
[[nodiscard]] bool detectTelevision();

}  // namespace tavero

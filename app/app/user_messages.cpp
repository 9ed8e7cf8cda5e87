/*
 * Picks the text for a failure or a time and fills it from a message table. The overloads without
 * a table fetch currentL10n() and forward, so the choice of wording sits in the overloads that
 * take one. Load and address errors go through a switch with a fallback message, playback text
 * through a word search. Day labels and relative times are first reduced to local calendar dates,
 * which then decide the form.
 */
#include "app/user_messages.h"

#include <array>

#include "l10n/date_format.h"
#include "l10n/localization_lookup.h"
#include "util/text.h"

namespace tavero {

std::string loadErrorMessage(const PlaylistLoadException& error) { return loadErrorMessage(currentL10n(), error); }

std::string loadErrorMessage(const AppLocalizations& l10n, const PlaylistLoadException& error) {
  switch (error.failure()) {
    case PlaylistLoadFailure::network:
      return std::string(l10n.errorLoadNetwork());
    case PlaylistLoadFailure::timeout:
      return std::string(l10n.errorLoadTimeout());
    case PlaylistLoadFailure::httpStatus:
      return l10n.errorLoadHttpStatus(error.status().value_or(0));
    case PlaylistLoadFailure::empty:
      return std::string(l10n.errorLoadEmpty());
    case PlaylistLoadFailure::unauthorized:
      return std::string(l10n.errorLoadUnauthorized());
  }
  // Reached by a failure value that none of the cases names, so the user still gets a message.
  return std::string(l10n.homeLoadFailed());
}

std::string urlErrorMessage(SourceError error) { return urlErrorMessage(currentL10n(), error); }

std::string urlErrorMessage(const AppLocalizations& l10n, SourceError error) {
  switch (error) {
    case SourceError::empty:
      return std::string(l10n.errorUrlEmpty());
    case SourceError::invalidUrl:
      return std::string(l10n.errorUrlInvalid());
    case SourceError::unsupportedScheme:
      return std::string(l10n.errorUrlUnsupportedScheme());
  }
  return std::string(l10n.errorUrlInvalid());
}

std::string friendlyPlaybackMessage(std::optional<std::string_view> text) {
  return friendlyPlaybackMessage(currentL10n(), text);
}

// The failure arrives as free text, so the group is found by plain substring search. The first
// group in the table with a match wins, wherever its word stands: "connect failed: 404" is
// reported as not found, although "connect" comes earlier in the text.
std::string friendlyPlaybackMessage(const AppLocalizations& l10n, std::optional<std::string_view> text) {
  enum class Group { notFound, timeout, forbidden, network };
  struct Words {
    Group group;
    std::array<std::string_view, 4> words;
  };
  // Tried in this order: "connection timed out" is a time-out, not a
  // network failure.
  static constexpr std::array<Words, 4> kGroups{{
      {Group::notFound, {"not found", "404", "no existe", {}}},
      {Group::timeout, {"a tiempo", "timed out", "timeout", {}}},
      {Group::forbidden, {"forbidden", "403", "unauthorized", "401"}},
      {Group::network, {"network", "connect", "offline", "resolve"}},
  }};
  // The words in the table are lower case, so the text has to be too. A missing text becomes an
  // empty one, matches no word and ends at the general message.
  const std::string lower = toLowerText(text.value_or(std::string_view()));
  for (const Words& entry : kGroups) {
    for (std::string_view word : entry.words) {
      // Groups with three words are padded with an empty view. An empty word is found in every
      // string, so without this skip the first group would claim each text.
      if (word.empty() || lower.find(word) == std::string::npos) continue;
      switch (entry.group) {
        case Group::notFound:
          return std::string(l10n.errorPlaybackNotFound());
        case Group::timeout:
          return std::string(l10n.errorPlaybackTimeout());
        case Group::forbidden:
          return std::string(l10n.errorPlaybackForbidden());
        case Group::network:
          return std::string(l10n.errorPlaybackNetwork());
      }
    }
  }
  return std::string(l10n.errorPlaybackGeneric());
}

std::string formatClock(WallTime t) { return formatClockText(t); }

std::string formatDayLabel(WallTime t) { return formatDayLabel(currentL10n(), t); }

std::string formatDayLabel(const AppLocalizations& l10n, WallTime t) {
  const CivilDate day = localDateTimeOf(t).date;
  return l10n.commonDayLabel(formatDateSkeleton(l10n.language(), DateSkeleton::weekday, day),
                             formatDateSkeleton(l10n.language(), DateSkeleton::monthDay, day));
}

std::string formatCalendarDay(const CivilDate& date) { return formatCalendarDay(currentL10n(), date); }

std::string formatCalendarDay(const AppLocalizations& l10n, const CivilDate& date) {
  return formatDateSkeleton(l10n.language(), DateSkeleton::longDate, date);
}

std::string formatWhen(WallTime t, WallTime now) { return formatWhen(currentL10n(), t, now); }

// Local dates decide between today and yesterday: 23:30 seen at 00:10 is "yesterday" after only 40
// minutes.
std::string formatWhen(const AppLocalizations& l10n, WallTime t, WallTime now) {
  const CivilDate day = localDateTimeOf(t).date;
  const CivilDate today = localDateTimeOf(now).date;
  // Calendar days, not 24-hour spans: across a spring-forward night the two
  // midnights are only 23 hours apart, and that is still "yesterday".
  const std::int64_t days = calendarDaysBetween(day, today);
  const std::string clock = formatClockText(t);
  // These two tests come before the one on the year, so December 31 seen on January 1 is still
  // "yesterday"; seen on January 2 it shows its date with the year and no clock.
  if (days == 0) return l10n.commonWhenToday(clock);
  if (days == 1) return l10n.commonWhenYesterday(clock);
  // A time on a later day gives a negative count, passes both tests above and is shown by date
  // like an old one.
  if (day.year == today.year) {
    return l10n.commonWhenDateTime(formatDateSkeleton(l10n.language(), DateSkeleton::monthDay, day), clock);
  }
  return formatDateSkeleton(l10n.language(), DateSkeleton::yearMonthDay, day);
}

bool restartApp() { return false; }

bool detectTelevision() { return false; }

}  // namespace tavero

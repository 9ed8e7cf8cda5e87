// The user-facing texts: load and address errors, playback failures by their
// words, and dates and times under a fixed time zone, a daylight-saving
// night included. ctest runs each test case in its own process, so setting
// TZ here never reaches another test.

#include "app/user_messages.h"

#include <gtest/gtest.h>

#include "l10n/date_format.h"
#include "l10n/localization_lookup.h"
#include "support/scoped_time_zone.h"

namespace tavero {
namespace {

// Central European time with its daylight-saving rule, spelt out so that no
// time zone database is needed: summer time from the last Sunday of March,
// 02:00, to the last Sunday of October, 03:00.
constexpr const char* kMadrid = "CET-1CEST,M3.5.0,M10.5.0/3";

AppLocalizations english() { return lookupAppLocalizations(AppLanguage::en); }

WallTime local(int year, int month, int day, int hour, int minute) {
  const Instant at = localInstant(year, month, day, hour, minute);
  return WallTime(std::chrono::duration_cast<WallTime::duration>(at.time_since_epoch()));
}

TEST(UserMessages, LoadFailures) {
  struct Row {
    PlaylistLoadException error;
    std::string text;
  };
  const Row rows[] = {
      {PlaylistLoadException(PlaylistLoadFailure::network),
       "Couldn’t connect to the server. Check the address and your connection."},
      {PlaylistLoadException(PlaylistLoadFailure::timeout), "The server took too long to respond."},
      {PlaylistLoadException(PlaylistLoadFailure::httpStatus, 404),
       "The server responded with error 404. Check the address and your login details."},
      {PlaylistLoadException(PlaylistLoadFailure::httpStatus),
       "The server responded with error 0. Check the address and your login details."},
      {PlaylistLoadException(PlaylistLoadFailure::empty),
       "The playlist doesn’t contain any channels. Check the address and your login details."},
      {PlaylistLoadException(PlaylistLoadFailure::unauthorized),
       "The username or password is not valid for this server. Check them with your provider."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error.what());
    EXPECT_EQ(loadErrorMessage(english(), row.error), row.text);
  }
}

TEST(UserMessages, AddressErrors) {
  EXPECT_EQ(urlErrorMessage(english(), SourceError::empty), "Enter the address");
  EXPECT_EQ(urlErrorMessage(english(), SourceError::invalidUrl), "The address isn’t valid");
  EXPECT_EQ(urlErrorMessage(english(), SourceError::unsupportedScheme), "Use an http:// or https:// address");
}

TEST(UserMessages, PlaybackFailuresByTheirWords) {
  const std::string notFound = "This channel isn’t available on the server.";
  const std::string timeout = "The channel took too long to respond.";
  const std::string forbidden =
      "The server denied access. Your account may have reached its maximum number of simultaneous connections "
      "(close other players), or the login details may be wrong.";
  const std::string network = "Couldn’t connect. Check your connection.";
  const std::string generic = "The channel isn’t responding or its format isn’t supported.";
  struct Row {
    std::optional<std::string_view> text;
    std::string message;
  };
  const Row rows[] = {
      {std::nullopt, generic},
      {"", generic},
      {"HTTP error 404 Not Found", notFound},
      {"El canal no existe en el servidor", notFound},
      // "timed out" wins over "connect": the time-out group comes first.
      {"Connection timed out", timeout},
      {"El servidor no respondió a tiempo", timeout},
      {"401 Unauthorized", forbidden},
      {"FORBIDDEN by the provider", forbidden},
      {"Could not resolve host", network},
      {"Network is unreachable", network},
      {"Failed to open the decoder", generic},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text.value_or("(none)")));
    EXPECT_EQ(friendlyPlaybackMessage(english(), row.text), row.message);
  }
}

TEST(UserMessages, ClockTimesAndRelativeDaysInLocalTime) {
  test::ScopedTimeZone zone(kMadrid);
  EXPECT_EQ(formatClock(local(2025, 6, 15, 7, 5)), "07:05");
  EXPECT_EQ(formatClock(local(2025, 6, 15, 23, 59)), "23:59");
  // 22:30 UTC is already the next day in Madrid.
  EXPECT_EQ(formatClock(WallTime(std::chrono::seconds(1'750'026'600))), "00:30");

  struct Row {
    const char* name;
    WallTime t;
    WallTime now;
    std::string text;
  };
  const Row rows[] = {
      {"earlier today", local(2025, 6, 15, 8, 15), local(2025, 6, 15, 18, 0), "Today, 08:15"},
      {"just before midnight, seen just after", local(2025, 6, 14, 23, 30), local(2025, 6, 15, 0, 10),
       "Yesterday, 23:30"},
      // 30 March 2025 has 23 hours: its midnights are 23 h apart, and that is
      // still one day.
      {"yesterday across the spring-forward night", local(2025, 3, 30, 20, 0), local(2025, 3, 31, 10, 0),
       "Yesterday, 20:00"},
      {"two days back across the spring-forward night", local(2025, 3, 30, 10, 0), local(2025, 4, 1, 9, 0),
       "Mar 30, 10:00"},
      {"yesterday across the fall-back night", local(2025, 10, 26, 1, 30), local(2025, 10, 27, 0, 5),
       "Yesterday, 01:30"},
      {"the same year", local(2025, 3, 2, 14, 0), local(2025, 6, 15, 18, 0), "Mar 2, 14:00"},
      {"an earlier year", local(2024, 12, 31, 21, 0), local(2025, 1, 2, 9, 0), "Dec 31, 2024"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(formatWhen(english(), row.t, row.now), row.text);
  }
}

TEST(UserMessages, DayLabelsAndCalendarDays) {
  test::ScopedTimeZone zone(kMadrid);
  // 23:30 UTC on Saturday 29 March is already Sunday in Madrid.
  const WallTime justAfterMidnight = local(2025, 3, 30, 0, 30);
  EXPECT_EQ(formatDayLabel(english(), justAfterMidnight), "Sunday, Mar 30");
  EXPECT_EQ(formatCalendarDay(english(), CivilDate{2025, 3, 30}), "March 30, 2025");

  // The patterns follow the language, not the English order.
  struct Row {
    AppLanguage language;
    DateSkeleton skeleton;
    std::string text;
  };
  const Row rows[] = {
      {AppLanguage::de, DateSkeleton::longDate, "30. März 2025"},
      {AppLanguage::es, DateSkeleton::longDate, "30 de marzo de 2025"},
      {AppLanguage::fr, DateSkeleton::weekday, "dimanche"},
      {AppLanguage::en, DateSkeleton::yearMonthDay, "Mar 30, 2025"},
      // The ruler's day labels: weekday first in English, day before month in German.
      {AppLanguage::en, DateSkeleton::weekdayMonthDay, "Sun, Mar 30"},
      {AppLanguage::de, DateSkeleton::weekdayMonthDay, "So., 30. März"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(languageCode(row.language)));
    EXPECT_EQ(formatDateSkeleton(row.language, row.skeleton, CivilDate{2025, 3, 30}), row.text);
  }
}

TEST(UserMessages, PlatformHooksOfThisDesktop) {
  EXPECT_FALSE(restartApp());
  EXPECT_FALSE(detectTelevision());
}

}  // namespace
}  // namespace tavero

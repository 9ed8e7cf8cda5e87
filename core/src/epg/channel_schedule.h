#pragma once
// Guide entries read from channel names. Playlists carry one-off event
// channels named after their start time ("20:00 Real Madrid vs Barcelona",
// "[21:30 CDMX] UFC 300", "15/06 18:00 | F1 Gran Premio") that no XMLTV feed
// describes; each such channel gets one derived programme whose length is
// estimated from words in its title.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "epg/epg_guide.h"
#include "util/instant.h"

namespace tavero {

/// An event read from a channel name.
struct ScheduledEvent {
  Instant start;
  Instant end;        ///< start plus the estimated length
  std::string title;  ///< trimmed, never empty

  bool operator==(const ScheduledEvent&) const = default;
};

/// The fields of a playlist channel that derived entries use.
struct ScheduleChannel {
  std::string_view name;
  std::string_view url;
  std::optional<std::string_view> logo;
  std::optional<std::string_view> group;
};

/// Reads "[(]? [DD/MM ]HH:MM [CDMX|MX|CST][.] [)]] [separators] title" at
/// the start of a channel name (day and month separated by "/", "-" or ".";
/// separators among ". - – — : |"). The time is local time, or six hours
/// behind UTC (no daylight saving) with a zone word. Of the candidate dates
/// (yesterday, today and tomorrow; or the given day and month last year,
/// this year and next year, where that date exists) the first whose event
/// contains now is taken, else the one starting nearest to now (the earlier
/// candidate on a tie). Returns nothing for other names, hours above 23,
/// minutes above 59 or an empty title.
std::optional<ScheduledEvent> parseScheduledEvent(std::string_view name, Instant now);

/// Length of an event by the first matching whole word of its lower-cased
/// title: fights and wrestling 4 h; nfl 3 h 30 min; baseball 3 h; tennis
/// 3 h; motor racing 2 h 30 min; basketball 2 h 30 min; anything else 2 h.
std::chrono::minutes estimatedEventLength(std::string_view title);

/// A guide with one channel "evento:" + stream URL and one derived programme
/// for every channel whose name reads as an event overlapping [from, to)
/// (start before to, end after from). A later channel with the same URL
/// replaces the earlier one's entry.
EpgGuide guideFromChannelSchedules(const std::vector<ScheduleChannel>& channels, Instant from, Instant now, Instant to);

/// The same over playlist entries: a range of Channels (or of pointers to
/// them, as Catalog::live() gives), or of anything else with name(), url(),
/// logo() and group() accessors.
template <class Channels>
EpgGuide guideFromChannelSchedules(const Channels& channels, Instant from, Instant now, Instant to) {
  std::vector<ScheduleChannel> views;
  for (const auto& item : channels) {
    const auto& channel = epg_detail::entryOf(item);
    views.push_back(ScheduleChannel{channel.name(), channel.url(), channel.logo(), channel.group()});
  }
  return guideFromChannelSchedules(views, from, now, to);
}

}  // namespace tavero

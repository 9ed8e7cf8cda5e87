/*
 * Checks how a channel name such as "20:00 Real Madrid vs Barcelona" becomes a scheduled event,
 * and how such events become a programme guide. First the length is guessed from words in the
 * title, then the start is placed on the day nearest to the given time, then whole channel lists
 * are turned into a guide limited to a time window. Times without a zone word are read in the
 * local zone, so those tests install a zone before they compute any instant. The last test also
 * merges the derived guide with a feed guide and looks channels up by address.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "epg/channel_schedule.h"
#include "models/catalog.h"
#include "models/channel.h"
#include "support/epg_describe.h"
#include "support/scoped_time_zone.h"
#include "util/iso_time.h"

namespace tavero {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

// Local wall-clock time in the zone the test installs.
Instant local(int year, int month, int day, int hour, int minute = 0) {
  // The result depends on the zone in force at the call, so a ScopedTimeZone must already exist
  // when this runs.
  return localInstant(year, month, day, hour, minute);
}

// A sport's word sets the length if it stands alone in the title, in any letter case; without one
// the length is two hours.
TEST(ChannelSchedule, EstimatedLengths) {
  struct Row {
    std::string title;
    minutes length;
  };
  // "Boxer rebellion" gets the default because "box" is only the start of a word there, while
  // "Velada de BOX" gets four hours. "BÉISBOL" shows that accented capitals match as well.
  const std::vector<Row> rows = {
      {"UFC 300", hours(4)},
      {"ufc-300: main card", hours(4)},  // a hyphen is a word boundary
      {"Boxeo: Canelo", hours(4)},
      {"Velada de BOX", hours(4)},
      {"Lucha Libre AAA", hours(4)},
      {"Boxer rebellion", hours(2)},
      {"NFL: Chiefs vs Bills", hours(3) + minutes(30)},
      {"NFL2024 highlights", hours(2)},  // no boundary before the digit
      {"BÉISBOL invernal", hours(3)},
      {"MLB Yankees", hours(3)},
      {"Tenis ATP Madrid", hours(3)},
      {"Fórmula 1 GP", hours(2) + minutes(30)},
      {"F1 Monaco", hours(2) + minutes(30)},
      {"NBA Finals", hours(2) + minutes(30)},
      {"wnba_", hours(2)},       // "_" is a word character
      {"NBA vs UFC", hours(4)},  // earlier rows win
      {"Real Madrid vs Barcelona", hours(2)},
      {"", hours(2)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.title);
    EXPECT_EQ(estimatedEventLength(r.title), r.length);
  }
}

// Takes names through the whole parser: time, optional date, separators, title, and the choice of
// the day. The end is the start plus the guessed length, so "Boxeo" at 19:45 ends at 23:45.
TEST(ChannelSchedule, EventsInLocalTime) {
  // Must come before the rows, whose instants are computed while the vector is built; it stays in
  // force until the test ends.
  const test::ScopedTimeZone zone("Europe/Madrid");
  struct Row {
    std::string name;
    Instant now;
    std::optional<ScheduledEvent> expected;
  };
  // For a name without a date the candidates are the neighbouring days. "23:00 Late" seen at 02:00
  // started 3 hours ago yesterday but is 21 hours off today, so yesterday wins. Dates are day
  // before month, with a slash or a dot: "2.1" is 2 January. Impossible dates and times, text
  // before the time and a missing title give no event.
  const std::vector<Row> rows = {
      // now inside the event of today
      {"20:00 Real Madrid vs Barcelona", local(2024, 5, 1, 21),
       ScheduledEvent{local(2024, 5, 1, 20), local(2024, 5, 1, 22), "Real Madrid vs Barcelona"}},
      // no candidate contains now: the nearest start (today, 3 h 30 min away)
      {"20:00 Real Madrid vs Barcelona", local(2024, 5, 1, 23, 30),
       ScheduledEvent{local(2024, 5, 1, 20), local(2024, 5, 1, 22), "Real Madrid vs Barcelona"}},
      // early morning: yesterday's evening is nearer than tonight
      {"23:00 Late", local(2024, 5, 2, 2), ScheduledEvent{local(2024, 5, 1, 23), local(2024, 5, 2, 1), "Late"}},
      {"(19:45) Boxeo", local(2024, 5, 1, 12),
       ScheduledEvent{local(2024, 5, 1, 19, 45), local(2024, 5, 1, 23, 45), "Boxeo"}},
      {"  [ 9:05 ] -- Tenis", local(2024, 5, 1, 8),
       ScheduledEvent{local(2024, 5, 1, 9, 5), local(2024, 5, 1, 12, 5), "Tenis"}},
      {"15/06 18:00 | F1 Gran Premio", local(2024, 6, 15, 17),
       ScheduledEvent{local(2024, 6, 15, 18), local(2024, 6, 15, 20, 30), "F1 Gran Premio"}},
      {"2.1 21:00 Fin de año", local(2024, 12, 31, 12),  // next year's date is nearer
       ScheduledEvent{local(2025, 1, 2, 21), local(2025, 1, 2, 23), "Fin de año"}},
      // across the spring change of clocks (31 March 2024): still 20:00 on the wall
      {"20:00 Cambio", local(2024, 3, 31, 10),
       ScheduledEvent{local(2024, 3, 31, 20), local(2024, 3, 31, 22), "Cambio"}},
      {"29/02 20:00 Final", local(2025, 3, 1, 12),  // only 2024 has the date
       ScheduledEvent{local(2024, 2, 29, 20), local(2024, 2, 29, 22), "Final"}},
      {"29/02 20:00 Final", local(2026, 3, 1, 12), std::nullopt},  // 2025, 2026, 2027: none
      {"31/04 20:00 Nunca", local(2024, 4, 1, 12), std::nullopt},
      {"00/04 20:00 Nunca", local(2024, 4, 1, 12), std::nullopt},
      {"15/13 20:00 Nunca", local(2024, 4, 1, 12), std::nullopt},
      {"24:00 Late show", local(2024, 5, 1, 12), std::nullopt},
      {"20:75 Show", local(2024, 5, 1, 12), std::nullopt},
      {"20:00", local(2024, 5, 1, 12), std::nullopt},
      {"20:00   ", local(2024, 5, 1, 12), std::nullopt},
      {"ESPN 20:00 Final", local(2024, 5, 1, 12), std::nullopt},
      {"120:00 Show", local(2024, 5, 1, 12), std::nullopt},
      {"20:00 Foo\nBar", local(2024, 5, 1, 12), std::nullopt},  // the title ends at a line break
      {"\xC2\xA0"
       "20:00\nFoo",
       local(2024, 5, 1, 12), ScheduledEvent{local(2024, 5, 1, 20), local(2024, 5, 1, 22), "Foo"}},
      // "MX" alone cannot be both zone and title: the zone gives way
      {"20:00 MX", local(2024, 5, 1, 12), ScheduledEvent{local(2024, 5, 1, 20), local(2024, 5, 1, 22), "MX"}},
      {"20:00 MXN Show", local(2024, 5, 1, 12),
       ScheduledEvent{local(2024, 5, 1, 20), local(2024, 5, 1, 22), "MXN Show"}},
      // separators alone: the pattern keeps the last one as the title
      {"20:00 ---", local(2024, 5, 1, 12), ScheduledEvent{local(2024, 5, 1, 20), local(2024, 5, 1, 22), "-"}},
      {"20:00 — Título", local(2024, 5, 1, 12), ScheduledEvent{local(2024, 5, 1, 20), local(2024, 5, 1, 22), "Título"}},
  };
  for (const Row& r : rows) {
    // The time is part of the trace because some names appear in several rows with a different
    // time.
    SCOPED_TRACE(r.name + " @ " + formatIsoUtc(r.now));
    EXPECT_EQ(parseScheduledEvent(r.name, r.now), r.expected);
  }
}

// A zone word after the time fixes the offset at six hours behind UTC, so both the start and the
// choice of the day must ignore the local zone.
TEST(ChannelSchedule, ZoneWordsMeanSixHoursBehindUtc) {
  // The local zone must not matter for these.
  const test::ScopedTimeZone zone("Asia/Tokyo");
  struct Row {
    std::string name;
    Instant now;
    std::optional<ScheduledEvent> expected;
  };
  // "20:00 MX" at 01:00 UTC on 2 May is seen at 19:00 on 1 May in that zone, so the event is one
  // hour ahead, at 02:00 UTC. Brackets, a dot after the zone word and a bar before the title are
  // dropped from the title.
  const std::vector<Row> rows = {
      // 21:30 on 1 May at UTC-6 is 03:30 UTC on 2 May.
      {"[21:30 CDMX] UFC 300", utcInstant(2024, 5, 2, 4),
       ScheduledEvent{utcInstant(2024, 5, 2, 3, 30), utcInstant(2024, 5, 2, 7, 30), "UFC 300"}},
      // At 02:00 UTC on 2 May it is still 1 May at UTC-6: that day's 21:30 is nearest.
      {"21:30 cst. Pelea", utcInstant(2024, 5, 2, 2),
       ScheduledEvent{utcInstant(2024, 5, 2, 3, 30), utcInstant(2024, 5, 2, 5, 30), "Pelea"}},
      {"20:00 MX vs USA", utcInstant(2024, 5, 2, 1),
       ScheduledEvent{utcInstant(2024, 5, 2, 2), utcInstant(2024, 5, 2, 4), "vs USA"}},
      {"01/06 20:00 Mx | Final", utcInstant(2024, 5, 20),
       ScheduledEvent{utcInstant(2024, 6, 2, 2), utcInstant(2024, 6, 2, 4), "Final"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(parseScheduledEvent(r.name, r.now), r.expected);
  }
}

TEST(ChannelSchedule, PathologicalNamesEndQuickly) {
  // The steady clock does not jump when the system time is set, so the elapsed time is reliable.
  const auto started = std::chrono::steady_clock::now();
  // Long runs of blanks are the hard case, since a pattern can split them between its separators
  // in a great many ways.
  const std::string spaces(200'000, ' ');
  EXPECT_EQ(parseScheduledEvent("20:00" + spaces + "[" + spaces + "-" + spaces + "\n", Instant{}), std::nullopt);
  EXPECT_EQ(parseScheduledEvent("20:00" + spaces + "Long but fine", Instant{})->title, "Long but fine");
  // Ill-formed bytes read as U+FFFD.
  EXPECT_EQ(parseScheduledEvent("20:00 T\xFFitle", Instant{})->title, "T\xEF\xBF\xBDitle");
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::seconds(10));  // minutes if the search ran unbounded
}

// Checks which channels reach the guide and how the fields map: the name becomes the channel's
// display name, the group the category, and the URL with a prefix the id.
TEST(ChannelSchedule, DerivedGuide) {
  const test::ScopedTimeZone zone("Europe/Madrid");
  const Instant now = local(2024, 5, 1, 12);
  // "ESPN" has no time and yields nothing, not even a channel. The two edge rows touch the window
  // without lying in it, and the last two share a URL, so the later one replaces the earlier.
  const std::vector<ScheduleChannel> channels = {
      {"20:00 Real Madrid vs Barcelona", "http://s/1.ts", "http://logo/1.png", "Fútbol"},
      {"ESPN", "http://s/2.ts", std::nullopt, "Deportes"},
      {"08:00 Ends at from", "http://s/3.ts", std::nullopt, std::nullopt},
      {"21:00 Starts at to", "http://s/4.ts", std::nullopt, std::nullopt},
      {"14:00 First with this URL", "http://s/5.ts", std::nullopt, std::nullopt},
      {"15:00 NBA Replaces it", "http://s/5.ts", std::nullopt, "Basket"},
  };
  // The window runs from 10:00 to 21:00. An event from 08:00 to 10:00 ends exactly at its start
  // and one at 21:00 begins exactly at its end; neither overlaps it, so both are left out.
  const EpgGuide guide = guideFromChannelSchedules(channels, local(2024, 5, 1, 10), now, local(2024, 5, 1, 21));
  // The times are printed in UTC, two hours behind Madrid in May: 20:00 on the wall appears as
  // 18:00.
  EXPECT_EQ(test::describeGuide(guide),
            "ch evento:http://s/1.ts [20:00 Real Madrid vs Barcelona] icon=http://logo/1.png\n"
            "ch evento:http://s/5.ts [15:00 NBA Replaces it]\n"
            "pr evento:http://s/1.ts 2024-05-01T18:00..2024-05-01T20:00 Real Madrid vs Barcelona c=Fútbol derived\n"
            "pr evento:http://s/5.ts 2024-05-01T13:00..2024-05-01T15:30 NBA Replaces it c=Basket derived\n");
  EXPECT_TRUE(guideFromChannelSchedules({}, now, now, now).isEmpty());
}

TEST(ChannelSchedule, DerivedGuideFromTheCatalogsLiveChannels) {
  const test::ScopedTimeZone zone("Europe/Madrid");
  const Instant now = local(2024, 5, 1, 12);
  auto list = std::make_shared<ChannelList>();
  Channel::Fields sport;
  sport.logo = "http://logo/1.png";
  sport.group = SharedText("Fútbol");
  list->push_back(Channel("20:00 Real Madrid vs Barcelona", "http://s/live/u/p/1.ts", sport));
  // The name does hold a valid time, so only its kind keeps this entry out of the guide.
  list->push_back(Channel("21:00 Film night", "http://s/movie/u/p/2.mkv"));  // a film: not live
  list->push_back(Channel("ESPN", "http://s/live/u/p/3.ts"));
  const Catalog catalog = Catalog::fromChannels(list, {});
  // Without this check a film counted as live would show up only as a puzzling difference in the
  // guide text.
  ASSERT_EQ(catalog.live().size(), 2u);

  const std::string expected =
      "ch evento:http://s/live/u/p/1.ts [20:00 Real Madrid vs Barcelona] icon=http://logo/1.png\n"
      "pr evento:http://s/live/u/p/1.ts 2024-05-01T18:00..2024-05-01T20:00 Real Madrid vs Barcelona c=Fútbol "
      "derived\n";
  // From 09:00 today to noon in two days, so the 20:00 event lies well inside the window.
  const Instant from = now - std::chrono::hours(3);
  const Instant to = now + std::chrono::hours(48);
  EXPECT_EQ(test::describeGuide(guideFromChannelSchedules(catalog.live(), from, now, to)), expected);
  // A plain list of entries works the same way.
  const std::vector<Channel> live = {(*list)[0], (*list)[2]};
  EXPECT_EQ(test::describeGuide(guideFromChannelSchedules(live, from, now, to)), expected);
}

// Stream addresses are case-sensitive: two event channels whose addresses
// differ only in letter case are two channels, each with its own event, on
// their own and after the merge with a feed guide that the app makes.
TEST(ChannelSchedule, EventsOfAddressesThatDifferOnlyInCaseStayApart) {
  const test::ScopedTimeZone zone("Europe/Madrid");
  const Instant now = local(2024, 5, 1, 12);
  // The first two addresses differ in nothing but letter case. Their events, 11:00 to 13:00 and
  // 11:30 to 13:30, are both running at noon, so a mix-up gives a wrong title instead of no
  // programme.
  const std::vector<Channel> live = {
      Channel("11:00 Real Madrid vs Barcelona", "http://s/live/Ev1.ts"),
      Channel("11:30 Concierto", "http://s/live/eV1.ts"),
      Channel("BBC One", "http://s/live/bbc1.ts"),
  };
  const EpgGuide derived = guideFromChannelSchedules(live, now - hours(3), now, now + hours(48));
  EpgGuide::ChannelMap feedChannels;
  feedChannels.put("bbc1.uk", EpgChannel{"bbc1.uk", {"BBC One"}, std::nullopt});
  EpgGuide::ProgrammeMap feedProgrammes;
  // Also running at noon, so the feed has a current programme of its own that must not take the
  // place of a derived one.
  Programme news;
  news.start = now - hours(1);
  news.stop = now + hours(1);
  news.title = "News";
  feedProgrammes.put("bbc1.uk", {news});
  const EpgGuide feed(std::move(feedChannels), std::move(feedProgrammes));
  struct Row {
    const char* label;
    EpgGuide guide;
  };
  // The merge could join the two ids even where the derived guide keeps them apart, hence the same
  // checks on both.
  const std::vector<Row> rows = {
      {"derived alone", derived},
      {"after the merge with a feed", feed.merge(derived)},
  };
  // Pairs a position in the live list with the title that its own event must show.
  const std::vector<std::pair<std::size_t, std::string>> expected = {{0, "Real Madrid vs Barcelona"}, {1, "Concierto"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    for (const auto& [index, title] : expected) {
      SCOPED_TRACE(live[index].name());
      const auto id = r.guide.resolveChannelId(live[index]);
      ASSERT_TRUE(id.has_value());
      // More than one programme would mean that the events of both addresses had been collected
      // under one id.
      ASSERT_EQ(r.guide.programmesFor(*id).size(), 1u);
      const Programme* current = r.guide.currentAt(*id, now);
      ASSERT_NE(current, nullptr);
      EXPECT_EQ(current->title, title);
    }
  }
}

}  // namespace
}  // namespace tavero

/*
 * Checks when the schedule lets an ad run, by driving it through ticks and recorded outcomes and
 * asking whether one is due. A fresh schedule is due at start but not mid-roll; after a shown or a
 * missed ad both answers turn on the same count of playing time.
 */
#include <gtest/gtest.h>

#include "ads/ad_schedule.h"

namespace tavero {
namespace {

using std::chrono::seconds;

TEST(AdSchedule, FreshScheduleIsDueAtStartOnly) {
  AdSchedule schedule;
  EXPECT_TRUE(schedule.dueAtStart());
  EXPECT_FALSE(schedule.dueMidRoll());
  EXPECT_FALSE(schedule.attempted());
}

TEST(AdSchedule, CountsPlayingTicksUntilDue) {
  struct Case {
    const char* name;
    bool missed;  // else shown
    int ticks;
    bool due;
  };
  const Case cases[] = {
      {"119 ticks after a shown ad", false, 119, false},
      {"120 ticks after a shown ad", false, 120, true},
      {"11 ticks after a missed ad", true, 11, false},
      {"12 ticks after a missed ad", true, 12, true},
  };
  for (const Case& c : cases) {
    AdSchedule schedule;
    c.missed ? schedule.recordMissed() : schedule.recordShown();
    EXPECT_FALSE(schedule.dueAtStart()) << c.name;
    for (int i = 0; i < c.ticks; ++i) {
      schedule.tick(true);
      schedule.tick(false);  // paused ticks never count
    }
    EXPECT_EQ(schedule.dueAtStart(), c.due) << c.name;
    EXPECT_EQ(schedule.dueMidRoll(), c.due) << c.name;
  }
}

TEST(AdSchedule, ShownResetsTheCount) {
  AdSchedule schedule;
  schedule.recordMissed();
  // A miss sets the count to 1080 s instead of 0, so 12 playing ticks of 10 s reach 1200 s, the
  // point that 120 ticks reach after a shown ad.
  EXPECT_EQ(schedule.played(), seconds(1080));
  for (int i = 0; i < 50; ++i) schedule.tick(true);
  schedule.recordShown();
  EXPECT_EQ(schedule.played(), seconds(0));
  EXPECT_FALSE(schedule.dueMidRoll());
  for (int i = 0; i < 1000; ++i) schedule.tick(false);
  EXPECT_EQ(schedule.played(), seconds(0));
}

}  // namespace
}  // namespace tavero

/*
 * Checks the buffer plans for each level and the tuner that moves between levels. Scripts of timed
 * events drive a fresh tuner, and after each event its level, its cap and its returned flag are
 * compared with the expected ones. Trouble raises the level, quiet time lowers it, and a long
 * stall lowers the cap that later raises must respect. The last test lays plans over a set of
 * start values to show which settings a plan overrides.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/buffer_plan.h"

namespace tavero {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const SteadyTime kStart{std::chrono::hours(10)};

TEST(BufferPlan, TextFormAndTable) {
  EXPECT_EQ(BufferTuner::planFor(false, 2).toString(),
            "BufferPlan(espera 4.0 s, llenar al empezar, adelanto 60 s, 64 MiB)");
  EXPECT_EQ(BufferTuner::planFor(true, 2).toString(), "BufferPlan(espera 3.5 s, llenar al empezar)");
  EXPECT_EQ(BufferTuner::planFor(false, 0).toString(), "BufferPlan(espera 1.0 s)");
  EXPECT_EQ(BufferPlan{}.toString(), "BufferPlan(espera 1.0 s)");
  // Seconds keep at least one decimal, as in "4.0", and take a second one when the value needs it.
  BufferPlan odd;
  odd.wait = milliseconds(1250);
  EXPECT_EQ(odd.toString(), "BufferPlan(espera 1.25 s)");

  // Read-ahead and the byte limit are set only for plans that are not live, and only above level
  // 0.
  for (int level = 0; level <= 4; ++level) {
    SCOPED_TRACE(level);
    const BufferPlan live = BufferTuner::planFor(true, level);
    EXPECT_FALSE(live.readAhead);
    EXPECT_FALSE(live.maxBytes);
    const BufferPlan film = BufferTuner::planFor(false, level);
    EXPECT_EQ(film.readAhead.has_value(), level > 0);
    EXPECT_EQ(film.maxBytes.has_value(), level > 0);
  }
  EXPECT_EQ(BufferTuner::planFor(false, 4).maxBytes, 128 * kMebibyte);
  EXPECT_EQ(BufferTuner::planFor(false, 3).readAhead, seconds(90));
  EXPECT_EQ(BufferTuner::planFor(true, 4).wait, seconds(7));
}

// One step of a tuner script: an event at a time after the start, and the
// level (and cap) it must leave behind.
struct Step {
  enum Event { interruption, reconnect, stall, tick } event;
  seconds at;
  int level;
  int cap;
  // Read only for stall events; the default lets the other steps leave it out.
  seconds stalled = seconds(0);
};

// Runs the steps in order on one new tuner, so each expected level depends on all the steps before
// it.
void runScript(const char* name, std::vector<Step> steps) {
  SCOPED_TRACE(name);
  BufferTuner tuner(false);
  int level = tuner.level();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    // Time is passed in and never read from a clock, so minutes of quiet are tested without
    // waiting.
    const SteadyTime now = kStart + step.at;
    bool changed = false;
    switch (step.event) {
      case Step::interruption:
        changed = tuner.onInterruption(now);
        break;
      case Step::reconnect:
        changed = tuner.onReconnect(now);
        break;
      case Step::stall:
        changed = tuner.onStallEnded(step.stalled, now);
        break;
      case Step::tick:
        changed = tuner.tick(now);
        break;
    }
    EXPECT_EQ(tuner.level(), step.level);
    EXPECT_EQ(tuner.cap(), step.cap);
    // The flag reports a change of level only. A stall that lowers the cap from 4 to 2 while the
    // level stays at 1 must return false.
    EXPECT_EQ(changed, step.level != level);
    level = tuner.level();
  }
}

TEST(BufferTuner, RaisesFasterWhenTroubleRepeats) {
  // An interruption adds one level, or two when it follows other trouble closely: 0 to 1, then 1
  // to 3. At exactly 30 s apart it counts as a single one again.
  runScript("interruptions 10 s apart",
            {{Step::interruption, seconds(0), 1, 4}, {Step::interruption, seconds(10), 3, 4}});
  runScript("reconnects within 30 s", {{Step::reconnect, seconds(0), 2, 4}, {Step::reconnect, seconds(20), 4, 4}});
  runScript("apart by 30 s or more", {{Step::interruption, seconds(0), 1, 4},
                                      {Step::interruption, seconds(30), 2, 4},
                                      {Step::interruption, seconds(90), 3, 4}});
  runScript("at the top nothing changes", {{Step::reconnect, seconds(0), 2, 4},
                                           {Step::reconnect, seconds(1), 4, 4},
                                           {Step::interruption, seconds(2), 4, 4}});
}

TEST(BufferTuner, LongStallCapsUntilDecayedToZero) {
  // The stall drops level and cap to 2, so the reconnect at 10 s can't raise the level, yet it
  // restarts the quiet time: decay comes at 190 s, not 185 s. At 200 s the level would go from 1
  // to 3 but stops at the cap. Reaching level 0 at 560 s lifts the cap back to 4.
  runScript("long stall at level 4", {
                                         {Step::reconnect, seconds(0), 2, 4},
                                         {Step::reconnect, seconds(1), 4, 4},
                                         {Step::stall, seconds(5), 2, 2, seconds(8)},
                                         {Step::reconnect, seconds(10), 2, 2},
                                         {Step::tick, seconds(189), 2, 2},
                                         {Step::tick, seconds(190), 1, 2},
                                         {Step::reconnect, seconds(200), 2, 2},
                                         {Step::tick, seconds(380), 1, 2},
                                         {Step::tick, seconds(560), 0, 4},
                                         {Step::reconnect, seconds(600), 2, 4},
                                         {Step::reconnect, seconds(610), 4, 4},
                                     });
  runScript("a short stall changes nothing",
            {{Step::reconnect, seconds(0), 2, 4}, {Step::stall, seconds(1), 2, 4, seconds(7)}});
  runScript("long stall below the cap keeps the level",
            {{Step::interruption, seconds(0), 1, 4}, {Step::stall, seconds(1), 1, 2, seconds(30)}});
}

TEST(BufferTuner, DecaysOneLevelPer180QuietSeconds) {
  // Each decay starts a new wait of 180 s: the interruption at 100 s leads to steps down at 280,
  // 460 and 640 s. Level 0 is the floor.
  runScript("3 to 0", {
                          {Step::reconnect, seconds(0), 2, 4},
                          {Step::interruption, seconds(100), 3, 4},
                          {Step::tick, seconds(279), 3, 4},
                          {Step::tick, seconds(280), 2, 4},
                          {Step::tick, seconds(460), 1, 4},
                          {Step::tick, seconds(639), 1, 4},
                          {Step::tick, seconds(640), 0, 4},
                          {Step::tick, seconds(2000), 0, 4},
                      });
}

// Settings a higher level changed go back to the engine's start values when
// the tuner steps down again.
TEST(BufferPlan, LowerLevelsRestoreStartValues) {
  BufferPlan start;
  start.readAhead = std::chrono::hours(1000);
  start.maxBytes = 64 * kMebibyte;
  // A value the plan sets wins even when it is smaller than the start value, here 48 MiB over 64
  // MiB.
  const BufferPlan level1 = BufferTuner::planFor(false, 1).over(start);
  EXPECT_EQ(level1.maxBytes, 48 * kMebibyte);
  EXPECT_EQ(level1.readAhead, seconds(30));
  // Level 0 leaves read-ahead and the byte limit unset, so the start values show through.
  const BufferPlan level0 = BufferTuner::planFor(false, 0).over(start);
  EXPECT_EQ(level0.maxBytes, 64 * kMebibyte);
  EXPECT_EQ(level0.readAhead, std::chrono::hours(1000));
  EXPECT_EQ(level0.wait, seconds(1));
  EXPECT_FALSE(level0.fillAtStart);
}

}  // namespace
}  // namespace tavero

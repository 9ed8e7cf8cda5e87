/*
 * Checks how stored settings and device facts become a lite or normal tier, and how motion is
 * allowed or withheld. The decisions are functions run over tables; the stateful part begins with
 * frame times, which FrameTimingWatcher feeds to a FrameRateGuard until that gives a verdict. A
 * slow verdict goes to MotionPolicy, which writes the running version to the key-value store,
 * where MotionPolicy::initialize reads it at a later start. Each case that needs a store builds
 * its own, so no row sees a value left by another.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "device/motion_policy.h"
#include "device/performance_tier.h"
#include "store/key_value_store.h"

namespace tavero {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(FormFactor, FollowsTheTelevisionFlag) {
  EXPECT_EQ(detectFormFactor(true), "tv");
  EXPECT_EQ(detectFormFactor(false), "desktop");
}

// The stored text is compared as it stands, without trimming or case folding. Whatever does not
// match falls back to automatic, so "On" and " on" do not force lite mode.
TEST(LiteModeSetting, ReadsOnlyExactNames) {
  struct Row {
    std::optional<std::string> stored;
    LiteModeSetting setting;
  };
  const Row rows[] = {
      {std::nullopt, LiteModeSetting::automatic},
      {"auto", LiteModeSetting::automatic},
      {"on", LiteModeSetting::on},
      {"off", LiteModeSetting::off},
      {"On", LiteModeSetting::automatic},
      {" on", LiteModeSetting::automatic},
      {"", LiteModeSetting::automatic},
      {"lite", LiteModeSetting::automatic},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored.value_or("(absent)"));
    MemoryStore store;
    // The absent row writes nothing, which keeps a missing key apart from the row that stores an
    // empty text.
    if (row.stored) store.setString("lite_mode", *row.stored);
    EXPECT_EQ(readLiteModeSetting(store), row.setting);
  }
  // Round trip: what is saved must be the name that the reader accepts, or a choice would be lost
  // at the next start.
  for (LiteModeSetting setting : {LiteModeSetting::automatic, LiteModeSetting::on, LiteModeSetting::off}) {
    MemoryStore store;
    saveLiteModeSetting(store, setting);
    EXPECT_EQ(store.getString("lite_mode"), std::string(liteModeSettingName(setting)));
    EXPECT_EQ(readLiteModeSetting(store), setting);
  }
  EXPECT_EQ(liteModeSettingName(LiteModeSetting::automatic), "auto");
}

// An explicit setting wins over the device. Under automatic only a television with at most 2
// processors is lite: 2 gives lite, 3 gives normal, and a desktop stays normal even with 1.
TEST(PerformanceTier, DecisionTable) {
  struct Row {
    LiteModeSetting setting;
    std::string_view formFactor;
    unsigned processors;
    PerformanceTier tier;
  };
  const Row rows[] = {
      {LiteModeSetting::automatic, "tv", 1, PerformanceTier::lite},
      {LiteModeSetting::automatic, "tv", 2, PerformanceTier::lite},
      {LiteModeSetting::automatic, "tv", 3, PerformanceTier::normal},
      {LiteModeSetting::automatic, "tv", 4, PerformanceTier::normal},
      {LiteModeSetting::automatic, "desktop", 1, PerformanceTier::normal},
      {LiteModeSetting::automatic, "desktop", 16, PerformanceTier::normal},
      {LiteModeSetting::on, "desktop", 16, PerformanceTier::lite},
      {LiteModeSetting::on, "tv", 8, PerformanceTier::lite},
      {LiteModeSetting::off, "tv", 1, PerformanceTier::normal},
      {LiteModeSetting::off, "desktop", 1, PerformanceTier::normal},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(liteModeSettingName(row.setting)) + " " + std::string(row.formFactor) + " " +
                 std::to_string(row.processors));
    EXPECT_EQ(decidePerformanceTier(row.setting, row.formFactor, row.processors), row.tier);
  }
  // On this desktop only "on" turns lite mode on.
  EXPECT_EQ(detectPerformanceTier(LiteModeSetting::automatic, false), PerformanceTier::normal);
  EXPECT_EQ(detectPerformanceTier(LiteModeSetting::on, false), PerformanceTier::lite);
  // Only a lower bound can be checked, since the real count depends on the machine running the
  // test.
  EXPECT_GE(processorCount(), 1u);
}

TEST(MotionPolicy, DecisionTableFirstMatchWins) {
  struct Row {
    const char* name;
    // In order: the platform's reduce-motion flag, lite mode, the version stored as slow, and the
    // running version.
    MotionInputs inputs;
    MotionReason reason;
  };
  // The order of precedence is reduceMotion, lite, learnedSlow, animate. A stored version counts
  // only when it equals the running one, so an update gives motion a new chance. Two empty
  // versions are equal too, whereas an absent stored value matches nothing.
  const Row rows[] = {
      {"nothing in the way", {false, false, std::nullopt, "1.4.0+12"}, MotionReason::animate},
      {"slow on an older version", {false, false, "1.3.0+9", "1.4.0+12"}, MotionReason::animate},
      {"slow on this version", {false, false, "1.4.0+12", "1.4.0+12"}, MotionReason::learnedSlow},
      {"lite", {false, true, std::nullopt, "1.4.0+12"}, MotionReason::lite},
      {"lite beats learned slow", {false, true, "1.4.0+12", "1.4.0+12"}, MotionReason::lite},
      {"platform flag beats everything", {true, true, "1.4.0+12", "1.4.0+12"}, MotionReason::reduceMotion},
      {"no version, slow stored without one", {false, false, "", ""}, MotionReason::learnedSlow},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decideMotion(row.inputs), row.reason);
  }
  EXPECT_EQ(motionReasonName(MotionReason::reduceMotion), "reduceMotion");
  EXPECT_EQ(motionReasonName(MotionReason::learnedSlow), "learnedSlow");
}

TEST(MotionPolicy, InitializeFillsTheSlotFromTheStoredValue) {
  MemoryStore store;
  // Must be stored before initialize, which reads the key once and hands the value to the callback
  // that builds the inputs.
  store.setString("welcome_motion_still", "2.0.0+1");
  std::optional<std::string> seenStored;
  auto policy = MotionPolicy::initialize(
      [&](const std::optional<std::string>& stored) {
        seenStored = stored;
        return MotionInputs{false, false, stored, "2.0.0+1"};
      },
      store, "2.0.0+1");
  EXPECT_EQ(seenStored, "2.0.0+1");
  EXPECT_EQ(policy->reason(), MotionReason::learnedSlow);
  EXPECT_FALSE(policy->allowsMotion());
  // initialize also publishes its policy, so current() must return that same object and not a
  // second one.
  EXPECT_EQ(MotionPolicy::current(), policy);
}

TEST(MotionPolicy, ReportSlowNotifiesAndStoresOnce) {
  MemoryStore store;
  MotionPolicy policy(MotionReason::animate, store, "2.0.0+1");
  int notified = 0;
  // Starts as true, so the check below passes only if the listener ran and already saw motion
  // switched off.
  bool allowedWhenNotified = true;
  policy.addListener([&] {
    ++notified;
    allowedWhenNotified = policy.allowsMotion();
  });
  const int removed = policy.addListener([&] { ADD_FAILURE() << "removed listener called"; });
  policy.removeListener(removed);
  EXPECT_TRUE(policy.allowsMotion());
  policy.reportSlow();
  policy.reportSlow();
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(allowedWhenNotified);
  EXPECT_TRUE(policy.slowReported());
  // The reason keeps the decision made at the start; the slow report is a separate flag that
  // allowsMotion() also takes into account.
  EXPECT_EQ(policy.reason(), MotionReason::animate);
  EXPECT_EQ(store.getString("welcome_motion_still"), "2.0.0+1");
}

// Frame times from 0 up to and including until. The step must be above zero, or the loop would not
// end.
std::vector<microseconds> framesEvery(milliseconds step, milliseconds until) {
  std::vector<microseconds> frames;
  for (milliseconds t{0}; t <= until; t += step) frames.push_back(t);
  return frames;
}

TEST(FrameRateGuard, DecidesOnceAfterTheWindow) {
  FrameRateGuard sparse;
  EXPECT_EQ(sparse.addFrame(milliseconds(0)), std::nullopt);
  EXPECT_EQ(sparse.addFrame(milliseconds(1000)), std::nullopt);
  EXPECT_EQ(sparse.addFrame(milliseconds(1900)), std::nullopt);
  EXPECT_EQ(sparse.addFrame(milliseconds(2000)), true);  // 3 intervals in 2 s
  EXPECT_EQ(sparse.addFrame(milliseconds(2001)), true);  // fixed for good

  struct Row {
    milliseconds step;
    bool slow;
  };
  // The limit lies between 40 and 42 ms. A 40 ms step gives 50 intervals in 2 s, 25 a second,
  // which is not slow; 42 ms gives 48 intervals in 2.026 s, about 23.7 a second, which is.
  for (const Row& row : {Row{milliseconds(40), false}, Row{milliseconds(50), true}, Row{milliseconds(16), false},
                         Row{milliseconds(42), true}}) {
    SCOPED_TRACE(row.step.count());
    FrameRateGuard guard;
    std::optional<bool> verdict;
    for (microseconds t : framesEvery(row.step, milliseconds(1999))) {
      verdict = guard.addFrame(t);
      ASSERT_EQ(verdict, std::nullopt) << "decided early at " << t.count();
    }
    // First frame at or past 2 s decides.
    EXPECT_EQ(guard.addFrame(milliseconds(2000 + 2000 % row.step.count())), row.slow);
  }
}

TEST(FrameTimingWatcher, StopsAtTheVerdictAndReportsOnlyASlowOne) {
  struct Row {
    milliseconds step;
    bool slow;
  };
  for (const Row& row : {Row{milliseconds(40), false}, Row{milliseconds(50), true}}) {
    SCOPED_TRACE(row.step.count());
    MemoryStore store;
    auto policy = std::make_shared<MotionPolicy>(MotionReason::animate, store, "3.1.0+7");
    std::vector<bool> registrations;
    FrameTimingWatcher watcher(policy, FrameRateGuard(), [&](bool on) { registrations.push_back(on); });
    watcher.start();
    // A second start must not register again; the recorded calls below would show an extra true.
    watcher.start();
    const std::vector<microseconds> all = framesEvery(row.step, milliseconds(3000));
    // Ten frames reach only 360 or 450 ms, well inside the 2 s window, so the watcher has to stay
    // registered after this batch.
    const std::vector<microseconds> firstBatch(all.begin(), all.begin() + 10);
    const std::vector<microseconds> secondBatch(all.begin() + 10, all.end());
    watcher.onFrameTimings(firstBatch);
    EXPECT_TRUE(watcher.registered());
    // This batch runs on to 3 s, so the verdict falls in the middle of it and the frames after it
    // must cause no second report or unregistration.
    watcher.onFrameTimings(secondBatch);
    EXPECT_FALSE(watcher.registered());
    EXPECT_EQ(registrations, (std::vector<bool>{true, false}));
    EXPECT_EQ(policy->slowReported(), row.slow);
    EXPECT_EQ(store.getString("welcome_motion_still"), row.slow ? std::optional<std::string>("3.1.0+7") : std::nullopt);
  }
}

}  // namespace
}  // namespace tavero

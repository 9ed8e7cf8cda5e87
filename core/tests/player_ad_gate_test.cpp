/*
 * Checks how PlayerController fits ads around playback: a new start waits for the gate, time spent
 * watching is reported to it in ticks, and a due break pauses the running engine and resumes it
 * afterwards. The gate keeps the completion callbacks until a test calls them, the clock moves
 * only by hand, and fake engines record what is asked of them. This lets a test finish an ad late,
 * with an error, or after the player has moved on.
 */
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "player/player_controller.h"
#include "support/fake_playback_engine.h"
#include "support/manual_scheduler.h"

namespace tavero {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::FakePlaybackEngine;

const PlayItem kLive = PlayItem::fromUrl("Canal 1", "http://live.example.tv/live/u/p/1.ts");
const PlayItem kOther = PlayItem::fromUrl("Canal 2", "http://live.example.tv/live/u/p/2.ts");

// A gate the test completes by hand.
class ScriptedGate final : public PlayerAdGate {
 public:
  // Completions in the order they were asked for, one for each start. A test calls one with
  // nullptr for a normal end or with an exception for a failure.
  std::vector<Done> beforeStarts;
  std::vector<Done> midRolls;
  // One entry per tick, holding whether the player was playing at that moment.
  std::vector<bool> ticks;
  // Stays as set until the test changes it, so a break that ends while this is still true would be
  // due again at the next tick.
  bool due = false;

  void beforeStart(Done done) override { beforeStarts.push_back(std::move(done)); }
  void tick(bool playing) override { ticks.push_back(playing); }
  [[nodiscard]] bool midRollDue() const override { return due; }
  void midRoll(Done done) override { midRolls.push_back(std::move(done)); }
  void privacyOptionsRequired(std::function<void(bool)> done) override { done(false); }
  void showPrivacyOptions(Done done) override { done(nullptr); }
};

class PlayerWithGate : public ::testing::Test {
 protected:
  PlayerWithGate() {
    player = std::make_unique<PlayerController>(clock, engines.function(), nullptr, nullptr, false, &gate);
  }

  /// Lets the pending start ad end and the engine open.
  void finishAdAndOpen(std::size_t ad = 0) {
    gate.beforeStarts.at(ad)(nullptr);
    // Ending the ad does not create the engine at once; the open goes on through the scheduler, so
    // the due work has to run first.
    clock.runDue();
    ASSERT_TRUE(engines.last().openPending());
    engines.last().succeedOpen();
    ASSERT_EQ(player->phase(), PlayerPhase::playing);
  }

  test::ManualScheduler clock;
  test::FakeEngineFactory engines;
  ScriptedGate gate;
  // Declared last and therefore destroyed first, while the clock, engines and gate it refers to
  // still exist.
  std::unique_ptr<PlayerController> player;
};

TEST_F(PlayerWithGate, OpenWaitsForTheStartAd) {
  player->play(kLive);
  // A full minute shows that no time limit opens the stream while the ad is unfinished.
  clock.advance(seconds(60));
  ASSERT_EQ(gate.beforeStarts.size(), 1u);
  EXPECT_EQ(engines.count(), 0u) << "no engine before the ad is over";
  EXPECT_EQ(player->phase(), PlayerPhase::opening);
  EXPECT_TRUE(gate.ticks.empty()) << "no ad ticks before watching";
  finishAdAndOpen();
  EXPECT_EQ(engines.last().request()->url, kLive.url);
  EXPECT_TRUE(player->adTimerRunning());
}

TEST_F(PlayerWithGate, SwitchOrStopDuringTheAdAbandonsTheOpen) {
  player->play(kLive);
  clock.runDue();
  // The second play asks the gate again while the first ad is still open, which leaves two
  // completions waiting.
  player->play(kOther);
  clock.runDue();
  ASSERT_EQ(gate.beforeStarts.size(), 2u);
  // A late completion of the first ad belongs to an item that has been replaced, so it must be
  // ignored.
  gate.beforeStarts[0](nullptr);
  clock.advance(seconds(5));
  EXPECT_EQ(engines.count(), 0u) << "the first item's open was dropped";
  finishAdAndOpen(1);
  EXPECT_EQ(engines.count(), 1u);
  EXPECT_EQ(engines.last().request()->url, kOther.url);

  player->play(kLive);
  clock.runDue();
  player->stop();
  gate.beforeStarts.at(2)(nullptr);
  clock.advance(seconds(5));
  EXPECT_EQ(engines.count(), 1u) << "stop during the ad opens nothing";
  EXPECT_EQ(player->phase(), PlayerPhase::idle);
}

TEST_F(PlayerWithGate, FailingAdServicePlaysOn) {
  player->play(kLive);
  clock.runDue();
  // An error from the gate counts as the end of the ad: it must not block playback.
  gate.beforeStarts.at(0)(std::make_exception_ptr(std::runtime_error("service broke")));
  clock.runDue();
  ASSERT_EQ(engines.count(), 1u);
  EXPECT_TRUE(engines.last().openPending());
}

TEST_F(PlayerWithGate, ReconnectsAskNothing) {
  player->play(kLive);
  clock.runDue();
  finishAdAndOpen();
  engines.last().fail("connection reset");
  // The loss is followed by a back-off, so the test advances until the second engine is waiting to
  // open, for 30 s at most.
  ASSERT_TRUE(clock.advanceUntil([&] { return engines.count() == 2 && engines.last().openPending(); }, seconds(30)));
  engines.last().succeedOpen();
  EXPECT_EQ(player->phase(), PlayerPhase::playing);
  EXPECT_EQ(gate.beforeStarts.size(), 1u) << "a reconnect never waits for an ad";
  // A retry by the user is a new start and asks again.
  player->replay();
  clock.runDue();
  EXPECT_EQ(gate.beforeStarts.size(), 2u);
}

TEST_F(PlayerWithGate, OnlyPlayingTicksCount) {
  player->play(kLive);
  clock.runDue();
  finishAdAndOpen();
  clock.advance(seconds(10));
  player->togglePause();
  clock.advance(seconds(20));
  player->togglePause();
  clock.advance(seconds(10));
  // Ticks come every 10 s: the first while playing, two during the 20 s pause, and one after
  // resuming. A paused tick still arrives, but with false.
  EXPECT_EQ(gate.ticks, (std::vector<bool>{true, false, false, true}));
  player->stop();
  EXPECT_FALSE(player->adTimerRunning());
  clock.advance(seconds(60));
  EXPECT_EQ(gate.ticks.size(), 4u) << "no ticks once stopped";
}

TEST_F(PlayerWithGate, MidRollPausesAndResumesTheSameSession) {
  player->play(kLive);
  clock.runDue();
  finishAdAndOpen();
  FakePlaybackEngine& engine = engines.last();
  gate.due = true;
  clock.advance(seconds(10));
  ASSERT_EQ(gate.midRolls.size(), 1u);
  EXPECT_TRUE(player->adBreak());
  EXPECT_FALSE(engine.state().value().playing);
  EXPECT_EQ(engine.pauseCalls(), 1);
  // Time for four more ticks. None may arrive, and a gate that is still due must not start a
  // second break.
  clock.advance(seconds(40));
  EXPECT_EQ(gate.ticks.size(), 1u) << "no ticks during the break";
  EXPECT_EQ(gate.midRolls.size(), 1u) << "one break at a time";
  // Cleared before the break ends, otherwise the next tick would start another one.
  gate.due = false;
  gate.midRolls[0](nullptr);
  EXPECT_FALSE(player->adBreak());
  EXPECT_TRUE(engine.state().value().playing);
  EXPECT_EQ(engine.playCalls(), 1);
  EXPECT_EQ(engines.count(), 1u) << "the same session goes on, nothing reopened";
  clock.advance(seconds(10));
  EXPECT_EQ(gate.ticks.size(), 2u);
}

TEST_F(PlayerWithGate, MidRollEndingAfterASwitchResumesNothing) {
  player->play(kLive);
  clock.runDue();
  finishAdAndOpen();
  gate.due = true;
  clock.advance(seconds(10));
  ASSERT_EQ(gate.midRolls.size(), 1u);
  gate.due = false;
  player->play(kOther);
  clock.runDue();
  finishAdAndOpen(1);
  // The new item is paused so that a wrong resume by the old break would show as playing.
  player->togglePause();
  FakePlaybackEngine& second = engines.last();
  const int plays = second.playCalls();
  // Even a failed ad reports back, and its completion must be matched to the session that asked
  // for it, not to the current one.
  gate.midRolls[0](std::make_exception_ptr(std::runtime_error("ad failed")));
  EXPECT_EQ(second.playCalls(), plays) << "the old break does not resume the new item";
  EXPECT_FALSE(second.state().value().playing);
  EXPECT_FALSE(player->adBreak());
}

TEST(PlayerWithoutGate, NeverWaitsAndRunsNoAdTimer) {
  test::ManualScheduler clock;
  test::FakeEngineFactory engines;
  PlayerController player(clock, engines.function());
  player.play(kLive);
  clock.runDue();
  // The engine appears in the first run of due work, without any completion to wait for.
  ASSERT_EQ(engines.count(), 1u);
  engines.last().succeedOpen();
  EXPECT_EQ(player.adGate(), nullptr);
  EXPECT_FALSE(player.adTimerRunning());
}

}  // namespace
}  // namespace tavero

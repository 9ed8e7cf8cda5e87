/*
 * Drives PlayerController through whole sessions in virtual time: opening, losses, back-off,
 * loops, pauses, seeking, tracks and disposal. Rig joins the controller to a manual clock, fake
 * engines, an in-memory store and a captured log. A test sets how later engines open, reports a
 * state or failure on the current one and advances the clock; the controller reacts, and its
 * phase, the recorded opens and the engine calls are then checked. The long scenarios share one
 * runner, and the tests after it check single operations. Work that the controller schedules
 * happens only when the clock advances or runs what is due.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/player_controller.h"
#include "support/fake_playback_engine.h"
#include "support/manual_scheduler.h"
#include "util/log.h"

namespace tavero {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using test::FakePlaybackEngine;

// The path contains the word "secret", so the log checks can tell when a URL gets through
// unredacted. The header is here to show that headers reach the engine's request.
const PlayItem kLive =
    PlayItem::fromUrl("Canal 1", "http://live.example.tv:8080/live/user/secret/1.ts", {{"User-Agent", "VLC"}});
const PlayItem kFilm = PlayItem::fromUrl("Película", "http://vod.example.tv/movie/user/secret/9.mkv");
const PlayItem kEpisode = PlayItem::fromUrl("Serie S01E02", "http://vod.example.tv/series/user/secret/12.mp4");

// The duration stays zero unless given, as in the tests of streams where no length matters.
PlaybackState playingAt(Duration position, Duration duration = Duration::zero()) {
  PlaybackState state;
  state.playing = true;
  state.position = position;
  state.duration = duration;
  return state;
}

// A controller on a manual clock with fake engines, the log captured.
class Rig {
 public:
  // Installs the capturing sink and keeps the earlier one for the destructor. The log vector is
  // declared before previousSink_, so it already exists when the sink can first be called.
  Rig() : previousSink_(setLogSink([this](std::string_view line) { log.emplace_back(line); })) {
    engines.onOpen = [this](FakePlaybackEngine& engine) {
      // The time is noted before the open is allowed to fail or succeed, so failed attempts count
      // as opens too.
      opens.push_back(clock.elapsed());
      // Looked up at each open, which lets a scenario change the behaviour halfway. While it is
      // empty, an open stays pending until the test completes it.
      if (openBehaviour) openBehaviour(engine);
    };
    player = std::make_unique<PlayerController>(
        clock, engines.function(), [this](bool awake) { awakeCalls.push_back(awake); }, &preferences);
    player->addListener([this] { ++notifications; });
  }
  ~Rig() {
    // The player goes first, because its destruction may still log or call back into this object.
    // Only then is the earlier sink put back.
    player.reset();
    setLogSink(std::move(previousSink_));
  }

  // The newest engine, so the result changes after a reconnect. A test that wants to watch the old
  // one must take its reference beforehand.
  FakePlaybackEngine& engine() { return engines.last(); }

  /// Plays an item and lets its first engine open.
  void start(const PlayItem& item, Duration startAt = Duration::zero(),
             std::optional<PlaybackState> state = std::nullopt) {
    player->play(item, startAt);
    clock.runDue();
    // A fatal assertion here leaves only this helper. The calling test goes on, so its later
    // checks may fail as well.
    ASSERT_TRUE(engine().openPending());
    engine().succeedOpen(state);
    ASSERT_EQ(player->phase(), PlayerPhase::playing);
  }

  /// Every later open succeeds after half a second.
  void openLaterEngines() {
    openBehaviour = [this](FakePlaybackEngine& engine) {
      clock.schedule(milliseconds(500), [&engine] {
        // The engine may have been disposed of during the half second; completing an open that is
        // no longer pending must be avoided.
        if (engine.openPending()) engine.succeedOpen();
      });
    };
  }

  /// Every later open fails at once with this text.
  void failLaterEngines(std::string text) {
    // The text is copied into the callback, since the parameter is gone by the time an engine
    // opens.
    openBehaviour = [text](FakePlaybackEngine& engine) { engine.failOpen(text); };
  }

  /// Advances until the player is playing on a new engine again.
  void waitForReopen() {
    // Comparing engine counts keeps the present engine from passing as the new one while the phase
    // is still playing.
    const std::size_t before = engines.count();
    ASSERT_TRUE(clock.advanceUntil([&] { return engines.count() > before && player->phase() == PlayerPhase::playing; },
                                   seconds(60)));
  }

  /// Plays a film on from its current position for a while.
  void playFor(Duration length, Duration duration) {
    // Read once before the loop: each report moves the playback position, so reading it inside
    // would add the elapsed time twice.
    const Duration from = player->playback().position;
    for (Duration t = seconds(1); t <= length; t += seconds(1)) {
      clock.advance(milliseconds(1000));
      engine().reportState(playingAt(from + t, duration));
    }
  }

  void expectEveryEngineDisposedOnce() {
    for (const auto& engine : engines.engines()) {
      // The engine still in use is skipped, as it has not been disposed of yet.
      if (engine.get() == player->engine()) continue;
      EXPECT_EQ(engine->disposeCalls(), 1) << "engine " << engine->serial();
    }
  }

  // The player refers to the clock, engines and preferences, and the preferences point at the
  // store, so they are declared in that order and outlive what uses them.
  test::ManualScheduler clock;
  test::FakeEngineFactory engines;
  MemoryStore store;
  PlayerPreferences preferences{&store};
  std::unique_ptr<PlayerController> player;
  std::function<void(FakePlaybackEngine&)> openBehaviour;
  std::vector<milliseconds> opens;
  std::vector<bool> awakeCalls;
  std::vector<std::string> log;
  int notifications = 0;

 private:
  LogSink previousSink_;
};

// Reconnect times relative to the loss.
std::vector<milliseconds> opensAfter(const Rig& rig, milliseconds loss) {
  // Opens up to and including the moment of the loss are left out. With a loss at 30 s, opens at 0
  // and 31 s give a single entry of 1 s.
  std::vector<milliseconds> times;
  for (milliseconds t : rig.opens) {
    if (t > loss) times.push_back(t - loss);
  }
  return times;
}

struct Scenario {
  const char* name;
  std::function<void(Rig&)> run;
};

const Scenario kScenarios[] = {
    {"a live stream whose server stops answering reconnects after 1, 2, 4 and 8 s, then shows the error",
     [](Rig& rig) {
       rig.start(kLive);
       rig.clock.advance(seconds(30));
       rig.failLaterEngines("Failed to open http://live.example.tv:8080/live/user/secret/1.ts.");
       const milliseconds loss = rig.clock.elapsed();
       rig.engine().fail("Connection reset by peer");
       EXPECT_EQ(rig.player->phase(), PlayerPhase::reconnecting);
       EXPECT_EQ(rig.player->retries(), 1);
       rig.clock.advance(seconds(60));
       // The waits of 1, 2, 4 and 8 s add up, because each open fails at once: 1, 1 + 2 = 3, 3 + 4
       // = 7 and 7 + 8 = 15 s after the loss.
       EXPECT_EQ(opensAfter(rig, loss), (std::vector<milliseconds>{seconds(1), seconds(3), seconds(7), seconds(15)}));
       EXPECT_EQ(rig.player->phase(), PlayerPhase::error);
       EXPECT_EQ(rig.player->failure(), PlaybackFailure::none);
       EXPECT_FALSE(rig.player->loopDetected());
       // The URL takes the full stop after it: nothing of it is left.
       EXPECT_EQ(rig.player->errorText(), "Failed to open [enlace: live.example.tv]");
       ASSERT_TRUE(rig.player->detailText());
       EXPECT_NE(rig.player->detailText()->find(" | sin motor · Failed to open [enlace: live.example.tv]"),
                 std::string::npos)
           << *rig.player->detailText();
       // Giving up releases the engine, so no kind is reported and no pointer to a disposed engine
       // remains.
       EXPECT_EQ(rig.player->engineKind(), std::nullopt);
       EXPECT_EQ(rig.player->engine(), nullptr);
       ASSERT_FALSE(rig.log.empty());
       EXPECT_EQ(rig.log.front(), "[Tavero] Se perdió Canal 1 con mpv: Connection reset by peer");
       // The stream address must not reach the log on any line, not only on the first.
       for (const std::string& line : rig.log) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
       rig.expectEveryEngineDisposedOnce();
       // The original engine and one for each of the four reconnects.
       EXPECT_EQ(rig.engines.count(), 5u);
     }},

    {"a live stream its provider turns away waits at least 20 s before each reconnect, with its note",
     [](Rig& rig) {
       rig.start(kLive);
       rig.clock.advance(seconds(30));
       rig.failLaterEngines("http: HTTP error 403 Forbidden");
       const milliseconds loss = rig.clock.elapsed();
       rig.engine().fail("http: HTTP error 403 Forbidden");
       EXPECT_EQ(rig.player->recoveryNote(), RecoveryNote::providerLimit);
       // The ordinary first wait of 1 s is long over, yet nothing may open before 20 s.
       rig.clock.advance(seconds(19));
       EXPECT_TRUE(opensAfter(rig, loss).empty());
       rig.clock.advance(seconds(100));
       // The minimum of 20 s applies to each of the four waits, which would otherwise be 1, 2, 4
       // and 8 s.
       EXPECT_EQ(opensAfter(rig, loss),
                 (std::vector<milliseconds>{seconds(20), seconds(40), seconds(60), seconds(80)}));
       EXPECT_EQ(rig.player->phase(), PlayerPhase::error);
       EXPECT_EQ(rig.player->failure(), PlaybackFailure::none);
     }},

    {"a turn-away earlier in the session does not slow the reconnect of a later, unrelated loss",
     [](Rig& rig) {
       rig.start(kLive);
       rig.clock.advance(seconds(30));
       // The provider turns the stream away, also on the first reconnect;
       // the second one plays again.
       int failures = 1;
       // The counter is 1 for the first reconnect, which fails, and 0 for the second, which opens
       // after half a second. It is captured by reference and so is usable only while this
       // scenario runs.
       rig.openBehaviour = [&rig, &failures](FakePlaybackEngine& engine) {
         if (failures-- > 0) {
           engine.failOpen("http: HTTP error 403 Forbidden");
           return;
         }
         rig.clock.schedule(milliseconds(500), [&engine] {
           if (engine.openPending()) engine.succeedOpen();
         });
       };
       rig.engine().fail("http: HTTP error 403 Forbidden");
       // Two waits of 20 s and the half second of opening take 40.5 s, which fits within the 60 s
       // that waitForReopen allows.
       rig.waitForReopen();
       // Long enough to heal: the next loss is a first one again.
       rig.clock.advance(seconds(120));
       EXPECT_EQ(rig.player->retries(), 0);
       const milliseconds loss = rig.clock.elapsed();
       rig.engine().fail("Connection reset by peer");
       EXPECT_EQ(rig.player->recoveryNote(), RecoveryNote::none);
       rig.clock.advance(seconds(30));
       // The first wait is back at 1 s. Had the earlier rejection been remembered, this open would
       // have come after 20 s.
       EXPECT_EQ(opensAfter(rig, loss), std::vector<milliseconds>{seconds(1)});
       EXPECT_EQ(rig.player->phase(), PlayerPhase::playing);
     }},

    {"a live stream that dies every minute returns to the live edge, then reports the loop",
     [](Rig& rig) {
       rig.start(kLive);
       rig.openLaterEngines();
       std::vector<bool> liveEdges;
       std::vector<RecoveryNote> notes;
       for (int loss = 1; loss <= 5; ++loss) {
         SCOPED_TRACE("loss " + std::to_string(loss));
         // A minute of playback is less than the 90 s after which the loop state is forgotten, so
         // each later loss counts as a repeat.
         rig.clock.advance(seconds(60));
         // For a live stream an end is a loss like a failure, since a channel is not expected to
         // finish.
         rig.engine().report(EngineStatus::ended);
         // The fifth loss is the fourth repeat and ends in the error, so there is no new engine to
         // wait for.
         if (loss == 5) break;
         EXPECT_EQ(rig.player->phase(), PlayerPhase::reconnecting);
         notes.push_back(rig.player->recoveryNote());
         rig.waitForReopen();
         liveEdges.push_back(rig.engine().request()->liveEdge);
       }
       // The first reconnect is an ordinary one. Only a repeat asks for the live edge, to get away
       // from the part that keeps failing.
       EXPECT_EQ(liveEdges, (std::vector<bool>{false, true, true, true}));
       EXPECT_EQ(notes, (std::vector<RecoveryNote>{RecoveryNote::none, RecoveryNote::skipLive, RecoveryNote::skipLive,
                                                   RecoveryNote::skipLive}));
       EXPECT_EQ(rig.player->phase(), PlayerPhase::error);
       EXPECT_TRUE(rig.player->loopDetected());
       EXPECT_EQ(rig.player->errorText(), std::nullopt);  // the view shows its live loop message
       EXPECT_EQ(rig.player->failure(), PlaybackFailure::none);
       ASSERT_TRUE(rig.player->detailText());
       EXPECT_NE(rig.player->detailText()->find("La transmisión se cortó."), std::string::npos);
       rig.expectEveryEngineDisposedOnce();
     }},

    {"a film resumes where it was lost, then skips ahead 10, 30 and 90 s, and gives up at the fourth repeat",
     [](Rig& rig) {
       const Duration length = hours(2);
       rig.start(kFilm, Duration::zero(), playingAt(seconds(1), length));
       rig.clock.advance(seconds(1));
       // Sets the position that the first reconnect has to return to.
       rig.engine().reportState(playingAt(minutes(50), length));
       rig.openLaterEngines();
       std::vector<Duration> starts;
       std::vector<RecoveryNote> notes;
       for (int loss = 1; loss <= 5; ++loss) {
         SCOPED_TRACE("loss " + std::to_string(loss));
         rig.engine().fail("Error decoding video");
         if (loss == 5) break;
         notes.push_back(rig.player->recoveryNote());
         rig.waitForReopen();
         starts.push_back(rig.engine().request()->startAt);
         // Five seconds between losses keeps each one close enough to the last to count as a
         // repeat at the same place.
         rig.playFor(seconds(5), length);
       }
       // The first loss resumes at 50:00. Lost again at 50:05, the film skips 10 s to 50:15; lost
       // at 50:20, it skips 30 s to 50:50; lost at 50:55, it skips 90 s to 52:25.
       EXPECT_EQ(starts, (std::vector<Duration>{minutes(50), minutes(50) + seconds(15), minutes(50) + seconds(50),
                                                minutes(52) + seconds(25)}));
       EXPECT_EQ(notes, (std::vector<RecoveryNote>{RecoveryNote::none, RecoveryNote::skipPart, RecoveryNote::skipPart,
                                                   RecoveryNote::skipPart}));
       EXPECT_EQ(rig.player->phase(), PlayerPhase::error);
       EXPECT_TRUE(rig.player->loopDetected());
       EXPECT_EQ(rig.player->errorText(), std::nullopt);
       rig.expectEveryEngineDisposedOnce();
     }},

    {"a skip never passes the known duration minus 3 s",
     [](Rig& rig) {
       const Duration length = minutes(60);
       rig.start(kFilm, Duration::zero(), playingAt(seconds(1), length));
       rig.clock.advance(seconds(1));
       rig.engine().reportState(playingAt(minutes(59) + seconds(20), length));
       rig.openLaterEngines();
       std::vector<Duration> starts;
       const Duration lostAt[] = {minutes(59) + seconds(25), minutes(59) + seconds(50), minutes(59) + seconds(58)};
       rig.engine().fail("Error decoding video");  // 59:20, not a repeat
       rig.waitForReopen();
       for (Duration at : lostAt) {
         rig.clock.advance(seconds(4));
         // The position is reported right before the failure, because the skip is counted from the
         // last position known.
         rig.engine().reportState(playingAt(at, length));
         rig.engine().fail("Error decoding video");
         rig.waitForReopen();
         starts.push_back(rig.engine().request()->startAt);
       }
       // 59:25 + 10 s; 59:50 + 30 s stops at 59:57; 59:58 is past that, so it stays.
       EXPECT_EQ(starts, (std::vector<Duration>{minutes(59) + seconds(35), minutes(59) + seconds(57),
                                                minutes(59) + seconds(58)}));
     }},

    {"a film that never got going gives up at once with its class; resumed from 10 min it reconnects",
     [](Rig& rig) {
       rig.start(kFilm);
       rig.clock.advance(seconds(1));
       rig.engine().fail("http: HTTP error 404 Not Found");
       // One second in, a film started from the beginning has shown no progress worth resuming, so
       // the failure is final and its class is kept for the message.
       EXPECT_EQ(rig.player->phase(), PlayerPhase::error);
       EXPECT_EQ(rig.player->failure(), PlaybackFailure::provider);
       EXPECT_EQ(rig.player->errorText(), "http: HTTP error 404 Not Found");
       EXPECT_EQ(rig.engines.count(), 1u);

       // A start position counts as progress: the same failure after the same second now leads to
       // a reconnect, which must keep the 10 minutes.
       rig.start(kFilm, minutes(10));
       EXPECT_EQ(rig.engine().request()->startAt, minutes(10));
       rig.clock.advance(seconds(1));
       rig.engine().fail("http: HTTP error 404 Not Found");
       EXPECT_EQ(rig.player->phase(), PlayerPhase::reconnecting);
       rig.clock.advance(seconds(1));
       EXPECT_EQ(rig.engine().request()->startAt, minutes(10));
     }},

    {"an interruption is counted once per stall; 15 s without data is a loss",
     [](Rig& rig) {
       rig.start(kLive);
       rig.clock.advance(seconds(1));
       rig.engine().report(EngineStatus::buffering);
       EXPECT_EQ(rig.player->phase(), PlayerPhase::buffering);
       rig.clock.advance(seconds(14));
       // The engine reports buffering once and stays there for 14 s, which is one interruption
       // however long it lasts.
       EXPECT_EQ(rig.player->recentInterruptions(), 1);
       EXPECT_EQ(rig.player->bufferLevel(), 1);
       // Raising the level hands the new plan to the running engine; one stall does so a single
       // time.
       EXPECT_EQ(rig.engine().appliedPlans().size(), 1u);
       EXPECT_EQ(rig.player->phase(), PlayerPhase::buffering);
       // Completes the 15 s. The stall now counts as a loss although the engine reported no
       // failure itself.
       rig.clock.advance(seconds(1));
       EXPECT_EQ(rig.player->phase(), PlayerPhase::reconnecting);
       ASSERT_TRUE(rig.player->detailText());
       EXPECT_EQ(*rig.player->detailText(), "mpv ok | mpv · La transmisión se quedó sin datos.");
       // The reconnect raised the tuner by 2 (+1 for the raise 14 s earlier).
       EXPECT_EQ(rig.player->bufferLevel(), 4);
       // The stall and the reconnect that followed it are counted separately.
       EXPECT_EQ(rig.player->recentInterruptions(), 2);
       EXPECT_EQ(rig.player->signalBars(), 1);
     }},

    {"after 90 s of good playback the loop state and the retries are forgotten",
     [](Rig& rig) {
       rig.start(kLive);
       rig.openLaterEngines();
       rig.clock.advance(seconds(60));
       rig.engine().report(EngineStatus::ended);
       rig.waitForReopen();
       rig.clock.advance(seconds(60));
       rig.engine().report(EngineStatus::ended);
       rig.waitForReopen();
       // Two losses make one repeat, as the first loss only sets the place to compare with.
       EXPECT_EQ(rig.player->loopCount(), 1);
       EXPECT_TRUE(rig.engine().request()->liveEdge);
       rig.clock.advance(seconds(60));
       EXPECT_EQ(rig.player->retries(), 1);  // a loop keeps the health timer from clearing it
       // Brings the time since the last reopening to 90 s, at which both counters are cleared
       // together.
       rig.clock.advance(seconds(30));
       EXPECT_EQ(rig.player->loopCount(), 0);
       EXPECT_EQ(rig.player->retries(), 0);
       // The next loss is a first one again: no live edge, no note.
       rig.clock.advance(seconds(60));
       rig.engine().report(EngineStatus::ended);
       EXPECT_EQ(rig.player->recoveryNote(), RecoveryNote::none);
       rig.waitForReopen();
       EXPECT_FALSE(rig.engine().request()->liveEdge);
     }},

    {"a new play during an open or a back-off ends the old attempt silently",
     [](Rig& rig) {
       rig.player->play(kFilm);
       rig.clock.runDue();
       // Kept as a reference because engine() gives the next one as soon as the second play opens.
       FakePlaybackEngine& first = rig.engine();
       ASSERT_TRUE(first.openPending());
       rig.player->play(kLive);
       rig.clock.runDue();
       EXPECT_EQ(first.disposeCalls(), 1);
       EXPECT_EQ(rig.player->channel(), kLive);
       EXPECT_EQ(rig.player->phase(), PlayerPhase::opening);
       EXPECT_EQ(rig.player->trace().size(), 0u);  // the cancelled open left no trace
       rig.engine().succeedOpen();
       EXPECT_EQ(rig.player->phase(), PlayerPhase::playing);

       // A loss starts a 1 s back-off; a play in the middle of it wins.
       rig.engine().fail("Connection reset by peer");
       // Half of the 1 s back-off, so the reconnect is still waiting when the new play arrives.
       rig.clock.advance(milliseconds(500));
       const std::size_t before = rig.engines.count();
       rig.player->play(kEpisode);
       // Well past the end of the back-off: a reconnect that had not been cancelled would have
       // created an extra engine by now.
       rig.clock.advance(seconds(5));
       ASSERT_EQ(rig.engines.count(), before + 1);
       EXPECT_EQ(rig.engine().request()->url, kEpisode.url);
       EXPECT_EQ(rig.player->retries(), 0);
       EXPECT_EQ(rig.player->phase(), PlayerPhase::opening);
       rig.expectEveryEngineDisposedOnce();
     }},

    {"dispose while an open is pending disposes that engine exactly once",
     [](Rig& rig) {
       rig.player->play(kLive);
       rig.clock.runDue();
       FakePlaybackEngine& engine = rig.engine();
       ASSERT_TRUE(engine.openPending());
       // The screen is kept awake from the start of the open, not only once something plays.
       ASSERT_EQ(rig.awakeCalls, std::vector<bool>{true});
       const int notified = rig.notifications;
       rig.player->dispose();
       // Gives any timer left behind the chance to fire, which would show as a second disposal, a
       // notification or a new engine.
       rig.clock.advance(seconds(60));
       EXPECT_EQ(engine.disposeCalls(), 1);
       EXPECT_FALSE(engine.openPending());
       EXPECT_EQ(rig.awakeCalls, (std::vector<bool>{true, false}));
       // Listeners hear nothing from dispose, since whoever calls it may already be taking them
       // down.
       EXPECT_EQ(rig.notifications, notified);
       EXPECT_EQ(rig.engines.count(), 1u);
       rig.player->play(kFilm);  // a disposed controller does nothing
       rig.clock.runDue();
       EXPECT_EQ(rig.engines.count(), 1u);
     }},

    {"stop while an open is pending disposes that engine once and goes idle",
     [](Rig& rig) {
       rig.player->play(kLive);
       rig.clock.runDue();
       FakePlaybackEngine& engine = rig.engine();
       rig.player->stop();
       rig.clock.advance(seconds(30));
       EXPECT_EQ(engine.disposeCalls(), 1);
       EXPECT_EQ(rig.player->phase(), PlayerPhase::idle);
       // Unlike dispose, stop leaves a usable controller, but one without an item, so a retry
       // timer has nothing to reopen.
       EXPECT_EQ(rig.player->channel(), std::nullopt);
       EXPECT_EQ(rig.awakeCalls, (std::vector<bool>{true, false}));
     }},

    {"pausing for 60 s is never a stall: no interruption, no reconnect, the screen may sleep",
     [](Rig& rig) {
       rig.start(kLive);
       rig.engine().pauseReportsBuffering = true;  // libmpv reports a pause as idle
       rig.clock.advance(seconds(5));
       rig.player->togglePause();
       EXPECT_EQ(rig.engine().pauseCalls(), 1);
       // Four times the 15 s stall limit, while the engine reports buffering the whole time.
       rig.clock.advance(seconds(60));
       EXPECT_EQ(rig.player->phase(), PlayerPhase::playing);
       EXPECT_EQ(rig.player->retries(), 0);
       EXPECT_EQ(rig.player->recentInterruptions(), 0);
       EXPECT_EQ(rig.engines.count(), 1u);
       EXPECT_EQ(rig.awakeCalls, (std::vector<bool>{true, false}));
       rig.player->togglePause();
       EXPECT_EQ(rig.player->phase(), PlayerPhase::playing);
       EXPECT_EQ(rig.awakeCalls, (std::vector<bool>{true, false, true}));
       // A real stall after the pause still counts.
       rig.engine().report(EngineStatus::buffering);
       rig.clock.advance(seconds(16));
       EXPECT_EQ(rig.player->phase(), PlayerPhase::reconnecting);
     }},

    {"a pause that starts while buffering stops the stall clock, resuming starts it afresh",
     [](Rig& rig) {
       rig.start(kLive);
       rig.clock.advance(seconds(1));
       rig.engine().report(EngineStatus::buffering);
       rig.clock.advance(seconds(10));
       rig.player->togglePause();
       EXPECT_EQ(rig.player->phase(), PlayerPhase::playing);
       rig.clock.advance(seconds(60));
       rig.player->togglePause();
       // The engine's status did not change during the pause, so resuming goes straight back to
       // buffering.
       EXPECT_EQ(rig.player->phase(), PlayerPhase::buffering);
       rig.clock.advance(seconds(10));
       // Together with the 10 s before the pause this would be 20 s, over the limit of 15. Still
       // buffering means that only the time since the resume counts.
       EXPECT_EQ(rig.player->phase(), PlayerPhase::buffering);
       EXPECT_EQ(rig.player->recentInterruptions(), 1);  // the new stall; the old one is a minute gone
       // Now 16 s since the resume, past the limit.
       rig.clock.advance(seconds(6));
       EXPECT_EQ(rig.player->phase(), PlayerPhase::reconnecting);
     }},

    {"buffer settings raised by a stall return to the start values when the tuner steps back",
     [](Rig& rig) {
       const Duration length = hours(2);
       rig.start(kFilm, Duration::zero(), playingAt(seconds(1), length));
       rig.clock.advance(seconds(1));
       rig.engine().report(EngineStatus::buffering);
       // A stall of 4 s is enough to raise the buffer level, but short of the 15 s that would
       // replace the engine.
       rig.clock.advance(seconds(4));
       EXPECT_EQ(rig.engine().bufferSettings().maxBytes, 48 * kMebibyte);
       EXPECT_EQ(rig.engine().bufferSettings().readAhead, seconds(30));
       rig.engine().report(EngineStatus::playing);
       // A long stretch without stalls is what lets the tuner step down again.
       rig.playFor(seconds(200), length);
       EXPECT_EQ(rig.player->bufferLevel(), 0);
       // The engine must have its own initial values back, not merely smaller ones, and the
       // reported plan is that of level 0.
       EXPECT_EQ(rig.engine().bufferSettings(), FakePlaybackEngine::startBufferValues());
       EXPECT_EQ(rig.player->bufferPlan(), BufferTuner::planFor(false, 0));
     }},
};

TEST(PlayerControllerScenarios, InVirtualTime) {
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    // A new rig for each scenario resets the clock, store, engines and log. A fatal assertion
    // inside a scenario ends only that one, and the next still runs.
    Rig rig;
    scenario.run(rig);
  }
}

// ---------------------------------------------------------------------------
// Operations

class PlayerControllerTest : public ::testing::Test {
 protected:
  Rig rig;
  // Refers to the player owned by rig, which is declared above and therefore already constructed.
  // It would dangle if a test replaced rig.player.
  PlayerController& player = *rig.player;
};

TEST_F(PlayerControllerTest, StartPositionsAndTheRequest) {
  struct Row {
    PlayItem item;
    Duration startAt;
    Duration requested;
  };
  const PlayItem progressiveLive = PlayItem::fromUrl("Radio", "http://r.tv/stream.mp3");
  // A start position of up to 3 s is dropped and the film begins at zero; one millisecond more is
  // kept. A live channel ignores the position.
  const Row rows[] = {
      {kFilm, seconds(3), Duration::zero()},
      {kFilm, seconds(3) + milliseconds(1), seconds(3) + milliseconds(1)},
      {kEpisode, minutes(12), minutes(12)},
      {kLive, minutes(12), Duration::zero()},
      // A progressive file is never live, whatever the catalog says.
      {progressiveLive, minutes(1), minutes(1)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.item.url);
    // The rows share one player, so each play also replaces the open left pending by the row
    // before.
    player.play(row.item, row.startAt);
    rig.clock.runDue();
    const StreamRequest& request = *rig.engine().request();
    EXPECT_EQ(request.startAt, row.requested);
    EXPECT_EQ(request.url, row.item.url);
    EXPECT_EQ(request.headers, row.item.headers);
    // The live edge is requested only by repeated losses, not by a first start.
    EXPECT_FALSE(request.liveEdge);
    EXPECT_EQ(request.bufferPlan, BufferTuner::planFor(player.isLive(), 0));
  }
  EXPECT_FALSE(player.isLive());
}

TEST_F(PlayerControllerTest, FirstAttemptFailureKeepsTheRedactedReasonOnly) {
  rig.failLaterEngines("Failed to open http://live.example.tv/live/user/secret/1.ts (404)");
  player.play(kLive);
  // Long enough for a back-off to end, so that a retry would show as a second engine.
  rig.clock.advance(seconds(30));
  EXPECT_EQ(player.phase(), PlayerPhase::error);
  // Only the address is replaced. The status in brackets stands outside it and is kept for the
  // reader.
  EXPECT_EQ(player.errorText(), "Failed to open [enlace: live.example.tv] (404)");
  EXPECT_EQ(player.failure(), PlaybackFailure::none);  // live items are never classified here
  EXPECT_EQ(player.detailText(), std::nullopt);
  EXPECT_EQ(rig.engines.count(), 1u);  // a first attempt is never retried by itself
  ASSERT_EQ(player.trace().size(), 1u);
  EXPECT_EQ(player.trace().front(), "mpv falló: Failed to open [enlace: live.example.tv] (404)");
  // The item is still known for a retry, but in the error phase it does not count as active.
  EXPECT_FALSE(player.isActiveOn(kLive.url));

  // Without a behaviour the next opens stay pending and can be failed by hand, each in its own
  // way.
  rig.openBehaviour = nullptr;
  player.play(kFilm);
  rig.clock.runDue();
  rig.engine().failOpenWithOtherError("socket exploded");
  rig.clock.runDue();
  // An error of an unexpected type gives the general message; its own text is not shown, and it
  // gets no class.
  EXPECT_EQ(player.errorText(), "No se pudo reproducir el canal.");
  EXPECT_EQ(player.failure(), PlaybackFailure::none);

  player.play(kFilm);
  rig.clock.runDue();
  rig.engine().failOpen("Failed to recognize file format.");
  rig.clock.runDue();
  EXPECT_EQ(player.failure(), PlaybackFailure::format);

  player.retry();
  rig.clock.runDue();
  EXPECT_EQ(player.phase(), PlayerPhase::opening);
  EXPECT_TRUE(player.isActiveOn(kFilm.url));
  EXPECT_FALSE(player.isActiveOn(kLive.url));
}

TEST_F(PlayerControllerTest, TracksCycleAndRememberTheChoice) {
  rig.start(kFilm);
  MediaTracks tracks;
  tracks.audio = {{"1", "Español", "es"}, {"2", "English", "en"}, {"3", "Français", "fr"}};
  tracks.subtitles = {{"10", "Español", "es"}, {"11", "English", "en"}};
  tracks.audioId = "3";
  tracks.subtitleId = "11";
  rig.engine().reportTracks(tracks);
  EXPECT_EQ(player.tracks(), tracks);

  // From the last audio track the cycle wraps to the first, as sound has no off position.
  // Subtitles go through off before they start again.
  EXPECT_EQ(player.cycleAudio(), "Español");
  EXPECT_EQ(player.tracks().audioId, "1");
  // The language is stored and not the track id, because ids such as "1" mean something else in
  // another film.
  EXPECT_EQ(rig.store.getString("player_audio_language"), "es");
  EXPECT_EQ(player.cycleSubtitles(), std::nullopt);  // past the last: off
  EXPECT_EQ(player.tracks().subtitleId, std::nullopt);
  EXPECT_EQ(rig.store.getString("player_subtitle_language"), "off");
  EXPECT_EQ(player.cycleSubtitles(), "Español");
  EXPECT_EQ(rig.store.getString("player_subtitle_language"), "es");

  // A choice the engine rejects changes no preference.
  rig.engine().failTrackSelection = true;
  player.selectAudio("2");
  // The preference is written only after the engine has accepted the track, so it still holds the
  // earlier choice.
  EXPECT_EQ(rig.store.getString("player_audio_language"), "es");

  MediaTracks single;
  single.audio = {{"1", "Español", "es"}};
  rig.engine().reportTracks(single);
  // With a single audio track and no subtitles there is nothing to cycle through, and the result
  // is empty.
  EXPECT_EQ(player.cycleAudio(), std::nullopt);
  EXPECT_EQ(player.cycleSubtitles(), std::nullopt);
}

TEST_F(PlayerControllerTest, StoredLanguagesApplyOncePerAttempt) {
  rig.store.setString("player_audio_language", "en");
  rig.store.setString("player_subtitle_language", "off");
  rig.start(kFilm);
  MediaTracks tracks;
  // The stored "en" must find "en-GB": the region is ignored in the comparison.
  tracks.audio = {{"1", "Español", "es"}, {"2", "English", "en-GB"}};
  tracks.subtitles = {{"10", "Español", "es"}};
  tracks.audioId = "1";
  tracks.subtitleId = "10";
  rig.engine().reportTracks(tracks);
  EXPECT_EQ(rig.engine().audioSelections(), std::vector<std::string>{"2"});
  // An empty selection is an explicit request to turn subtitles off, which differs from making no
  // request.
  EXPECT_EQ(rig.engine().subtitleSelections(), std::vector<std::optional<std::string>>{std::nullopt});
  EXPECT_EQ(player.tracks().audioId, "2");
  EXPECT_EQ(player.tracks().subtitleId, std::nullopt);

  // A manual choice during the attempt is not overridden by later track sets.
  rig.engine().failTrackSelection = false;
  player.selectSubtitle(std::string("10"));
  // Starts from the engine's present tracks, so the manual choice is still selected in the new
  // set.
  MediaTracks later = rig.engine().tracks().value();
  later.subtitles.push_back({"12", "English", "en"});
  rig.engine().reportTracks(later);
  EXPECT_EQ(player.tracks().subtitleId, "10");
  // One automatic and one manual selection. A third would mean that the stored language had been
  // applied again.
  EXPECT_EQ(rig.engine().subtitleSelections().size(), 2u);

  // The next attempt applies the stored choices again.
  rig.store.setString("player_subtitle_language", "off");
  player.replay();
  rig.clock.runDue();
  rig.engine().succeedOpen();
  rig.engine().reportTracks(tracks);
  // These lists belong to the new engine, so a single entry shows that the choices were applied
  // once in this attempt.
  EXPECT_EQ(rig.engine().audioSelections(), std::vector<std::string>{"2"});
  EXPECT_EQ(rig.engine().subtitleSelections().size(), 1u);
}

TEST_F(PlayerControllerTest, SeeksOfFilmsAreClampedAndTracked) {
  const Duration length = minutes(100);
  rig.start(kFilm, Duration::zero(), playingAt(seconds(1), length));
  // Twice the length of the film: the engine must be given the end and not the value asked for.
  player.seekTo(minutes(200));
  EXPECT_EQ(rig.engine().seeks().back(), length);
  player.seekTo(-seconds(5));
  EXPECT_EQ(rig.engine().seeks().back(), Duration::zero());
  player.seekTo(minutes(10));
  EXPECT_TRUE(player.seeking());
  EXPECT_EQ(player.seekTarget(), minutes(10));
  // Just short of the target, so the seek is still under way. It ends with the report 400 ms past
  // the target.
  rig.engine().reportState(playingAt(minutes(10) - milliseconds(200), length));
  EXPECT_TRUE(player.seeking());
  rig.engine().reportState(playingAt(minutes(10) + milliseconds(400), length));
  EXPECT_FALSE(player.seeking());

  // A paused engine will not get there: the seek ends after 800 ms.
  player.togglePause();
  player.seekBy(seconds(30));
  // The step starts from the position last reported, 10:00.4, and not from the finished seek's
  // target of 10:00.
  EXPECT_EQ(rig.engine().seeks().back(), minutes(10) + milliseconds(400) + seconds(30));
  rig.clock.advance(milliseconds(799));
  EXPECT_TRUE(player.seeking());
  rig.clock.advance(milliseconds(1));
  EXPECT_FALSE(player.seeking());

  rig.engine().failSeek = true;
  player.seekTo(minutes(1));
  // A rejected seek ends at once; otherwise the display would wait at a target that is not going
  // to be reached.
  EXPECT_FALSE(player.seeking());

  player.play(kLive);
  rig.clock.runDue();
  rig.engine().succeedOpen();
  player.seekTo(minutes(1));
  // A live channel has no positions to go to, so the request does not even reach the engine.
  EXPECT_TRUE(rig.engine().seeks().empty());
  EXPECT_FALSE(player.seeking());
}

TEST_F(PlayerControllerTest, SeekingByStepsFromWhereTheFilmIs) {
  const Duration length = minutes(100);
  struct Row {
    const char* name;
    // Brings the player to the moment of the steps.
    std::function<void(Rig&)> setUp;
    std::vector<Duration> steps;
    std::vector<Duration> seeks;
  };
  // Steps count from where the film is heading, not from the last report. In the third row 5:00
  // leads to 5:10, then 5:20, and 30 s back gives 4:50. Counting each step from the reported 5:00
  // would lose the earlier presses.
  const Row rows[] = {
      {"while a film resumed at 30 min opens",
       [](Rig& rig) {
         rig.player->play(kFilm, minutes(30));
         rig.clock.runDue();
         ASSERT_TRUE(rig.engine().openPending());
       },
       {seconds(10)},
       {minutes(30) + seconds(10)}},
      {"while the engine of a reconnect at 20 min opens",
       [length](Rig& rig) {
         rig.start(kFilm, Duration::zero(), playingAt(seconds(1), length));
         rig.engine().reportState(playingAt(minutes(20), length));
         rig.engine().fail("Connection reset by peer");
         rig.clock.advance(seconds(1));
         ASSERT_EQ(rig.player->phase(), PlayerPhase::reconnecting);
         ASSERT_TRUE(rig.engine().openPending());
       },
       {-seconds(10)},
       {minutes(20) - seconds(10)}},
      {"pressed again before the engine reports the first step",
       [length](Rig& rig) { rig.start(kFilm, Duration::zero(), playingAt(minutes(5), length)); },
       {seconds(10), seconds(10), -seconds(30)},
       {minutes(5) + seconds(10), minutes(5) + seconds(20), minutes(4) + seconds(50)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The log sinks nest: this rig saves the one of the fixture's rig and puts it back when the
    // row ends.
    Rig fresh;
    row.setUp(fresh);
    for (const Duration step : row.steps) fresh.player->seekBy(step);
    EXPECT_EQ(fresh.engine().seeks(), row.seeks);
  }
}

TEST_F(PlayerControllerTest, ResumedFilmTracksItsStartUntilItPlaysOn) {
  const Duration length = minutes(100);
  player.play(kFilm, minutes(30));
  rig.clock.runDue();
  rig.engine().succeedOpen(playingAt(minutes(30), length));
  // Reaching the start position exactly does not end the seek; playback has to move beyond it, as
  // the report at 30:00.5 does.
  EXPECT_TRUE(player.seeking());
  EXPECT_EQ(player.seekTarget(), minutes(30));
  rig.engine().reportState(playingAt(minutes(30) + milliseconds(500), length));
  EXPECT_FALSE(player.seeking());

  // An engine that starts somewhere else: the seek ends once it plays on.
  player.play(kFilm, minutes(30));
  rig.clock.runDue();
  rig.engine().succeedOpen(playingAt(seconds(0), length));
  EXPECT_TRUE(player.seeking());
  rig.engine().reportState(playingAt(seconds(1), length));
  EXPECT_TRUE(player.seeking());
  rig.engine().reportState(playingAt(seconds(2), length));
  // Two reports of progress from the wrong place are not enough. The third ends the seek, so the
  // display does not stay at 30 minutes for the whole film.
  EXPECT_TRUE(player.seeking());
  rig.engine().reportState(playingAt(seconds(3), length));
  EXPECT_FALSE(player.seeking());
}

TEST_F(PlayerControllerTest, VolumeFitAndUpNext) {
  rig.start(kEpisode);
  player.setVolume(1.7);
  // Values above the range are cut to 1.0.
  EXPECT_EQ(player.volume(), 1.0);
  player.setVolume(0.4);
  player.toggleMute();
  EXPECT_TRUE(player.muted());
  EXPECT_EQ(rig.engine().volume(), 0.0);
  player.setVolume(0.3);
  // Setting a volume also ends the mute, so that moving the slider is heard at once.
  EXPECT_FALSE(player.muted());
  EXPECT_EQ(rig.engine().volume(), 0.3);

  player.setVideoFit(VideoFit::zoom);
  EXPECT_EQ(rig.engine().fitSet(), VideoFit::zoom);
  EXPECT_EQ(rig.store.getString("player_fit"), "zoom");
  // A second controller on the same preferences reads the stored fit when it is constructed.
  PlayerController other(rig.clock, rig.engines.function(), {}, &rig.preferences);
  EXPECT_EQ(other.fit(), VideoFit::zoom);

  EXPECT_FALSE(player.upNextHidden());
  player.hideUpNext();
  player.cancelAutoNext();
  EXPECT_TRUE(player.upNextHidden());
  EXPECT_TRUE(player.autoNextCancelled());
  // A replay counts as a new start, so choices made about the next episode do not carry over.
  player.replay();
  EXPECT_FALSE(player.upNextHidden());
  EXPECT_FALSE(player.autoNextCancelled());
}

TEST_F(PlayerControllerTest, CreditsAndTheEndOfAFilm) {
  struct Row {
    PlayItem item;
    Duration duration;
    Duration position;
    bool inCredits;
  };
  // For films the credits are the last 4 %, but at least 90 s: 4 % of 10 min is only 24 s, so they
  // begin at 8:30. A film of 4:59 has none, even one second before its end. Live channels have
  // none either.
  const Row rows[] = {
      {kFilm, minutes(100), minutes(96) + seconds(1), true},  // 4 % of 100 min is 4 min
      {kFilm, minutes(100), minutes(95) + seconds(59), false},
      {kFilm, minutes(10), minutes(8) + seconds(31), true},  // at least 90 s
      {kFilm, minutes(4) + seconds(59), minutes(4) + seconds(58), false},
      {kEpisode, minutes(40), minutes(39) + seconds(1), true},  // episodes: 60 s
      {kEpisode, minutes(40), minutes(38) + seconds(59), false},
      {kLive, minutes(100), minutes(99), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.item.url + " at " + std::to_string(row.position.count()));
    rig.start(row.item, Duration::zero(), playingAt(row.position, row.duration));
    EXPECT_EQ(player.inCredits(), row.inCredits);
  }

  rig.start(kFilm, Duration::zero(), playingAt(seconds(1), minutes(100)));
  rig.engine().report(EngineStatus::ended);
  EXPECT_TRUE(player.ended());
  // For a film the end is not a loss: the phase stays playing and no reconnect begins.
  EXPECT_EQ(player.phase(), PlayerPhase::playing);
  player.retry();  // an ended film starts over
  rig.clock.runDue();
  EXPECT_EQ(rig.engine().request()->startAt, Duration::zero());
  EXPECT_FALSE(player.ended());
}

TEST_F(PlayerControllerTest, StopClearsEverythingAndWatchedTimeCountsPlayingOnly) {
  rig.start(kLive);
  rig.clock.advance(seconds(10));
  rig.engine().report(EngineStatus::buffering);
  rig.clock.advance(seconds(4));
  rig.engine().report(EngineStatus::playing);
  player.togglePause();
  rig.clock.advance(seconds(30));
  // The 10 s of playback and the 4 s of stall give 14 s.
  EXPECT_EQ(player.watched(), seconds(14));  // a stall with playing set counts; a pause does not
  player.stop();
  EXPECT_EQ(player.phase(), PlayerPhase::idle);
  EXPECT_EQ(player.watched(), Duration::zero());
  EXPECT_EQ(player.playback(), PlaybackState{});
  EXPECT_EQ(player.tracks(), MediaTracks{});
  EXPECT_EQ(player.recentInterruptions(), 0);
  EXPECT_EQ(player.bufferLevel(), 0);
  EXPECT_EQ(player.bufferPlan(), BufferPlan{});
  EXPECT_EQ(player.signalBars(), 5);
  // Disposal may be left to the scheduler, so the due work runs before the calls are counted.
  rig.clock.runDue();
  EXPECT_EQ(rig.engine().disposeCalls(), 1);

  // Filled beforehand, so an empty result proves that the callback was called with no lines.
  std::vector<DiagnosticLine> lines{{"x", "y", false}};
  player.diagnostics([&](std::vector<DiagnosticLine> got) { lines = std::move(got); });
  EXPECT_TRUE(lines.empty());
  rig.start(kLive);
  player.diagnostics([&](std::vector<DiagnosticLine> got) { lines = std::move(got); });
  EXPECT_EQ(lines.size(), 2u);
}

TEST_F(PlayerControllerTest, LiveLossesOnLibmpvForgetTheHost) {
  rig.store.setString("player_mpv_hosts_v2", "live.example.tv,other.tv");
  // Entries without a name are named by their URL: the log line hides it.
  PlayItem unnamed = kLive;
  unnamed.name = unnamed.url;
  rig.start(unnamed);
  rig.engine().fail("boom at http://live.example.tv/live/user/secret/1.ts");
  ASSERT_EQ(rig.log.size(), 1u);
  EXPECT_EQ(rig.log.front(), "[Tavero] Se perdió [enlace: live.example.tv] con mpv: boom at [enlace: live.example.tv]");
  // Only the host of the lost stream leaves the comma-separated list; the other entry stays.
  EXPECT_EQ(rig.store.getString("player_mpv_hosts_v2"), "other.tv");
  // The engine that lost the host only moves last: with one candidate it is
  // still the one that plays.
  rig.clock.advance(seconds(1));
  EXPECT_EQ(rig.engine().kind(), EngineKind::mpv);
  EXPECT_EQ(rig.engines.count(), 2u);
}

}  // namespace
}  // namespace tavero

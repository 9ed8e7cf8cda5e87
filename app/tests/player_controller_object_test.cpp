/*
 * Tests the Qt side of the player: the scheduler that runs tasks on the event loop, the object
 * that offers the player's state to the views as properties and signals, and the lock that keeps
 * the screen awake over D-Bus. The PlayerObjectTest fixture puts a hand-driven clock and fake
 * engines under the object, so a test runs the due tasks after play() and then tells the engine
 * what to report. The last player test uses the real event loop instead and measures the reconnect
 * delay. The wake lock tests make real calls on the session bus, one to a service set up here and
 * one to a name that nobody owns.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "glue/qt_scheduler.h"
#include "mirrored_enum.h"
#include "player/default_player.h"
#include "player/player_controller_object.h"
#include "player/screen_wake_lock.h"
#include "support/fake_playback_engine.h"
#include "support/manual_scheduler.h"
#include "support/qt_wait.h"

namespace tavero {
namespace {

using test::waitFor;

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::FakePlaybackEngine;

class QtTest : public ::testing::Test {
 protected:
  // Processes events until done() holds or the time runs out.
};

// ---------------------------------------------------------------------------
// QtScheduler

using QtSchedulerTest = QtTest;

TEST_F(QtSchedulerTest, RunsByDueTimeNeverInsideScheduleAndDropsCancelled) {
  QtScheduler scheduler;
  std::vector<std::string> ran;
  const SteadyTime start = scheduler.now();
  SteadyTime lateRanAt{};
  // Scheduled first but due last, so its place at the end shows that due time decides the order
  // and not the order of the calls.
  scheduler.schedule(milliseconds(60), [&] {
    ran.push_back("late");
    lateRanAt = scheduler.now();
  });
  // Tasks due at the same time keep the order in which they were scheduled. "nested" is added only
  // while "first" runs, so it comes after "second", which was already waiting.
  scheduler.schedule(milliseconds(0), [&] {
    ran.push_back("first");
    // Scheduled from a task: runs after what is already due.
    scheduler.schedule(milliseconds(0), [&] { ran.push_back("nested"); });
  });
  scheduler.schedule(milliseconds(0), [&] { ran.push_back("second"); });
  const TimerId cancelled = scheduler.schedule(milliseconds(10), [&] { ran.push_back("cancelled"); });
  scheduler.cancel(cancelled);
  // Cancelling an id twice, or the id 0, must do nothing and leave the other tasks alone.
  scheduler.cancel(cancelled);
  scheduler.cancel(0);
  // No event has been processed yet, so even a delay of 0 must not have run its task inside
  // schedule().
  EXPECT_TRUE(ran.empty());
  // The cancelled task was due at 10 ms, well before "late" at 60 ms, so once four entries are
  // there it would have shown up among them.
  ASSERT_TRUE(waitFor([&] { return ran.size() == 4; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "nested", "late"}));
  EXPECT_GE(lateRanAt - start, milliseconds(60));
  EXPECT_EQ(scheduler.pending(), 0u);
}

TEST_F(QtSchedulerTest, PendingTasksAreDroppedWithTheScheduler) {
  auto owned = std::make_shared<int>(7);
  // Watches the task's captured data without keeping it alive.
  std::weak_ptr<int> weak = owned;
  bool ran = false;
  {
    QtScheduler scheduler;
    // The pointer is moved into the task, which makes the task its sole owner: the weak pointer
    // expires only when the scheduler has destroyed the task itself.
    scheduler.schedule(milliseconds(0), [&ran, owned = std::move(owned)] { ran = *owned == 7; });
  }
  EXPECT_TRUE(weak.expired());
  // A few rounds of events, in which a timer left behind would get its chance to fire.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

// ---------------------------------------------------------------------------
// PlayerControllerObject

// Counts the signals of a player object while it exists.
struct SignalCounts {
  QObject context;  // the connections end with the counter
  std::map<std::string, int> counts;
  // Keeps the values in order instead of a count, since the switch between awake and not awake
  // matters. take() does not clear it.
  std::vector<bool> awake;

  explicit SignalCounts(PlayerControllerObject& player) {
    // Builds one slot for each group. It stores the bare pointer to the name, which is fine for
    // literals, and `this`, so the counter has to stay where it was built; its QObject member
    // already forbids copying.
    const auto count = [this](const char* name) { return [this, name] { ++counts[name]; }; };
    QObject::connect(&player, &PlayerControllerObject::phaseChanged, &context, count("phase"));
    QObject::connect(&player, &PlayerControllerObject::channelChanged, &context, count("channel"));
    QObject::connect(&player, &PlayerControllerObject::liveChanged, &context, count("live"));
    QObject::connect(&player, &PlayerControllerObject::engineChanged, &context, count("engine"));
    QObject::connect(&player, &PlayerControllerObject::errorChanged, &context, count("error"));
    QObject::connect(&player, &PlayerControllerObject::recoveryChanged, &context, count("recovery"));
    QObject::connect(&player, &PlayerControllerObject::volumeChanged, &context, count("volume"));
    QObject::connect(&player, &PlayerControllerObject::fitChanged, &context, count("fit"));
    QObject::connect(&player, &PlayerControllerObject::endedChanged, &context, count("ended"));
    QObject::connect(&player, &PlayerControllerObject::seekingChanged, &context, count("seeking"));
    QObject::connect(&player, &PlayerControllerObject::playbackChanged, &context, count("playback"));
    QObject::connect(&player, &PlayerControllerObject::tracksChanged, &context, count("tracks"));
    QObject::connect(&player, &PlayerControllerObject::bufferChanged, &context, count("buffer"));
    QObject::connect(&player, &PlayerControllerObject::upNextChanged, &context, count("upNext"));
    QObject::connect(&player, &PlayerControllerObject::autoplayNextChanged, &context, count("autoplay"));
    QObject::connect(&player, &PlayerControllerObject::awakeChanged, &context,
                     [this](bool on) { awake.push_back(on); });
  }
  // Hands over the counts and starts again from none. In the returned map, counts["x"] gives 0 for
  // a group that did not fire, but also inserts it, so size() has to be read first.
  std::map<std::string, int> take() { return std::exchange(counts, {}); }
};

class PlayerObjectTest : public QtTest {
 protected:
  // The player gets pointers to the clock and the preferences, so they are declared before it and
  // destroyed after it.
  test::ManualScheduler clock;
  test::FakeEngineFactory engines;
  MemoryStore store;
  PlayerPreferences preferences{&store};
  std::unique_ptr<PlayerControllerObject> player;

  void SetUp() override {
    PlayerSetup setup;
    setup.engineFactory = engines.function();
    setup.scheduler = &clock;
    setup.preferences = &preferences;
    player = std::make_unique<PlayerControllerObject>(std::move(setup));
  }
};

TEST_F(PlayerObjectTest, EachChangeNotifiesOnlyItsOwnGroup) {
  // Connected before play(), so the counts cover the opening from its first signal.
  SignalCounts signals(*player);
  player->play(QStringLiteral("Canal 1"), QStringLiteral("http://live.example.tv/live/u/p/1.ts"),
               {{QStringLiteral("User-Agent"), QStringLiteral("VLC")}});
  // Runs what play() has put on the hand-driven clock; after this the engine holds its request.
  clock.runDue();
  EXPECT_EQ(player->phase(), PlayerControllerObject::Phase::Opening);
  EXPECT_EQ(player->channelName(), QStringLiteral("Canal 1"));
  EXPECT_TRUE(player->isLive());
  EXPECT_EQ(player->engineKind(), QStringLiteral("mpv"));
  EXPECT_EQ(engines.last().request()->headers, (std::map<std::string, std::string>{{"User-Agent", "VLC"}}));
  auto counts = signals.take();
  EXPECT_EQ(counts["phase"], 1);
  EXPECT_EQ(counts["channel"], 1);
  EXPECT_EQ(counts["live"], 0);  // without an item, a state without duration was live already
  EXPECT_EQ(counts["engine"], 1);
  EXPECT_EQ(counts["playback"], 0);
  EXPECT_EQ(signals.awake, std::vector<bool>{true});

  // The fake engine opens only when told to, so the Opening state above could be inspected at
  // leisure.
  engines.last().succeedOpen();
  EXPECT_EQ(player->phase(), PlayerControllerObject::Phase::Playing);
  EXPECT_TRUE(player->playing());
  // Discards the signals of the opening, so that the next counts hold the position updates alone.
  signals.take();

  // Four position updates: only the playback group hears about them.
  for (int i = 1; i <= 4; ++i) engines.last().reportPosition(milliseconds(250 * i));
  counts = signals.take();
  // Exactly one group in the map: position updates arrive often, and views bound to other groups
  // must not be woken by them.
  EXPECT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts["playback"], 4);
  EXPECT_EQ(player->positionMs(), 1000);

  MediaTracks tracks;
  tracks.audio = {{"1", "Español", "es"}, {"2", "English", "en"}};
  tracks.audioId = "1";
  engines.last().reportTracks(tracks);
  counts = signals.take();
  EXPECT_EQ(counts["tracks"], 1);
  ASSERT_EQ(player->audioTracks().size(), 2);
  EXPECT_EQ(player->audioTracks()[1].toMap()[QStringLiteral("label")], QStringLiteral("English"));
  // Track 1 was selected, so cycling moves on to track 2 and returns its label for the view to
  // show.
  EXPECT_EQ(player->cycleAudio(), QStringLiteral("English"));
  EXPECT_EQ(player->audioId(), QStringLiteral("2"));

  player->setVideoFit(PlayerControllerObject::Fit::Zoom);
  player->setVolume(0.5);
  player->toggleMute();
  counts = signals.take();
  EXPECT_EQ(counts["fit"], 1);
  // Volume and mute share one signal, so the two calls above count as 2.
  EXPECT_EQ(counts["volume"], 2);
  EXPECT_EQ(counts["phase"], 0);
  EXPECT_EQ(store.getString("player_fit"), "zoom");

  player->setAutoplayNext(false);
  EXPECT_FALSE(player->autoplayNext());
  EXPECT_EQ(signals.take()["autoplay"], 1);

  player->togglePause();
  // Pausing lets the screen sleep again. The list still starts with the true from the opening
  // because take() leaves it alone.
  EXPECT_EQ(signals.awake, (std::vector<bool>{true, false}));
  // A paused channel still counts as the active one.
  EXPECT_TRUE(player->isActiveOn(QStringLiteral("http://live.example.tv/live/u/p/1.ts")));
}

TEST_F(PlayerObjectTest, RecoveryAndLoopMessagesAreNamedByKey) {
  player->play(QStringLiteral("Canal 1"), QStringLiteral("http://live.example.tv/live/u/p/1.ts"));
  clock.runDue();
  // Set after the first open, so it serves the reconnects: each attempt succeeds 100 ms later,
  // unless it has been given up in the meantime, which openPending() tells.
  engines.onOpen = [this](FakePlaybackEngine& engine) {
    clock.schedule(milliseconds(100), [&engine] {
      if (engine.openPending()) engine.succeedOpen();
    });
  };
  engines.last().succeedOpen();
  SignalCounts signals(*player);
  // Each turn plays for 60 s, loses the stream and leaves 10 s to recover. The losses are thus 70
  // s apart and the fifth comes 280 s after the first, which is when the player stops retrying and
  // reports a loop.
  for (int loss = 1; loss <= 5; ++loss) {
    clock.advance(seconds(60));
    // A live stream has no end of its own, so "ended" counts as a loss here.
    engines.last().report(EngineStatus::ended);
    if (loss == 2) {
      EXPECT_EQ(player->recoveryNoteKey(), QStringLiteral("playerRecoverySkipLive"));
    }
    clock.advance(seconds(10));
  }
  EXPECT_EQ(player->phase(), PlayerControllerObject::Phase::Error);
  EXPECT_TRUE(player->loopDetected());
  // The message is given as a key for the view to translate, so errorText() stays empty.
  EXPECT_EQ(player->errorKey(), QStringLiteral("playerLoopLive"));
  EXPECT_TRUE(player->errorText().isEmpty());
  EXPECT_FALSE(player->detailText().isEmpty());
  EXPECT_GE(signals.counts["recovery"], 4);
  EXPECT_GE(signals.counts["error"], 1);
  EXPECT_EQ(player->signalBars(), 1);

  // The last argument is the start position in milliseconds: 120'000 reaches the engine as 120 s.
  // Starting something new also clears the loop error.
  player->play(QStringLiteral("Película"), QStringLiteral("http://vod.example.tv/movie/u/p/9.mkv"), {}, 120'000);
  clock.runDue();
  EXPECT_FALSE(player->isLive());
  EXPECT_EQ(engines.last().request()->startAt, seconds(120));
  EXPECT_TRUE(player->errorKey().isEmpty());
}

TEST_F(PlayerObjectTest, DiagnosticsArriveAsRows) {
  // Starts with a stale row, so an empty list afterwards proves that the signal came, and came
  // with nothing, since no engine exists yet.
  QVariantList rows{QStringLiteral("stale")};
  QObject::connect(player.get(), &PlayerControllerObject::diagnosticsReady,
                   [&](const QVariantList& lines) { rows = lines; });
  player->requestDiagnostics();
  EXPECT_TRUE(rows.isEmpty());
  player->play(QStringLiteral("Canal"), QStringLiteral("http://a.tv/1.ts"));
  clock.runDue();
  engines.last().succeedOpen();
  player->requestDiagnostics();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[1].toMap()[QStringLiteral("counter")], true);
}

// The player's enums as the views see them, value by value against the
// core's names, and the fit back into the core.
TEST(PlayerEnumsTest, TheViewsEnumsMirrorTheCoresValueByValue) {
  using Object = PlayerControllerObject;
  // Listed by hand: a phase or failure added to the core is compared only once it is entered here.
  const PlayerPhase phases[] = {PlayerPhase::idle,      PlayerPhase::opening,      PlayerPhase::playing,
                                PlayerPhase::buffering, PlayerPhase::reconnecting, PlayerPhase::error};
  const PlaybackFailure failures[] = {PlaybackFailure::none, PlaybackFailure::format, PlaybackFailure::slow,
                                      PlaybackFailure::provider};
  {
    SCOPED_TRACE("phase");
    test::expectMirroredByName<PlayerPhase, Object::Phase>(phases, playerPhaseName,
                                                           [](PlayerPhase v) { return toQml(v); });
  }
  {
    SCOPED_TRACE("failure");
    test::expectMirroredByName<PlaybackFailure, Object::Failure>(failures, playbackFailureName,
                                                                 [](PlaybackFailure v) { return toQml(v); });
  }
  {
    SCOPED_TRACE("fit");
    test::expectMirroredByName<VideoFit, Object::Fit>(kAllVideoFits, videoFitName, [](VideoFit v) { return toQml(v); });
    // Checks the way back as well, with original as the fit expected for a number outside the
    // enum.
    test::expectRoundTrip<VideoFit, Object::Fit>(
        kAllVideoFits, [](VideoFit v) { return toQml(v); }, [](Object::Fit v) { return toCore(v); },
        VideoFit::original);
  }
}

// The object reads and sets the fit through the mapping: every fit set from
// the views is the one the controller keeps and reports back.
TEST_F(PlayerObjectTest, EveryFitSetFromTheViewsComesBack) {
  for (const VideoFit fit : kAllVideoFits) {
    // Names the fit in a failure message, since the loop repeats the same checks for each one.
    SCOPED_TRACE(std::string(videoFitName(fit)));
    player->setVideoFit(toQml(fit));
    EXPECT_EQ(player->core().fit(), fit);
    EXPECT_EQ(player->fit(), toQml(fit));
  }
  // A number from QML outside the enum sets the original fit.
  player->setVideoFit(PlayerControllerObject::Fit::Zoom);
  // Zoom was set just before, so ending at original is the work of the 42 and not a value left
  // over.
  player->setVideoFit(static_cast<PlayerControllerObject::Fit>(42));
  EXPECT_EQ(player->core().fit(), VideoFit::original);
}

// The object on its own Qt scheduler: a loss reconnects after a real second.
TEST_F(QtSchedulerTest, PlayerOnTheEventLoopReconnectsAfterItsBackOff) {
  // Declared before the player, so the factory and its engines are still there when the player is
  // gone.
  test::FakeEngineFactory engines;
  std::unique_ptr<PlayerControllerObject> player = createPlatformPlayer(engines.function());
  EXPECT_EQ(player->core().preferences().fit(), VideoFit::original);
  player->play(QStringLiteral("Canal"), QStringLiteral("http://a.tv/live/u/p/1.ts"));
  // Nothing is driven by hand here: the engine appears only once the event loop has run the
  // player's task.
  ASSERT_TRUE(waitFor([&] { return engines.count() == 1 && engines.last().openPending(); }));
  engines.last().succeedOpen();
  EXPECT_EQ(player->phase(), PlayerControllerObject::Phase::Playing);
  // The engine made for the reconnect opens at once, so the time measured below is almost purely
  // the back-off.
  engines.onOpen = [](FakePlaybackEngine& engine) { engine.succeedOpen(); };
  QElapsedTimer timer;
  timer.start();
  engines.last().fail("Connection reset by peer");
  EXPECT_EQ(player->phase(), PlayerControllerObject::Phase::Reconnecting);
  ASSERT_TRUE(waitFor([&] { return player->phase() == PlayerControllerObject::Phase::Playing; }, 3000));
  // The back-off is one second; 950 leaves 50 ms of room for timer rounding.
  EXPECT_GE(timer.elapsed(), 950);
  // A reconnect takes a new engine and disposes of the failed one exactly once. Destroying the
  // player does the same for the engine still in use.
  EXPECT_EQ(engines.count(), 2u);
  EXPECT_EQ(engines.engines().front()->disposeCalls(), 1);
  EXPECT_NE(engines.engines()[0].get(), engines.engines()[1].get());
  player.reset();
  EXPECT_EQ(engines.last().disposeCalls(), 1);
}

// ---------------------------------------------------------------------------
// ScreenWakeLock against a screen-saver service of the test's own.

class FakeScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

 public:
  int inhibits = 0;
  std::vector<uint> released;

 public Q_SLOTS:
  // Cookies run 101, 102, 103 and so on, so each release below can be matched to the call that was
  // granted it.
  uint Inhibit(const QString& application, const QString& reason) {
    Q_UNUSED(application);
    Q_UNUSED(reason);
    return static_cast<uint>(++inhibits) + 100;
  }
  void UnInhibit(uint cookie) { released.push_back(cookie); }
};

TEST_F(QtTest, WakeLockInhibitsWhileAwakeAndReleasesOnce) {
  // The service needs a session bus, which a build machine may not have, so the test is skipped
  // there.
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  // The service gets a connection of its own, so calls from the lock cross the bus as they would
  // to another process.
  QDBusConnection serviceBus =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-screen-saver"));
  ASSERT_TRUE(serviceBus.isConnected());
  // The process id keeps parallel runs apart, and a name of the test's own leaves the desktop's
  // real screen saver alone.
  const QString name = QStringLiteral("org.tavero.test.ScreenSaver%1").arg(QCoreApplication::applicationPid());
  FakeScreenSaver saver;
  // The object goes up before the name, so whoever finds the name also finds the object.
  ASSERT_TRUE(serviceBus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                                        QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(serviceBus.registerService(name));
  ScreenWakeLock::Service service;
  service.name = name;
  {
    ScreenWakeLock lock(QDBusConnection::sessionBus(), service);
    int settled = 0;
    QObject::connect(&lock, &ScreenWakeLock::settled, [&] { ++settled; });
    lock.setAwake(true);
    // Asking twice must send one Inhibit: a second cookie would need a release of its own.
    lock.setAwake(true);
    ASSERT_TRUE(waitFor([&] { return settled == 1; }));
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(saver.inhibits, 1);
    lock.setAwake(false);
    ASSERT_TRUE(waitFor([&] { return saver.released.size() == 1; }));
    EXPECT_EQ(saver.released.front(), 101u);

    // Given up before the answer arrives: the granted cookie goes back.
    lock.setAwake(true);
    lock.setAwake(false);
    // The first release was cookie 101; this one is 102, granted after the lock had already
    // changed its mind.
    ASSERT_TRUE(waitFor([&] { return saver.released.size() == 2; }));
    EXPECT_EQ(saver.released.back(), 102u);
    EXPECT_FALSE(lock.held());
    lock.setAwake(true);
    // Waits for the grant, so the destructor has a held cookie to give back, unlike the scope
    // further down.
    ASSERT_TRUE(waitFor([&] { return lock.held(); }));
  }
  // The destructor released the last one.
  ASSERT_TRUE(waitFor([&] { return saver.released.size() == 3; }));
  EXPECT_EQ(saver.inhibits, 3);
  // Destroyed (the player closed) before the answer arrives: the cookie
  // granted afterwards goes back too, or the screen never sleeps again.
  {
    ScreenWakeLock lock(QDBusConnection::sessionBus(), service);
    lock.setAwake(true);
  }
  // The call had already left when the lock was destroyed, so the service still counts a fourth
  // one and grants cookie 104.
  ASSERT_TRUE(waitFor([&] { return saver.inhibits == 4; }));
  EXPECT_TRUE(waitFor([&] { return saver.released.size() == 4; }));
  EXPECT_EQ(saver.released.back(), 104u);
  serviceBus.unregisterService(name);
  // Named connections stay in a process-wide table until they are disconnected by name.
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-screen-saver"));
}

TEST_F(QtTest, WakeLockWithoutAServiceFailsQuietly) {
  ScreenWakeLock::Service service;
  // A name that nobody owns, so the call is answered with an error.
  service.name = QStringLiteral("org.tavero.test.Nobody%1").arg(QCoreApplication::applicationPid());
  ScreenWakeLock lock(QDBusConnection::sessionBus(), service);
  int settled = 0;
  QObject::connect(&lock, &ScreenWakeLock::settled, [&] { ++settled; });
  lock.setAwake(true);
  // settled is expected only where a bus exists to bring back that error.
  if (QDBusConnection::sessionBus().isConnected()) {
    ASSERT_TRUE(waitFor([&] { return settled == 1; }));
  }
  EXPECT_FALSE(lock.held());
  // The wish stays on record although nothing is held: wanted() follows setAwake(), held() follows
  // the service's answer.
  EXPECT_TRUE(lock.wanted());
  lock.setAwake(false);
}

}  // namespace
}  // namespace tavero

#include "player_controller_object_test.moc"

/*
 * Checks the decisions behind a video player's view: which controls fit a given width, how
 * statistics counters grow, when the next item starts by itself and what a key press means. Pure
 * functions are run through tables of inputs and expected results, with SCOPED_TRACE naming the
 * row that failed. Stateful objects are driven through their setters, and waitFor or spin runs the
 * event loop where time has to pass. FakeDiagnostics takes the player's place for the statistics
 * model: the model asks it for a refresh, and the test decides when the answer arrives.
 */
#include <gtest/gtest.h>

#include <QMetaEnum>
#include <QVariantMap>

#include <set>
#include <utility>
#include <vector>

#include "support/qt_wait.h"
#include "widgets/playback_stats_model.h"
#include "widgets/player_controls_layout.h"
#include "widgets/player_view_state.h"
#include "widgets/up_next_countdown.h"

namespace tavero {
namespace {

using test::waitFor;

using test::spin;

// Tests that run Qt's event loop.
using EventLoopTest = ::testing::Test;

// ---------------------------------------------------------------------------
// Width budget of the control row

TEST(ControlsBudgetTest, ExtrasFollowTheWidth) {
  // The remaining value is the room left before the two menus are placed, so showing a menu does
  // not lower it. From 280 to 329 the width grows by 49 and so does remaining, 24 to 73, although
  // the tracks menu has come in.
  struct Row {
    const char* item;
    double width;
    bool live;
    bool openInWindow;
    bool volume, skip, signal, tracks, fit;
    double remaining;
  };
  // Differences between rows give the cost of an item: open in window takes 598 - 550 = 48. A
  // narrower row can offer more menus: from 440 to 439 the slider goes, remaining rises from 38 to
  // 147, and both menus return. In these rows the tracks menu is present at 57 and gone at 38, the
  // fit menu present at 119 and gone at 84.
  const Row rows[] = {
      {"film", 1000, false, false, true, true, true, true, true, 598},
      {"film", 439, false, false, false, true, true, true, true, 147},
      {"film", 329, false, false, false, true, false, true, false, 73},
      {"film", 279, false, false, false, false, false, true, true, 119},
      {"live", 300, true, false, false, false, true, false, false, 32},
      {"live, open in window", 400, true, true, false, false, true, true, false, 84},
      // Edges: 440 keeps the slider, 280 the skip buttons, 330 the gauge of a
      // film, 290 the gauge of a live item.
      {"film", 440, false, false, true, true, true, false, false, 38},
      {"film", 280, false, false, false, true, false, false, false, 24},
      {"live", 289, true, false, false, false, false, true, false, 57},
      {"film, open in window", 1000, false, true, true, true, true, true, true, 550},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.item) + " at " + std::to_string(row.width));
    const ControlsBudget b = controlsBudget(row.width, row.live, row.openInWindow);
    EXPECT_EQ(b.volumeSlider, row.volume);
    EXPECT_EQ(b.skipButtons, row.skip);
    EXPECT_EQ(b.signal, row.signal);
    EXPECT_EQ(b.tracksMenu, row.tracks);
    EXPECT_EQ(b.fitMenu, row.fit);
    // The flags flip just at their thresholds; the exact remainder also catches a changed item
    // width that leaves every flag of the row as it was.
    EXPECT_DOUBLE_EQ(b.remaining, row.remaining);
  }
}

TEST(ControlsBudgetTest, QmlObjectFollowsItsInputs) {
  PlayerControlsLayout layout;
  int changes = 0;
  // Counts notifications rather than checking values, so a setter that signals twice, or signals
  // without a change, shows up in the total at the end.
  QObject::connect(&layout, &PlayerControlsLayout::changed, [&] { ++changes; });
  layout.setWidth(1000);
  EXPECT_TRUE(layout.fitMenu());
  EXPECT_TRUE(layout.volumeSlider());
  // Once all three inputs are set, the object must agree with the table row for a live item, open
  // in window, at 400: tracks menu only, without slider, skip buttons or fit menu.
  layout.setLive(true);
  layout.setOpenInWindow(true);
  layout.setWidth(400);
  EXPECT_FALSE(layout.volumeSlider());
  EXPECT_TRUE(layout.tracksMenu());
  EXPECT_FALSE(layout.fitMenu());
  EXPECT_FALSE(layout.skipButtons());
  layout.setWidth(400);  // unchanged: no notification
  // The four are width 1000, live, open in window and width 400: one signal per changed input,
  // even when several inputs change in a row.
  EXPECT_EQ(changes, 4);
}

// ---------------------------------------------------------------------------
// Statistics counters

TEST(CounterDeltasTest, GrowthIsMeasuredBetweenReads) {
  CounterDeltas counters;
  const QString dropped = QStringLiteral("Dropped (output)");
  const QString codec = QStringLiteral("Codec");
  struct Read {
    const char* value;
    qint64 delta;
  };
  // First read: no growth; 10 -> 13 grows by 3; 13 again: none; a fall (a new
  // engine counting from zero): negative, shown plainly; a value that does not
  // parse leaves the stored growth as it was.
  const Read reads[] = {{"10", 0}, {"13", 3}, {"13", 0}, {"2", -11}, {"n/a", -11}, {"5", 3}};
  // The same object is fed throughout, so the order of the reads matters. The last row also shows
  // that an unreadable value keeps the previous number, not just the growth: after 2 and "n/a",
  // reading 5 gives 5 - 2 = 3.
  for (const Read& read : reads) {
    SCOPED_TRACE(read.value);
    // Each line is label, value and counter flag. The codec line goes along in every read to show
    // that a text line without the flag stays at zero beside a real counter.
    counters.update({{codec, QStringLiteral("h264"), false}, {dropped, QString::fromUtf8(read.value), true}});
    EXPECT_EQ(counters.delta(dropped), read.delta);
    EXPECT_EQ(counters.delta(codec), 0);
  }
  // A counter that is not flagged as one is never tracked.
  counters.update({{QStringLiteral("Buffer"), QStringLiteral("5"), false}});
  // If the line were tracked, this second read would give 9 - 5 = 4.
  counters.update({{QStringLiteral("Buffer"), QStringLiteral("9"), false}});
  EXPECT_EQ(counters.delta(QStringLiteral("Buffer")), 0);
}

// A player that answers diagnostics only when told to.
class FakeDiagnostics : public QObject {
  Q_OBJECT
 public:
  // Counts the refreshes asked for. The tests compare it to exact numbers to prove that a tick was
  // skipped or that a request went out at once.
  int requests = 0;
  // Q_INVOKABLE registers the method with the meta-object, so a caller that holds a plain QObject
  // can call it by name. It only counts and never answers, which keeps the request open until the
  // test calls answer().
  Q_INVOKABLE void requestDiagnostics() { ++requests; }
  // Sends two lines in a fixed order: index 0 is plain text, index 1 is the counter whose value
  // the test picks. The test reads rows by these indexes, so reordering the lines here breaks its
  // checks. The map keys label, value and counter are what the model is given to read.
  void answer(const QString& dropped) {
    Q_EMIT diagnosticsReady(QVariantList{QVariantMap{{QStringLiteral("label"), QStringLiteral("Decoder")},
                                                     {QStringLiteral("value"), QStringLiteral("Software (CPU)")},
                                                     {QStringLiteral("counter"), false}},
                                         QVariantMap{{QStringLiteral("label"), QStringLiteral("Dropped (decoder)")},
                                                     {QStringLiteral("value"), dropped},
                                                     {QStringLiteral("counter"), true}}});
  }
 Q_SIGNALS:
  // Q_OBJECT stands in a .cpp file here, and in an unnamed namespace, so moc's output has to be
  // included at the end of this same file. Without that include the signal has no body and the
  // program does not link.
  void diagnosticsReady(const QVariantList& lines);
};

using PlaybackStatsModelTest = EventLoopTest;

TEST_F(PlaybackStatsModelTest, OneRefreshInFlightAndGrowthPerRefresh) {
  // Declared before the model, so it is destroyed after it and the model's player stays valid for
  // the model's whole life.
  FakeDiagnostics player;
  PlaybackStatsModel model;
  // A short interval lets several ticks pass within the test: the 120 ms spin below spans about
  // six of them.
  model.setIntervalMs(20);
  model.setPlayer(&player);
  EXPECT_EQ(player.requests, 0) << "nothing is read while the panel is hidden";
  model.setActive(true);
  // Activating asks at once instead of waiting for the first tick; no event loop has run between
  // the two lines.
  EXPECT_EQ(player.requests, 1);
  EXPECT_TRUE(model.busy());
  spin(120);
  EXPECT_EQ(player.requests, 1) << "ticks while the engine has not answered do nothing";

  player.answer(QStringLiteral("10"));
  EXPECT_FALSE(model.busy());
  // ASSERT rather than EXPECT, because the next lines index into the list and must not run when it
  // is too short.
  ASSERT_EQ(model.rows().size(), 2);
  EXPECT_EQ(model.rows()[1].toMap().value(QStringLiteral("delta")).toLongLong(), 0);
  // Waiting for an exact count is sound because no further request goes out before the answer: the
  // count stops at 2 and cannot run past it between two checks.
  ASSERT_TRUE(waitFor([&] { return player.requests == 2; }));
  player.answer(QStringLiteral("13"));
  // 13 - 10 = 3, measured between two answers however many ticks lie between them.
  EXPECT_EQ(model.rows()[1].toMap().value(QStringLiteral("delta")).toLongLong(), 3);
  EXPECT_EQ(model.rows()[0].toMap().value(QStringLiteral("value")).toString(), QStringLiteral("Software (CPU)"));

  // Closing and reopening starts without growth; a late answer to a closed
  // panel is dropped.
  ASSERT_TRUE(waitFor([&] { return player.requests == 3; }));
  // Closed while request 3 is still open, so the 40 that follows is the late answer. The row must
  // go on showing 13.
  model.setActive(false);
  player.answer(QStringLiteral("40"));
  EXPECT_EQ(model.rows()[1].toMap().value(QStringLiteral("value")).toString(), QStringLiteral("13"));
  model.setActive(true);
  // Reopening asks immediately although request 3 was never answered while the panel was open; a
  // busy state left over from before closing would block this request.
  ASSERT_EQ(player.requests, 4);
  player.answer(QStringLiteral("41"));
  // Neither 41 - 13 = 28 nor 41 - 40 = 1: the earlier readings are forgotten, so the first answer
  // after reopening has nothing to be compared with.
  EXPECT_EQ(model.rows()[1].toMap().value(QStringLiteral("delta")).toLongLong(), 0);
}

// ---------------------------------------------------------------------------
// Up-next countdown

using UpNextCountdownTest = EventLoopTest;

TEST_F(UpNextCountdownTest, CountsDownAndStartsTheNextItemOnce) {
  UpNextCountdown countdown;
  // Each tick takes one second off the count, so with 15 ms ticks a count of three is over in
  // roughly 45 ms.
  countdown.setTickMs(15);
  countdown.setTotalSeconds(3);
  int plays = 0;
  std::vector<int> shown;
  QObject::connect(&countdown, &UpNextCountdown::playRequested, [&] { ++plays; });
  // Connected before any input is set, so the full value 3 is recorded as well as the later steps.
  QObject::connect(&countdown, &UpNextCountdown::changed, [&] { shown.push_back(countdown.remaining()); });
  countdown.setHasNext(true);
  countdown.setAutoplay(true);
  EXPECT_FALSE(countdown.counting()) << "during the credits there is no countdown";
  // The end of the item is the last condition still open; setting it starts the count at once,
  // with the full time left and the ring full at 1.0.
  countdown.setEnded(true);
  EXPECT_TRUE(countdown.counting());
  EXPECT_EQ(countdown.remaining(), 3);
  EXPECT_DOUBLE_EQ(countdown.progress(), 1.0);
  ASSERT_TRUE(waitFor([&] { return plays > 0; }));
  // Runs on for about five more ticks, so a countdown that failed to stop at zero would ask to
  // play a second time.
  spin(80);
  EXPECT_EQ(plays, 1);
  EXPECT_TRUE(countdown.started());
  EXPECT_FALSE(countdown.counting());
  EXPECT_EQ(countdown.remaining(), 0);
  // The ring went 3, 2, 1 before starting the item.
  const std::vector<int> expected{3, 2, 1, 0};
  // The changed signal also fires for reasons other than a new second, so repeats next to each
  // other are folded: 3, 3, 2, 1, 0, 0 becomes 3, 2, 1, 0. Only neighbours are folded, so a count
  // that jumped back up would still show.
  std::vector<int> distinct;
  for (int value : shown) {
    if (distinct.empty() || distinct.back() != value) distinct.push_back(value);
  }
  EXPECT_EQ(distinct, expected);
  countdown.playNow();
  EXPECT_EQ(plays, 1) << "Continue after the start does nothing";
}

TEST_F(UpNextCountdownTest, PauseKeepsTheSecondsAndCancelIsFinal) {
  UpNextCountdown countdown;
  countdown.setTickMs(15);
  // Thirty seconds leave room for the pauses and spins below: a 100 ms spin spans six or seven
  // ticks, so a count that wrongly ran on would show a clear drop instead of reaching the end.
  countdown.setTotalSeconds(30);
  int plays = 0;
  int cancels = 0;
  QObject::connect(&countdown, &UpNextCountdown::playRequested, [&] { ++plays; });
  QObject::connect(&countdown, &UpNextCountdown::cancelRequested, [&] { ++cancels; });
  countdown.setHasNext(true);
  countdown.setAutoplay(true);
  countdown.setEnded(true);
  // Lets about three ticks pass first, so the pause falls in the middle of a running count and not
  // at its untouched start.
  ASSERT_TRUE(waitFor([&] { return countdown.remaining() <= 27; }));
  countdown.setPaused(true);
  const int left = countdown.remaining();
  spin(100);
  EXPECT_EQ(countdown.remaining(), left) << "not counting while paused";
  countdown.setPaused(false);
  // Resuming has to bring the count below the value held during the pause, which proves that
  // ticking really started again.
  ASSERT_TRUE(waitFor([&] { return countdown.remaining() < left; }));
  countdown.cancel();
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(countdown.counting());
  const int stopped = countdown.remaining();
  // Pausing and resuming is what restarted the count a moment ago. After a cancel the same pair of
  // calls must not bring it back, so remaining stays put and nothing is played.
  countdown.setPaused(true);
  countdown.setPaused(false);
  spin(100);
  EXPECT_EQ(countdown.remaining(), stopped);
  EXPECT_EQ(plays, 0);
  // Continue still plays the next item, once.
  countdown.playNow();
  // The second call must be ignored: cancelling stops the automatic start only, and the first
  // playNow() uses up the one start there is.
  countdown.playNow();
  EXPECT_EQ(plays, 1);
}

TEST_F(UpNextCountdownTest, WithoutAutoplayOrANextItemNothingCounts) {
  struct Row {
    bool hasNext, ended, autoplay, paused, counting;
  };
  // The first row meets all four conditions, and every other row breaks exactly one of them, so a
  // failure points to a single condition. To add a condition, add its column and one row that
  // breaks it alone.
  const Row rows[] = {{true, true, true, false, true},
                      {false, true, true, false, false},
                      {true, false, true, false, false},
                      {true, true, false, false, false},
                      {true, true, true, true, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.hasNext) + std::to_string(row.ended) + std::to_string(row.autoplay) +
                 std::to_string(row.paused));
    UpNextCountdown countdown;
    // Here ended is set before autoplay, the other way round from the tests above: the result
    // depends on the values and not on the order of the setters.
    countdown.setHasNext(row.hasNext);
    countdown.setEnded(row.ended);
    countdown.setAutoplay(row.autoplay);
    countdown.setPaused(row.paused);
    EXPECT_EQ(countdown.counting(), row.counting);
  }
  // With a total of zero, a plain division of remaining by total would be 0/0, which is not a
  // number and equals nothing. The ring must read as empty instead.
  UpNextCountdown empty;
  empty.setTotalSeconds(0);
  EXPECT_DOUBLE_EQ(empty.progress(), 0.0);
}

// ---------------------------------------------------------------------------
// Keys, fits and the up-next decision

TEST(PlayerKeysTest, DesktopKeyTable) {
  using A = PlayerViewLogic::Action;
  // Each key is checked on both levels, the plain decision and the value handed to the view, so a
  // wrong key and a wrong mapping can be told apart. The last three rows are keys the player
  // leaves alone; they must give none so that other handlers can use them.
  struct Row {
    int key;
    PlayerKeyAction action;
    A viewAction;  // what the view hears for the key
  };
  const Row rows[] = {
      {Qt::Key_Space, PlayerKeyAction::togglePause, A::TogglePause},
      {Qt::Key_K, PlayerKeyAction::togglePause, A::TogglePause},
      {Qt::Key_F, PlayerKeyAction::fullscreenAction, A::FullscreenAction},
      {Qt::Key_Escape, PlayerKeyAction::escape, A::Escape},
      {Qt::Key_M, PlayerKeyAction::toggleMute, A::ToggleMute},
      {Qt::Key_A, PlayerKeyAction::nextFit, A::NextFit},
      {Qt::Key_B, PlayerKeyAction::cycleAudio, A::CycleAudio},
      {Qt::Key_V, PlayerKeyAction::cycleSubtitles, A::CycleSubtitles},
      {Qt::Key_I, PlayerKeyAction::toggleStats, A::ToggleStats},
      {Qt::Key_Right, PlayerKeyAction::seekForward, A::SeekForward},
      {Qt::Key_Left, PlayerKeyAction::seekBack, A::SeekBack},
      {Qt::Key_Up, PlayerKeyAction::volumeUp, A::VolumeUp},
      {Qt::Key_Down, PlayerKeyAction::volumeDown, A::VolumeDown},
      {Qt::Key_Return, PlayerKeyAction::none, A::None},
      {Qt::Key_Tab, PlayerKeyAction::none, A::None},
      {Qt::Key_Q, PlayerKeyAction::none, A::None},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(desktopKeyAction(row.key), row.action);
    EXPECT_EQ(PlayerViewLogic::keyAction(row.key), row.viewAction);
  }
}

// Each action of the view's enums stands for exactly one decision: the rows
// cover every value of both sides, so a value added to either enum without
// its mapping fails here (besides the -Wswitch warning).
TEST(PlayerKeysTest, TheViewsActionsMapOneToOneOntoTheDecisions) {
  using A = PlayerViewLogic::Action;
  using T = PlayerViewLogic::TvAction;
  using E = PlayerViewLogic::Escaping;
  const std::pair<PlayerKeyAction, A> keys[] = {
      {PlayerKeyAction::none, A::None},
      {PlayerKeyAction::togglePause, A::TogglePause},
      {PlayerKeyAction::fullscreenAction, A::FullscreenAction},
      {PlayerKeyAction::escape, A::Escape},
      {PlayerKeyAction::toggleMute, A::ToggleMute},
      {PlayerKeyAction::nextFit, A::NextFit},
      {PlayerKeyAction::cycleAudio, A::CycleAudio},
      {PlayerKeyAction::cycleSubtitles, A::CycleSubtitles},
      {PlayerKeyAction::toggleStats, A::ToggleStats},
      {PlayerKeyAction::seekForward, A::SeekForward},
      {PlayerKeyAction::seekBack, A::SeekBack},
      {PlayerKeyAction::volumeUp, A::VolumeUp},
      {PlayerKeyAction::volumeDown, A::VolumeDown},
  };
  const std::pair<TvKeyAction, T> remote[] = {
      {TvKeyAction::none, T::TvNone},
      {TvKeyAction::focusSeekBar, T::TvFocusSeekBar},
      {TvKeyAction::togglePause, T::TvTogglePause},
      {TvKeyAction::seekForward, T::TvSeekForward},
      {TvKeyAction::seekBack, T::TvSeekBack},
      {TvKeyAction::focusOverlay, T::TvFocusOverlay},
      {TvKeyAction::enterControls, T::TvEnterControls},
      {TvKeyAction::ignoreRepeat, T::TvIgnoreRepeat},
      {TvKeyAction::openFullscreen, T::TvOpenFullscreen},
      {TvKeyAction::zapUp, T::TvZapUp},
      {TvKeyAction::zapDown, T::TvZapDown},
      {TvKeyAction::closeRoute, T::TvCloseRoute},
  };
  const std::pair<EscapeAction, E> escapes[] = {
      {EscapeAction::none, E::EscapeIgnored},
      {EscapeAction::leaveWindowFullscreen, E::LeaveWindowFullscreen},
      {EscapeAction::closeRoute, E::CloseRoute},
  };
  // Every value of the view's enums appears once among the rows.
  auto coversEnum = [](const QMetaEnum& meta, const auto& rows) {
    // Collects the view values as numbers, since the meta-object knows enum values just as int. A
    // set drops duplicates, which the size check below relies on.
    std::set<int> seen;
    for (const auto& [decision, view] : rows) seen.insert(static_cast<int>(view));
    // Three numbers must agree: rows, distinct view values and names in the enum. For Action that
    // is 13 each. A missing row makes the set smaller than the enum, and a value listed twice
    // makes the rows outnumber the set.
    if (static_cast<int>(seen.size()) != meta.keyCount() || std::size(rows) != seen.size()) return false;
    // Equal counts alone could hide a value cast from outside the enum, so each declared value is
    // looked up too.
    for (int i = 0; i < meta.keyCount(); ++i) {
      if (seen.count(meta.value(i)) == 0) return false;
    }
    return true;
  };
  // QMetaEnum::fromType needs an enum registered with the meta-object system, so these enums must
  // keep their registration for the test to compile.
  EXPECT_TRUE(coversEnum(QMetaEnum::fromType<A>(), keys));
  EXPECT_TRUE(coversEnum(QMetaEnum::fromType<T>(), remote));
  EXPECT_TRUE(coversEnum(QMetaEnum::fromType<E>(), escapes));
  // The type of the decision picks the toQml overload, so one call form serves all three tables.
  // valueToKey puts the enumerator's name into the failure message in place of a bare number.
  for (const auto& [decision, view] : keys)
    EXPECT_EQ(toQml(decision), view) << QMetaEnum::fromType<A>().valueToKey(static_cast<int>(view));
  for (const auto& [decision, view] : remote)
    EXPECT_EQ(toQml(decision), view) << QMetaEnum::fromType<T>().valueToKey(static_cast<int>(view));
  for (const auto& [decision, view] : escapes)
    EXPECT_EQ(toQml(decision), view) << QMetaEnum::fromType<E>().valueToKey(static_cast<int>(view));
}

TEST(PlayerKeysTest, EscapeLeavesWindowFullscreenFirstThenTheRoute) {
  using E = PlayerViewLogic::Escaping;
  struct Row {
    bool windowToggle, osFullscreen, fullscreen;
    EscapeAction action;
    E viewAction;
  };
  // Leaving window full screen needs both the toggle and the full-screen state of the OS window;
  // with either one missing, a full-screen player closes its route. In the last row the OS window
  // is full screen, but without the toggle and without a full-screen player, so Escape does
  // nothing.
  const Row rows[] = {
      {true, true, true, EscapeAction::leaveWindowFullscreen, E::LeaveWindowFullscreen},
      {true, false, true, EscapeAction::closeRoute, E::CloseRoute},
      {false, true, true, EscapeAction::closeRoute, E::CloseRoute},
      {false, true, false, EscapeAction::none, E::EscapeIgnored},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.windowToggle) + std::to_string(row.osFullscreen) + std::to_string(row.fullscreen));
    EXPECT_EQ(escapeAction(row.windowToggle, row.osFullscreen, row.fullscreen), row.action);
    EXPECT_EQ(PlayerViewLogic::escape(row.windowToggle, row.osFullscreen, row.fullscreen), row.viewAction);
  }
}

TEST(PlayerKeysTest, FitCycleComesBackAfterFivePresses) {
  using Fit = PlayerControllerObject::Fit;
  std::vector<QString> seen;
  Fit fit = Fit::Standard;
  // The name is recorded after each step, so the list starts with the fit that follows standard
  // and ends with standard itself.
  for (int i = 0; i < 5; ++i) {
    fit = PlayerViewLogic::nextFit(fit);
    seen.push_back(PlayerViewLogic::fitName(fit));
  }
  EXPECT_EQ(fit, Fit::Standard);
  const std::vector<QString> expected{QStringLiteral("zoom"), QStringLiteral("stretch"), QStringLiteral("original"),
                                      QStringLiteral("wide"), QStringLiteral("standard")};
  EXPECT_EQ(seen, expected);
  // QML hands over plain numbers: one outside the enum starts the cycle
  // again and is named like original.
  EXPECT_EQ(nextVideoFit(static_cast<Fit>(-3)), Fit::Original);
  // An unknown number is not treated as standard, whose next fit is zoom, nor as original, whose
  // next fit is wide: its next fit is original.
  EXPECT_EQ(nextVideoFit(static_cast<Fit>(17)), Fit::Original);
  EXPECT_EQ(PlayerViewLogic::fitName(static_cast<Fit>(17)), QStringLiteral("original"));
}

TEST(PlayerKeysTest, RemoteKeysFirstMatchWins) {
  // The contexts are built by copying and changing a field or a few, so each inherits what its
  // source had set. A change to embedded or full therefore reaches nearly all the rows; fields
  // left alone keep their defaults.
  TvKeyContext embedded;
  embedded.playerHasFocus = true;
  TvKeyContext full = embedded;
  full.fullscreen = true;
  TvKeyContext fullShown = full;
  fullShown.controlsShown = true;
  TvKeyContext liveFull = full;
  liveFull.live = true;
  liveFull.playing = true;
  // Differs from liveFull in playing alone, and that decides what Down does: it zaps while the
  // channel plays and enters the controls when it does not.
  TvKeyContext liveStalled = liveFull;
  liveStalled.playing = false;
  TvKeyContext elsewhere = full;
  elsewhere.playerHasFocus = false;
  TvKeyContext offer = full;
  offer.upNextShows = true;
  // Copied from elsewhere, so it is still full screen with the focus off the player. That is why
  // Escape closes the route from here.
  TvKeyContext inControls = elsewhere;
  inControls.focusInControls = true;
  inControls.seekBarLaidOut = true;
  inControls.focusBelowSeekBar = true;
  TvKeyContext onSeekBar = inControls;
  onSeekBar.seekBarFocused = true;
  TvKeyContext liveControls = inControls;
  liveControls.live = true;

  struct Row {
    const char* name;
    int key;
    bool repeat;
    TvKeyContext context;
    TvKeyAction action;
  };
  // Several rows pin the order of the rules by sending a key that a later rule would also take.
  // Left normally seeks back, but with the up-next overlay showing it goes to the overlay. Select
  // with the controls shown pauses, but as a held repeat it is ignored first, so holding the key
  // does not flip playback back and forth.
  const Row rows[] = {
      {"embedded Select opens full screen", Qt::Key_Select, false, embedded, TvKeyAction::openFullscreen},
      {"embedded arrows go to focus navigation", Qt::Key_Down, false, embedded, TvKeyAction::none},
      {"embedded media key", Qt::Key_MediaTogglePlayPause, false, embedded, TvKeyAction::togglePause},
      {"held Select does not toggle again", Qt::Key_Select, true, fullShown, TvKeyAction::ignoreRepeat},
      {"Select with controls shown pauses", Qt::Key_Return, false, fullShown, TvKeyAction::togglePause},
      {"Select with controls hidden enters them", Qt::Key_Enter, false, full, TvKeyAction::enterControls},
      {"menu key enters the controls", Qt::Key_Menu, false, full, TvKeyAction::enterControls},
      {"right seeks", Qt::Key_Right, false, full, TvKeyAction::seekForward},
      {"left seeks", Qt::Key_Left, false, full, TvKeyAction::seekBack},
      {"up zaps up", Qt::Key_Up, false, full, TvKeyAction::zapUp},
      {"channel up", Qt::Key_ChannelUp, false, full, TvKeyAction::zapUp},
      {"down on a playing live channel zaps", Qt::Key_Down, false, liveFull, TvKeyAction::zapDown},
      {"down on a stalled live channel", Qt::Key_Down, false, liveStalled, TvKeyAction::enterControls},
      {"down on a film brings the controls", Qt::Key_Down, false, full, TvKeyAction::enterControls},
      {"channel down", Qt::Key_ChannelDown, false, full, TvKeyAction::zapDown},
      {"back leaves full screen", Qt::Key_Back, false, full, TvKeyAction::closeRoute},
      {"escape leaves it from the controls too", Qt::Key_Escape, false, inControls, TvKeyAction::closeRoute},
      {"back on the embedded view is navigation's", Qt::Key_Back, false, embedded, TvKeyAction::none},
      {"the overlay takes Select", Qt::Key_Select, false, offer, TvKeyAction::focusOverlay},
      {"the overlay takes arrows", Qt::Key_Left, false, offer, TvKeyAction::focusOverlay},
      {"a focused control keeps its keys", Qt::Key_Select, false, elsewhere, TvKeyAction::none},
      {"fast forward from anywhere", Qt::Key_AudioForward, false, elsewhere, TvKeyAction::seekForward},
      {"rewind from anywhere", Qt::Key_AudioRewind, false, elsewhere, TvKeyAction::seekBack},
      {"up from the buttons reaches the seek bar", Qt::Key_Up, false, inControls, TvKeyAction::focusSeekBar},
      {"up on the seek bar itself", Qt::Key_Up, false, onSeekBar, TvKeyAction::none},
      {"a live item has no seek bar", Qt::Key_Up, false, liveControls, TvKeyAction::none},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(tvKeyAction(row.key, row.repeat, row.context), row.action);
  }
}

TEST(PlayerKeysTest, ReadingOrderPutsRowsFirstThenLeftEdges) {
  const QRectF upper(100, 0, 40, 40);  // centre y 20
  const QRectF sameRow(0, 6, 40, 40);  // centre y 26: same row (within 8 px)
  const QRectF lower(0, 60, 40, 40);   // centre y 80
  // The centres differ by 26 - 20 = 6, within the 8 px, so the left edges decide, 0 before 100,
  // even though this rectangle sits slightly lower.
  EXPECT_TRUE(readingOrderBefore(sameRow, upper, false)) << "same row: the left one first";
  EXPECT_FALSE(readingOrderBefore(upper, sameRow, false));
  EXPECT_TRUE(readingOrderBefore(upper, lower, false));
  // The flag turns round the order of rows only. Here the centres are 60 apart, so the row decides
  // and the left edges play no part.
  EXPECT_TRUE(readingOrderBefore(lower, upper, true)) << "bottom-up: the lower row first";
  EXPECT_TRUE(readingOrderBefore(sameRow, upper, true)) << "bottom-up keeps left to right within a row";
}

TEST(UpNextDecisionTest, CreditsOfferOnlyANextItemAndHideLastsUntilTheEnd) {
  struct Row {
    const char* name;
    UpNextInputs in;
    bool lookup, shown;
  };
  // The base case, in which both the lookup and the overlay are wanted. onTop is not set here and
  // must default to true, since the covered variant differs from this one just by clearing it.
  UpNextInputs credits;
  credits.inCredits = true;
  credits.hasItem = true;
  credits.hasOffer = true;
  credits.offerHasNext = true;
  credits.hasOnPlay = true;
  UpNextInputs creditsSuggestions = credits;
  creditsSuggestions.offerHasNext = false;
  // inCredits stays set here, so ended has to take precedence over the credits rule that holds
  // suggestions back.
  UpNextInputs endedSuggestions = creditsSuggestions;
  endedSuggestions.ended = true;
  UpNextInputs creditsHidden = credits;
  creditsHidden.upNextHidden = true;
  UpNextInputs endedHidden = creditsHidden;
  endedHidden.ended = true;
  UpNextInputs detached = credits;
  detached.detached = true;
  UpNextInputs noOnPlay = credits;
  noOnPlay.hasOnPlay = false;
  UpNextInputs covered = credits;
  covered.onTop = false;
  UpNextInputs playing = credits;
  playing.inCredits = false;
  UpNextInputs noOffer = credits;
  noOffer.hasOffer = false;
  const Row rows[] = {
      {"credits with a next item", credits, true, true},
      {"credits with suggestions only", creditsSuggestions, true, false},
      {"ended with suggestions", endedSuggestions, true, true},
      {"hidden during the credits", creditsHidden, true, false},
      {"hidden, then ended", endedHidden, true, true},
      {"detached", detached, false, false},
      {"pop-out window (no onPlay)", noOnPlay, true, false},
      {"under the full-screen route", covered, true, false},
      {"still playing", playing, false, false},
      {"no offer", noOffer, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The lookup asks for less than the overlay does. A hidden overlay, a missing onPlay, a
    // covered view or an offer not yet there still let the lookup go ahead, while a detached
    // player or one outside the credits stops both.
    EXPECT_EQ(upNextLookupWanted(row.in), row.lookup);
    EXPECT_EQ(upNextShown(row.in), row.shown);
  }
}

TEST(SignalGaugeTest, ColourByBars) {
  struct Row {
    int bars;
    QRgb colour;
  };
  // QRgb holds alpha in its top byte, so the leading FF also requires a fully opaque colour. Four
  // and five bars share one colour, as do one and none.
  const Row rows[] = {{5, 0xFF4ADE9B}, {4, 0xFF4ADE9B}, {3, 0xFFF6C85F},
                      {2, 0xFFFF9F43}, {1, 0xFFFF6B7A}, {0, 0xFFFF6B7A}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bars);
    EXPECT_EQ(signalColor(row.bars).rgba(), row.colour);
  }
}

}  // namespace
}  // namespace tavero

#include "player_view_logic_test.moc"

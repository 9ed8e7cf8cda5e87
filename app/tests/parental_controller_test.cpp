/*
 * Exercises a parental lock end to end on Qt's event loop: turning it on, opening it with a PIN,
 * relocking, changing the PIN, turning it off, lock-out and teardown. The PIN operations answer
 * through callbacks, so the tests spin the event loop until the answer arrives and only then look
 * at state, signal counts and the store. Two kinds of time are kept apart: the application clock
 * reads a variable the test moves by hand, while the relock timer runs in real time and is made to
 * fire early. Controllers built on the same store stand for restarts of the application.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/parental_controller.h"
#include "support/qt_wait.h"
#include "util/clock.h"

namespace tavero {
namespace {

using test::waitFor;

using namespace std::chrono_literals;

// 2024-05-01T12:00:00.000Z
const SystemTime kNoon{std::chrono::milliseconds(1'714'564'800'000)};

class ParentalControllerTest : public ::testing::Test {
 protected:
  // Counts the property signals of a controller.
  struct Signals {
    int enabled = 0;
    int locked = 0;
  };
  // Counting starts at this call, so a test that attaches after enabling sees only the changes it
  // makes itself.
  static void watch(ParentalController& c, Signals& s) {
    QObject::connect(&c, &ParentalController::enabledChanged, [&s] { ++s.enabled; });
    QObject::connect(&c, &ParentalController::lockedChanged, [&s] { ++s.locked; });
  }

  // Runs an operation to its end and returns its check.
  static PinCheck unlockNow(ParentalController& c, const QString& pin) {
    // The optional tells "no answer yet" apart from a check that answered and failed. If the wait
    // runs out, the test is marked failed and a default check is returned, so the caller can still
    // read its fields.
    std::optional<PinCheck> result;
    c.unlock(pin, [&](const PinCheck& check) { result = check; });
    EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
    return result.value_or(PinCheck{});
  }
  static void enableNow(ParentalController& c, const QString& pin) {
    bool done = false;
    c.enable(pin, [&] { done = true; });
    EXPECT_TRUE(waitFor([&] { return done; }));
  }

  // The timer is private to the controller and is reached by its object name. findChild gives null
  // when no child has that name, so renaming it breaks these tests.
  static QTimer* relockTimer(ParentalController& c) { return c.findChild<QTimer*>(QStringLiteral("relockTimer")); }

  // Lets the relock timer fire now (as if its time had come).
  static void fireRelockTimer(ParentalController& c) {
    QTimer* timer = relockTimer(c);
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(timer->isActive());
    // Setting the interval of a running QTimer restarts it, so with 0 it fires on the next pass of
    // the event loop instead of after ten real minutes. Being single-shot it then turns inactive,
    // which is what the wait below looks for.
    timer->setInterval(0);
    EXPECT_TRUE(waitFor([&] { return !timer->isActive(); }));
    QCoreApplication::processEvents();
  }

  SystemTime now = kNoon;
  // The clock reads `now` at each call, so assigning to `now` moves time at once. `now` is
  // declared first and therefore outlives the clock that refers to it.
  ScopedAppClock clock{[this] { return now; }};
  MemoryStore store;
};

TEST_F(ParentalControllerTest, OffUntilEnabledThenLockedAtOnce) {
  ParentalController parental(store);
  Signals s;
  watch(parental, s);
  EXPECT_FALSE(parental.enabled());
  EXPECT_FALSE(parental.locked());

  // Off: any text passes, lock does nothing and notifies nobody.
  const PinCheck off = unlockNow(parental, QStringLiteral("whatever"));
  EXPECT_TRUE(off.ok);
  EXPECT_EQ(off.attemptsLeft, 0);
  parental.lock();
  EXPECT_EQ(s.enabled, 0);
  EXPECT_EQ(s.locked, 0);

  enableNow(parental, QStringLiteral("2580"));
  EXPECT_TRUE(parental.enabled());
  EXPECT_TRUE(parental.locked());
  EXPECT_EQ(s.enabled, 1);
  EXPECT_EQ(s.locked, 1);
  EXPECT_TRUE(store.getString(kParentalPinKey).has_value());

  // Contract errors come at once, before any work is queued.
  try {
    // No callback and no waiting here: the exception has to leave the call itself.
    parental.enable(QStringLiteral("1111"));
    ADD_FAILURE() << "no error";
  } catch (const ParentalStateError& e) {
    EXPECT_STREQ(e.what(), "El control parental ya está activo");
  }
  // A separate empty store gives a controller that is still off, so the error comes from the
  // two-digit PIN and not from the control being active already.
  MemoryStore otherStore;
  ParentalController fresh(otherStore);
  EXPECT_THROW(fresh.enable(QStringLiteral("12")), PinFormatError);
  EXPECT_FALSE(fresh.enabled());
}

TEST_F(ParentalControllerTest, UnlockOpensTenMinutesAndTheTimerLocksAgain) {
  ParentalController parental(store);
  enableNow(parental, QStringLiteral("2580"));
  Signals s;
  watch(parental, s);

  const PinCheck wrong = unlockNow(parental, QStringLiteral("1111"));
  EXPECT_FALSE(wrong.ok);
  // One failure out of five leaves four. The control was locked before and still is, so no signal
  // is due and the timer stays idle.
  EXPECT_EQ(wrong.attemptsLeft, 4);
  EXPECT_EQ(s.locked, 0);
  EXPECT_FALSE(relockTimer(parental)->isActive());

  const SystemTime t = now;
  EXPECT_TRUE(unlockNow(parental, QStringLiteral("2580")).ok);
  EXPECT_FALSE(parental.locked());
  EXPECT_EQ(s.locked, 1);
  QTimer* timer = relockTimer(parental);
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isActive());
  EXPECT_TRUE(timer->isSingleShot());
  EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
  // Ten minutes in milliseconds: 10 x 60 x 1000.
  EXPECT_EQ(timer->interval(), 600'000);

  now = t + 599s;
  EXPECT_FALSE(parental.locked());
  // The window excludes its end: open at 599 s, locked at 600 s. locked() already follows the
  // clock here, before the timer has fired.
  now = t + 600s;
  EXPECT_TRUE(parental.locked());
  fireRelockTimer(parental);
  EXPECT_TRUE(parental.locked());
  // One signal for the unlock and one for the relock. The second comes with the timer, since
  // moving the clock by itself tells nobody.
  EXPECT_EQ(s.locked, 2);
  EXPECT_FALSE(timer->isActive());
}

TEST_F(ParentalControllerTest, EachRightPinRestartsTheFullWindow) {
  ParentalController parental(store);
  enableNow(parental, QStringLiteral("2580"));
  Signals s;
  watch(parental, s);
  const SystemTime t = now;
  ASSERT_TRUE(unlockNow(parental, QStringLiteral("2580")).ok);
  now = t + 300s;
  ASSERT_TRUE(unlockNow(parental, QStringLiteral("2580")).ok);
  EXPECT_EQ(s.locked, 1);  // still unlocked: no change to announce
  EXPECT_EQ(relockTimer(parental)->interval(), 600'000);
  // The second PIN at 300 s moves the end to 300 + 600 = 900 s, so 899 s is still open although
  // the first window would have ended at 600 s.
  now = t + 899s;
  EXPECT_FALSE(parental.locked());
  now = t + 900s;
  EXPECT_TRUE(parental.locked());
  fireRelockTimer(parental);
  EXPECT_EQ(s.locked, 2);
}

TEST_F(ParentalControllerTest, LockClosesTheWindowAndStopsTheTimer) {
  ParentalController parental(store);
  enableNow(parental, QStringLiteral("2580"));
  ASSERT_TRUE(unlockNow(parental, QStringLiteral("2580")).ok);
  Signals s;
  watch(parental, s);
  parental.lock();
  EXPECT_TRUE(parental.locked());
  EXPECT_EQ(s.locked, 1);
  EXPECT_FALSE(relockTimer(parental)->isActive());
  // Locking what is already locked announces nothing, so the count stays at 1.
  parental.lock();
  EXPECT_EQ(s.locked, 1);
}

TEST_F(ParentalControllerTest, AdultContentIsRestrictedOnlyWhileLocked) {
  ParentalController parental(store);
  const Channel adult("Late", "http://example.test/1", Channel::Fields{.group = SharedText("XXX")});
  const Channel news("News", "http://example.test/2", Channel::Fields{.group = SharedText("Noticias")});
  const Channel loose("Loose", "http://example.test/3");
  struct Row {
    const char* state;
    bool adult, news, loose, adultCategory;
  };
  // Checks one state of the control against the same three channels and three labels. "Adult Swim"
  // and a missing label must stay free in every state, so they are not part of the row.
  const auto expect = [&](const Row& r) {
    SCOPED_TRACE(r.state);
    EXPECT_EQ(parental.restrictsChannel(adult), r.adult);
    EXPECT_EQ(parental.restrictsChannel(news), r.news);
    EXPECT_EQ(parental.restrictsChannel(loose), r.loose);
    EXPECT_EQ(parental.restrictsLabel(QStringLiteral(" Películas +18 ")), r.adultCategory);
    EXPECT_FALSE(parental.restrictsLabel(QStringLiteral("Adult Swim")));
    EXPECT_FALSE(parental.restrictsLabel(std::nullopt));
  };
  expect({"off", false, false, false, false});
  enableNow(parental, QStringLiteral("2580"));
  expect({"locked", true, false, false, true});
  ASSERT_TRUE(unlockNow(parental, QStringLiteral("2580")).ok);
  expect({"unlocked", false, false, false, false});
  parental.lock();
  expect({"locked again", true, false, false, true});
}

TEST_F(ParentalControllerTest, ChangePinAndDisable) {
  ParentalController parental(store);
  enableNow(parental, QStringLiteral("2580"));
  Signals s;
  watch(parental, s);

  // An invalid new PIN is refused at once and counts nothing.
  EXPECT_THROW(parental.changePin(QStringLiteral("0000"), QStringLiteral("12345678x"), {}), PinFormatError);

  std::optional<PinCheck> changed;
  parental.changePin(QStringLiteral("0000"), QStringLiteral("97531"), [&](const PinCheck& c) { changed = c; });
  ASSERT_TRUE(waitFor([&] { return changed.has_value(); }));
  EXPECT_FALSE(changed->ok);
  // Four left, not three: the call refused above for its format used up no attempt, even though
  // its current PIN was wrong too.
  EXPECT_EQ(changed->attemptsLeft, 4);  // the first counted failure
  changed.reset();
  parental.changePin(QStringLiteral("2580"), QStringLiteral("97531"), [&](const PinCheck& c) { changed = c; });
  ASSERT_TRUE(waitFor([&] { return changed.has_value(); }));
  EXPECT_TRUE(changed->ok);
  // Neither the failed change nor the successful one touches the enabled or locked state, so no
  // signal goes out.
  EXPECT_EQ(s.enabled, 0);
  EXPECT_EQ(s.locked, 0);

  std::optional<PinCheck> disabled;
  // The old PIN must fail once the change has succeeded, and a failed disable leaves the control
  // on.
  parental.disable(QStringLiteral("2580"), [&](const PinCheck& c) { disabled = c; });
  ASSERT_TRUE(waitFor([&] { return disabled.has_value(); }));
  EXPECT_FALSE(disabled->ok);
  EXPECT_TRUE(parental.enabled());

  disabled.reset();
  parental.disable(QStringLiteral("97531"), [&](const PinCheck& c) { disabled = c; });
  ASSERT_TRUE(waitFor([&] { return disabled.has_value(); }));
  EXPECT_TRUE(disabled->ok);
  EXPECT_FALSE(parental.enabled());
  EXPECT_FALSE(parental.locked());
  EXPECT_EQ(s.enabled, 1);
  EXPECT_EQ(s.locked, 1);
  EXPECT_EQ(store.getString(kParentalPinKey), std::nullopt);
  EXPECT_EQ(store.getString(kParentalThrottleKey), std::nullopt);
  // A new controller on the same store also starts off, so nothing left behind turns the control
  // on again.
  EXPECT_FALSE(ParentalController(store).enabled());
}

TEST_F(ParentalControllerTest, StoredLockOutBlocksAfterARestart) {
  {
    // The inner scope destroys this controller, so the next one can know of the five failures only
    // through the store.
    ParentalController parental(store);
    enableNow(parental, QStringLiteral("2580"));
    for (int i = 0; i < 5; ++i) (void)unlockNow(parental, QStringLiteral("1111"));
  }
  now += 5s;
  ParentalController restarted(store);
  EXPECT_TRUE(restarted.locked());
  const PinCheck check = unlockNow(restarted, QStringLiteral("2580"));
  EXPECT_FALSE(check.ok);
  // The clock stood still during the failures and then moved 5 s, so 25 s remain of a 30 s
  // lock-out. Even the right PIN is refused until it ends.
  EXPECT_EQ(check.remaining, 25s);
  EXPECT_TRUE(restarted.locked());
}

// Several checks started together on the controller's workers: each wrong
// PIN is counted once or refused by the lock-out; none is lost.
TEST_F(ParentalControllerTest, OverlappingChecksAreAllCounted) {
  ParentalController parental(store);
  enableNow(parental, QStringLiteral("2580"));
  constexpr int kChecks = 8;
  std::vector<PinCheck> results;
  for (int i = 0; i < kChecks; ++i) {
    parental.unlock(QStringLiteral("1111"), [&](const PinCheck& c) { results.push_back(c); });
  }
  ASSERT_TRUE(waitFor([&] { return results.size() == kChecks; }));
  std::vector<int> attempts;
  for (const PinCheck& r : results) {
    EXPECT_FALSE(r.ok);
    // Of eight wrong PINs the first four counted leave 4, 3, 2 and 1. The fifth leaves 0 and the
    // other three meet the lock-out, so those four results are dropped here.
    if (r.attemptsLeft > 0) attempts.push_back(r.attemptsLeft);
  }
  // The checks may finish in any order, so the values are sorted before comparing.
  std::sort(attempts.begin(), attempts.end());
  EXPECT_EQ(attempts, (std::vector<int>{1, 2, 3, 4}));
  const auto throttle = PinThrottle::fromJson(nlohmann::ordered_json::parse(*store.getString(kParentalThrottleKey)));
  // Five and not eight: checks refused by the lock-out add no failure to the stored count.
  EXPECT_EQ(throttle.failures, 5);
}

TEST_F(ParentalControllerTest, DestroyingTheControllerWithWorkInFlightRunsNoCallback) {
  // Declared outside the inner scope so that it outlives the controller and a late callback would
  // still have somewhere to write.
  bool called = false;
  {
    ParentalController parental(store);
    parental.unlock(QStringLiteral("1234"), [&](const PinCheck&) { called = true; });
  }
  // Delivers whatever was queued before the controller went, so a callback left in the queue would
  // show up here.
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tavero

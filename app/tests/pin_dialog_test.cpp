/*
 * Tests the PIN prompt's logic without a view, from the pure helpers up to PinPrompt over a real
 * ParentalController. The helper tests are tables: a PinCheck becomes a failure kind, a count and
 * a sentence, and an old and a new field text become the text to keep. The prompt tests submit
 * PINs, run the event loop until the check has come back and then read the error and the recorded
 * signals. Prompts built over the fixture's `parental` share its failure count, so one prompt can
 * show what another has left behind.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <optional>
#include <vector>

#include "l10n/locale_resolution.h"
#include "support/qt_wait.h"
#include "util/clock.h"
#include "widgets/pin_dialog.h"

namespace tavero {
namespace {

using test::waitFor;

using namespace std::chrono_literals;
using Kind = PinFailure::Kind;

TEST(PinFailureReason, Table) {
  struct Row {
    const char* what;
    PinCheck check;
    PinFailure expected;
  };
  // A wait is cut to whole seconds first: 59.5 s counts as 59 and stays in seconds instead of
  // becoming 1 min. From 60 s on, minutes round up, so 61 s gives 2, and a wait below one second
  // is raised to 1 so that nobody reads "0 s".
  const Row rows[] = {
      {"4 attempts left", {false, 4, 0ms}, {Kind::wrongAttempts, 4}},
      {"1 attempt left", {false, 1, 0ms}, {Kind::wrongAttempts, 1}},
      {"fifth wrong PIN", {false, 0, 30s}, {Kind::lockedOutSeconds, 30}},
      {"90 s", {false, 0, 90s}, {Kind::lockedOutMinutes, 2}},
      {"60 s exactly", {false, 0, 60s}, {Kind::lockedOutMinutes, 1}},
      {"61 s", {false, 0, 61s}, {Kind::lockedOutMinutes, 2}},
      {"119.9 s counts its whole seconds", {false, 0, 119'900ms}, {Kind::lockedOutMinutes, 2}},
      {"120 s", {false, 0, 120s}, {Kind::lockedOutMinutes, 2}},
      {"900 s", {false, 0, 900s}, {Kind::lockedOutMinutes, 15}},
      {"59.5 s", {false, 0, 59'500ms}, {Kind::lockedOutSeconds, 59}},
      {"0.4 s is raised to 1", {false, 0, 400ms}, {Kind::lockedOutSeconds, 1}},
      {"1 ms", {false, 0, 1ms}, {Kind::lockedOutSeconds, 1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const PinFailure f = pinFailureReason(r.check);
    EXPECT_EQ(f.kind, r.expected.kind);
    EXPECT_EQ(f.count, r.expected.count);
  }
}

TEST(PinFailureMessage, EnglishSentences) {
  // The expected sentences are English, so the locale has to be fixed before the first message is
  // built.
  setCurrentLocale(AppLanguage::en);
  struct Row {
    PinCheck check;
    const char* text;
  };
  const Row rows[] = {
      {{false, 4, 0ms}, "Wrong PIN. 4 attempts left before you have to wait."},
      {{false, 1, 0ms}, "Wrong PIN. 1 attempt left before you have to wait."},
      {{false, 0, 30s}, "Too many attempts. Try again in 30 s."},
      {{false, 0, 90s}, "Too many attempts. Try again in 2 min."},
      {{false, 0, 400ms}, "Too many attempts. Try again in 1 s."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(pinFailureMessage(r.check), QString::fromUtf8(r.text));
  }
  forgetCurrentLocale();
}

TEST(PinFieldFilter, DigitsOnlyAndAtMostEight) {
  struct Row {
    const char* what;
    QString oldText;
    QString newText;
    QString expected;
  };
  // With eight digits already there, an insertion leaves the old text alone: cutting 123496789 to
  // eight would give 12349678 instead. The Arabic-Indic three is a digit to Unicode but is dropped
  // here, so the filter has to test for ASCII digits. In the ten-digit row two adjacent literals
  // join into 1234567890.
  const Row rows[] = {
      {"typing a digit", "12", "123", "123"},
      {"typing a letter", "12", "12a", "12"},
      {"typing a blank", "12", "12 ", "12"},
      {"a non-ASCII digit", "12", QString::fromUtf8("12٣"), "12"},
      {"pasting text with letters", "", "pin: 12-34 56", "123456"},
      {"the eighth digit", "1234567", "12345678", "12345678"},
      {"a ninth digit is refused", "12345678", "123456789", "12345678"},
      {"a ninth digit in the middle is refused", "12345678", "123496789", "12345678"},
      {"pasting ten digits keeps the first eight", "12",
       "12"
       "34567890",
       "12345678"},
      {"deleting", "1234", "123", "123"},
      {"emptying", "1234", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(filterPinText(r.oldText, r.newText), r.expected);
  }
}

class PinPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // enable() reports through a callback, so the event loop has to run before the PIN is in
    // force. A fatal failure here keeps the test body from running.
    bool done = false;
    parental.enable(QStringLiteral("2580"), [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
  }

  // Records what a prompt tells its view.
  struct Seen {
    std::vector<bool> finished;
    int refused = 0;
  };
  // Connect before begin(), which may emit finished at once. The lambdas hold a reference to
  // `seen`, so it has to be alive whenever the prompt emits.
  static void watch(PinPrompt& p, Seen& seen) {
    QObject::connect(&p, &PinPrompt::finished, [&seen](bool accepted) { seen.finished.push_back(accepted); });
    QObject::connect(&p, &PinPrompt::pinRefused, [&seen] { ++seen.refused; });
  }

  // Submits and waits until the check has come back.
  bool submitAndWait(PinPrompt& p, const QString& text) {
    p.submit(text);
    // An entry that starts no check leaves the prompt idle, and waiting for an answer would prove
    // nothing.
    if (!p.busy()) return false;
    // A right PIN leaves the prompt busy for good, so isFinished() has to end the wait as well.
    return waitFor([&] { return !p.busy() || p.isFinished(); });
  }

  // The clock's lambda reads this member on each call, so `now += 20s` moves the time at once. It
  // is declared before the clock, and the store before the controller, because members are built
  // in that order.
  SystemTime now{std::chrono::milliseconds(1'714'564'800'000)};
  ScopedAppClock clock{[this] { return now; }};
  MemoryStore store;
  ParentalController parental{store};
};

TEST_F(PinPromptTest, NoPromptWhileOffOrUnlocked) {
  {
    PinPrompt prompt;  // no controller at all
    Seen seen;
    watch(prompt, seen);
    EXPECT_FALSE(prompt.begin());
    EXPECT_EQ(seen.finished, std::vector<bool>{true});
  }
  {
    MemoryStore offStore;
    ParentalController off(offStore);
    PinPrompt prompt(&off);
    Seen seen;
    watch(prompt, seen);
    EXPECT_FALSE(prompt.begin());
    EXPECT_EQ(seen.finished, std::vector<bool>{true});
  }
  // Unlocking through one prompt opens the shared controller, so the next prompt has nothing to
  // ask and finishes with true.
  PinPrompt first(&parental);
  ASSERT_TRUE(first.begin());
  ASSERT_TRUE(submitAndWait(first, QStringLiteral("2580")));
  ASSERT_FALSE(parental.locked());
  PinPrompt second(&parental);
  Seen seen;
  watch(second, seen);
  EXPECT_FALSE(second.begin());
  EXPECT_EQ(seen.finished, std::vector<bool>{true});
}

TEST_F(PinPromptTest, WrongPinsTellWhyAndTheRightOneFinishes) {
  PinPrompt prompt(&parental);
  Seen seen;
  watch(prompt, seen);
  ASSERT_TRUE(prompt.begin());
  EXPECT_FALSE(prompt.hasError());
  EXPECT_TRUE(prompt.errorText().isEmpty());

  // Empty and blank entries do nothing.
  prompt.submit(QString());
  prompt.submit(QStringLiteral("   "));
  EXPECT_FALSE(prompt.busy());

  ASSERT_TRUE(submitAndWait(prompt, QStringLiteral("1111")));
  EXPECT_FALSE(prompt.busy());
  EXPECT_TRUE(prompt.hasError());
  EXPECT_EQ(prompt.error(), (PinFailure{Kind::wrongAttempts, 4}));
  EXPECT_EQ(prompt.errorText(), pinFailureMessage(PinCheck{false, 4, 0ms}));
  EXPECT_EQ(seen.refused, 1);
  EXPECT_TRUE(seen.finished.empty());

  // Three more failures take the attempts left from 4 to 1. Blanks around digits do not stop the
  // check, unlike an entry of blanks alone.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(submitAndWait(prompt, QStringLiteral(" 1111 ")));
  EXPECT_EQ(prompt.error(), (PinFailure{Kind::wrongAttempts, 1}));
  ASSERT_TRUE(submitAndWait(prompt, QStringLiteral("1111")));
  EXPECT_EQ(prompt.error(), (PinFailure{Kind::lockedOutSeconds, 30}));

  // During the lock-out even the right PIN is refused with the time left.
  now += 20s;
  ASSERT_TRUE(submitAndWait(prompt, QStringLiteral("2580")));
  // 30 s minus the 20 s that have passed; the refused try does not start the lock-out anew.
  EXPECT_EQ(prompt.error(), (PinFailure{Kind::lockedOutSeconds, 10}));
  // One first try, three in the loop, the fifth wrong one and the right PIN during the lock-out: 1
  // + 3 + 1 + 1 = 6.
  EXPECT_EQ(seen.refused, 6);

  now += 10s;
  ASSERT_TRUE(submitAndWait(prompt, QStringLiteral("2580")));
  EXPECT_EQ(seen.finished, std::vector<bool>{true});
  EXPECT_TRUE(prompt.isFinished());
  EXPECT_FALSE(parental.locked());
  EXPECT_EQ(seen.refused, 6);

  // The prompt stays busy after success (its dialog closes with it) and
  // takes no further PINs: the next check elsewhere is the first failure.
  EXPECT_TRUE(prompt.busy());
  prompt.submit(QStringLiteral("1111"));
  std::optional<PinCheck> next;
  parental.unlock(QStringLiteral("1111"), [&](const PinCheck& c) { next = c; });
  ASSERT_TRUE(waitFor([&] { return next.has_value(); }));
  // Four left means that the success cleared the earlier failures and that the PIN submitted just
  // before was not counted; otherwise this would be 3.
  EXPECT_EQ(next->attemptsLeft, 4);
  EXPECT_EQ(seen.finished, std::vector<bool>{true});
}

TEST_F(PinPromptTest, OneCheckAtATime) {
  PinPrompt prompt(&parental);
  ASSERT_TRUE(prompt.begin());
  prompt.submit(QStringLiteral("1111"));
  ASSERT_TRUE(prompt.busy());
  prompt.submit(QStringLiteral("2222"));  // ignored while busy
  ASSERT_TRUE(waitFor([&] { return !prompt.busy(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(prompt.error(), (PinFailure{Kind::wrongAttempts, 4}));
  PinPrompt other(&parental);
  ASSERT_TRUE(other.begin());
  ASSERT_TRUE(submitAndWait(other, QStringLiteral("3333")));
  // The second prompt reads the shared count: 1111 and 3333 make two failures, so 3 are left. Had
  // 2222 been checked too, it would be 2.
  EXPECT_EQ(other.error(), (PinFailure{Kind::wrongAttempts, 3}));
}

TEST_F(PinPromptTest, CancelFinishesWithFalseAndCountsNothing) {
  PinPrompt prompt(&parental);
  Seen seen;
  watch(prompt, seen);
  ASSERT_TRUE(prompt.begin());
  prompt.close();
  // A second close() must not emit finished again.
  prompt.close();
  EXPECT_EQ(seen.finished, std::vector<bool>{false});
  PinPrompt next(&parental);
  ASSERT_TRUE(next.begin());
  ASSERT_TRUE(submitAndWait(next, QStringLiteral("1111")));
  EXPECT_EQ(next.error(), (PinFailure{Kind::wrongAttempts, 4}));
}

TEST_F(PinPromptTest, ClosedWhileCheckingIgnoresTheResult) {
  PinPrompt prompt(&parental);
  Seen seen;
  watch(prompt, seen);
  ASSERT_TRUE(prompt.begin());
  prompt.submit(QStringLiteral("2580"));
  ASSERT_TRUE(prompt.busy());
  prompt.close();
  // The closed prompt no longer reports, so the controller itself tells when the check is through:
  // the PIN still unlocks it.
  ASSERT_TRUE(waitFor([&] { return !parental.locked(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(seen.finished, std::vector<bool>{false});
  EXPECT_EQ(seen.refused, 0);

  // A prompt destroyed while its check runs is not called back.
  parental.lock();
  auto* doomed = new PinPrompt(&parental);
  ASSERT_TRUE(doomed->begin());
  doomed->submit(QStringLiteral("1111"));
  delete doomed;
  // Its PIN is still checked and counted.
  ASSERT_TRUE(waitFor([&] {
    // Until the first failure is written the key may be absent, which just keeps the wait going.
    const auto text = store.getString(kParentalThrottleKey);
    return text && PinThrottle::fromJson(nlohmann::ordered_json::parse(*text)).failures == 1;
  }));
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace tavero

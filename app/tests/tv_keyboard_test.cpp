// The TV on-screen keyboard's state machine in virtual time: a fake clock
// with timers and frames, a host whose answers and inset the test sets, and
// nodes that are plain objects.

#include "tv/tv_keyboard.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace tavero::tv {
namespace {

// Drives the keyboard's state machine without real time or a real platform. The clock runs timers
// and frame callbacks when a test calls advance() or frame(), and the fake host feeds back
// visibility answers, the inset and focus, and counts what is sent to it. The fixture joins them:
// focus changes on the host go straight into focusChanged(), and changes of floating are recorded
// in order. A typical test fills the host's answers, opens the keyboard on the field, lets one
// frame give the focus back, then moves time on in steps of the 250 ms poll.
class VirtualClock : public TvKeyboardClock {
 public:
  int start(int milliseconds, bool repeating, std::function<void()> callback) override {
    const int id = next_++;
    timers_[id] = {now_ + milliseconds, milliseconds, repeating, std::move(callback)};
    return id;
  }
  void cancel(int id) override { timers_.erase(id); }
  void afterNextFrame(std::function<void()> callback) override { frames_.push_back(std::move(callback)); }

  void frame() {
    // The callbacks are taken out before they run, so one that asks for another frame waits for
    // the next call and does not change the vector being walked.
    auto pending = std::move(frames_);
    frames_.clear();
    for (auto& callback : pending) callback();
  }
  // Runs every timer due up to now + ms, in time order.
  void advance(int milliseconds) {
    const long end = now_ + milliseconds;
    for (;;) {
      auto due = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        // Picks the earliest timer that is due by the end. The comparison is strict and the map is
        // ordered by id, so of two timers due at the same moment the one started first runs first.
        if (it->second.at <= end && (due == timers_.end() || it->second.at < due->second.at)) due = it;
      }
      if (due == timers_.end()) break;
      now_ = due->second.at;
      // The callback is copied and the timer re-armed or erased before the call, because the
      // callback may cancel its own timer or start new ones. A timer it starts inside the window
      // still runs in this same advance().
      auto callback = due->second.callback;
      if (due->second.repeating) {
        // Counts from the due time, so a 250 ms timer falls at 250, 500 and 750 however the test
        // splits its steps. The period must be above 0, or the timer would stay due and the loop
        // would not end.
        due->second.at += due->second.period;
      } else {
        timers_.erase(due);
      }
      callback();
    }
    now_ = end;
  }
  std::size_t runningTimers() const { return timers_.size(); }

 private:
  struct Timer {
    long at;
    int period;
    bool repeating;
    std::function<void()> callback;
  };
  long now_ = 0;
  int next_ = 1;
  std::map<int, Timer> timers_;
  std::vector<std::function<void()>> frames_;
};

class FakeHost : public TvKeyboardHost {
 public:
  // Answers of the host channel, one per poll; an empty queue answers
  // nothing (no handler).
  std::deque<std::optional<bool>> answers;
  bool inset = false;
  bool silent = false;
  QObject* focus = nullptr;
  std::vector<QObject*> textFields;
  int shows = 0;
  int hides = 0;
  int autofillFinished = 0;
  // A keyboard that answers later keeps its callbacks here.
  bool deferAnswers = false;
  std::vector<std::function<void(std::optional<bool>)>> deferred;

  void queryVisible(std::function<void(std::optional<bool>)> answer) override {
    if (deferAnswers) {
      deferred.push_back(std::move(answer));
      return;
    }
    // Stays empty when the queue has run out, which is the answer of a platform without a handler
    // and makes the inset decide.
    std::optional<bool> next;
    if (!answers.empty()) {
      next = answers.front();
      answers.pop_front();
    }
    answer(next);
  }
  bool bottomInset() const override { return inset; }
  void useSilentInput(bool s) override { silent = s; }
  bool isTextField(QObject* node) const override {
    return node != nullptr && std::find(textFields.begin(), textFields.end(), node) != textFields.end();
  }
  bool holdsFocus(QObject* node) const override { return focus == node; }
  void takeFocusFrom(QObject* node) override {
    if (focus == node) focus = nullptr;
    // The report comes synchronously, so focusChanged() runs while the keyboard is still inside
    // its own open(). It is sent even if the focus did not change.
    if (onFocus) onFocus(focus);
  }
  void giveFocusTo(QObject* node) override {
    focus = node;
    if (onFocus) onFocus(focus);
  }
  void finishAutofill() override { ++autofillFinished; }
  void sendShow() override { ++shows; }
  void sendHide() override { ++hides; }
  std::function<void(QObject*)> onFocus;
};

class TvKeyboardTest : public ::testing::Test {
 protected:
  TvKeyboardTest() : keyboard(clock, host) {
    host.textFields = {&field, &secondField};
    host.onFocus = [this](QObject* node) { keyboard.focusChanged(node); };
    keyboard.onFloatingChanged = [this](bool floating) { floatingChanges.push_back(floating); };
    keyboard.install();
    // Set directly and not through giveFocusTo(), so the keyboard receives no focus change before
    // the test begins.
    host.focus = &field;
  }
  // Select on the field: open, the refocus frame, the show delay.
  void openOnField() {
    keyboard.open(&field);
    clock.frame();
  }
  void moveFocus(QObject* node) { host.giveFocusTo(node); }

  // The clock and host are declared before the keyboard built on them, so they are constructed
  // earlier and destroyed later.
  VirtualClock clock;
  FakeHost host;
  TvKeyboard keyboard;
  QObject field;
  QObject secondField;
  QObject button;
  std::vector<bool> floatingChanges;
};

TEST_F(TvKeyboardTest, InstallMakesTheSilentControlCurrentAndOpenRestoresThePlatformOne) {
  EXPECT_TRUE(host.silent);
  openOnField();
  EXPECT_FALSE(host.silent);
  EXPECT_TRUE(keyboard.active());
  EXPECT_EQ(host.focus, &field) << "the field has the focus back after the frame";
  EXPECT_EQ(host.shows, 0);
  // 299 and 1 ms pin the delay from both sides: nothing is sent one millisecond early.
  clock.advance(299);
  EXPECT_EQ(host.shows, 0);
  clock.advance(1);
  EXPECT_EQ(host.shows, 1) << "TextInput.show 300 ms after the refocus";
}

TEST_F(TvKeyboardTest, OpenWithoutInstallDoesNothing) {
  VirtualClock otherClock;
  FakeHost otherHost;
  TvKeyboard fresh(otherClock, otherHost);
  fresh.open(&field);
  EXPECT_FALSE(fresh.active());
  EXPECT_EQ(otherClock.runningTimers(), 0u);
}

TEST_F(TvKeyboardTest, FalseFalseTrueDoesNotCloseAndResetsTheCount) {
  host.answers = {false, false, true, false, false, true};
  openOnField();
  // Three polls, at 250, 500 and 750 ms, take the first three answers. The true one starts the
  // count of false answers over.
  clock.advance(750);
  EXPECT_TRUE(keyboard.active());
  EXPECT_EQ(keyboard.lastReport(), std::optional<bool>(true));
  // Two more false answers after the true one stay below three in a row.
  clock.advance(750);
  EXPECT_TRUE(keyboard.active());
  EXPECT_EQ(keyboard.lastReport(), std::optional<bool>(true));
}

TEST_F(TvKeyboardTest, ThreeFalseAnswersAfterVisibleClose) {
  host.answers = {true, false, false, false};
  openOnField();
  clock.advance(250);
  EXPECT_TRUE(keyboard.floating()) << "visible with no inset: it floats over the page";
  clock.advance(500);
  EXPECT_TRUE(keyboard.active());
  EXPECT_TRUE(keyboard.floating()) << "floating keeps its value through the first two false answers";
  // The poll at 1000 ms brings the third false answer in a row after the true one at 250 ms, and
  // that closes the keyboard and stops its timers.
  clock.advance(250);
  EXPECT_FALSE(keyboard.active());
  EXPECT_FALSE(keyboard.floating());
  EXPECT_EQ(keyboard.lastReport(), std::nullopt);
  EXPECT_TRUE(host.silent);
  EXPECT_EQ(host.hides, 0) << "closing alone sends nothing";
  EXPECT_EQ(clock.runningTimers(), 0u);
  EXPECT_EQ(floatingChanges, (std::vector<bool>{true, false}));
}

TEST_F(TvKeyboardTest, WithoutAHandlerTheWindowInsetDecides) {
  host.inset = true;
  openOnField();
  clock.advance(250);
  EXPECT_EQ(keyboard.lastReport(), std::optional<bool>(true));
  EXPECT_FALSE(keyboard.floating()) << "a keyboard that makes room does not float";
  host.inset = false;
  // The polls at 500 and 750 ms see no inset, which counts like two false answers; the one at 1000
  // ms is the third.
  clock.advance(500);
  EXPECT_TRUE(keyboard.active());
  clock.advance(250);
  EXPECT_FALSE(keyboard.active()) << "the third poll after the inset went away closes";
  EXPECT_TRUE(floatingChanges.empty()) << "the page was never lifted";
}

TEST_F(TvKeyboardTest, AKeyboardThatNeverShowsStaysActiveUntilTheFocusLeaves) {
  openOnField();
  clock.advance(5000);
  EXPECT_TRUE(keyboard.active()) << "no answer and no inset: nothing is known";
  host.answers = {false, false, false, false};
  // Four polls and four false answers, one more than would close a keyboard that had been visible
  // before.
  clock.advance(1000);
  EXPECT_TRUE(keyboard.active()) << "false answers do not close before it was seen";
  EXPECT_EQ(keyboard.lastReport(), std::optional<bool>(false));
}

TEST_F(TvKeyboardTest, FocusMovesBetweenFieldsKeepItAndToAButtonCloseIt) {
  host.answers = {true};
  openOnField();
  clock.advance(250);
  moveFocus(&secondField);
  EXPECT_TRUE(keyboard.active());
  EXPECT_EQ(host.hides, 0);
  moveFocus(&button);
  EXPECT_FALSE(keyboard.active());
  EXPECT_EQ(host.hides, 1);
  EXPECT_EQ(host.autofillFinished, 1);
  // Focus alone does not open the keyboard: it stays idle on the field, so leaving it again has
  // nothing to hide.
  moveFocus(&field);
  moveFocus(&button);
  EXPECT_EQ(host.hides, 1) << "an idle keyboard sends no second hide";
}

TEST_F(TvKeyboardTest, TheRefocusOfOpenDoesNotCloseIt) {
  keyboard.open(&field);
  EXPECT_EQ(host.focus, nullptr) << "open took the focus away";
  EXPECT_TRUE(keyboard.active()) << "the focus change in between was ignored";
  clock.frame();
  EXPECT_EQ(host.focus, &field);
  EXPECT_TRUE(keyboard.active());
  EXPECT_EQ(host.hides, 0);
}

TEST_F(TvKeyboardTest, TheShowTimerAfterLeavingTheFieldSendsNothing) {
  openOnField();
  clock.advance(100);
  moveFocus(&secondField);  // still a field: the keyboard stays active
  // Completes the 300 ms after the refocus, so the show timer is due now. It asks whether the
  // field it was opened on still holds the focus, and skips the show because the second field has
  // it.
  clock.advance(200);
  EXPECT_EQ(host.shows, 0) << "the field no longer holds the focus";
  EXPECT_TRUE(keyboard.active());
}

TEST_F(TvKeyboardTest, AnAnswerAfterClosingIsIgnored) {
  host.deferAnswers = true;
  openOnField();
  clock.advance(250);
  ASSERT_EQ(host.deferred.size(), 1u);
  moveFocus(&button);
  ASSERT_FALSE(keyboard.active());
  // The answer to a poll sent before closing arrives now. Taking it would make a closed keyboard
  // report itself as visible and floating.
  host.deferred.front()(true);
  EXPECT_FALSE(keyboard.active());
  EXPECT_EQ(keyboard.lastReport(), std::nullopt);
  EXPECT_FALSE(keyboard.floating());
}

}  // namespace
}  // namespace tavero::tv

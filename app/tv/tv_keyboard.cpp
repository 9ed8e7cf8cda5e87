/*
 * Runs the on-screen keyboard's state from open to close. After install, open starts a repeating
 * poll and a refocus that ends in the delayed show request; the poll's answers update the floating
 * state. Either enough hidden answers or focus on something other than a text field leads to
 * close, which resets the state and restores silent input.
 */
#include "tv/tv_keyboard.h"

#include <QPointer>

namespace tavero::tv {

TvKeyboard::TvKeyboard(TvKeyboardClock& clock, TvKeyboardHost& host) : clock_(clock), host_(host) {}

// Timer callbacks hold a bare `this`, so they must be cancelled here, while the clock still
// exists.
TvKeyboard::~TvKeyboard() { cancelTimers(); }

void TvKeyboard::install() {
  if (installed_) return;
  installed_ = true;
  host_.useSilentInput(true);
}

void TvKeyboard::open(QObject* node) {
  if (!installed_ || node == nullptr) return;
  active_ = true;
  host_.useSilentInput(false);
  // The watch.
  if (pollTimer_ != 0) clock_.cancel(pollTimer_);
  falseCount_ = 0;
  pollTimer_ = clock_.start(kPollMilliseconds, true, [this] { poll(); });
  // Focus away and back, so the field connects to the platform's control.
  refocusing_ = true;
  // refocusing_ is set first because this focus change may come back through focusChanged, which
  // would otherwise close the keyboard being opened.
  host_.takeFocusFrom(node);
  QPointer<QObject> field(node);
  std::weak_ptr<bool> alive = alive_;
  clock_.afterNextFrame([this, field, alive] {
    if (alive.expired()) return;
    if (field) host_.giveFocusTo(field);
    refocusing_ = false;
    if (showTimer_ != 0) clock_.cancel(showTimer_);
    showTimer_ = clock_.start(kShowDelayMilliseconds, false, [this, field] {
      showTimer_ = 0;
      if (active_ && field && host_.holdsFocus(field)) host_.sendShow();
    });
  });
}

void TvKeyboard::focusChanged(QObject* newFocus) {
  if (!active_ || refocusing_) return;
  if (host_.isTextField(newFocus)) return;
  close();
  host_.finishAutofill();
  host_.sendHide();
}

void TvKeyboard::poll() {
  std::weak_ptr<bool> alive = alive_;
  host_.queryVisible([this, alive](std::optional<bool> visible) {
    if (alive.expired()) return;
    answer(visible);
  });
}

void TvKeyboard::answer(std::optional<bool> visible) {
  // An answer that arrives after closing belongs to no open keyboard.
  if (!active_) return;
  // Without an answer, an inset means shown, and a keyboard seen earlier means hidden; before
  // that, nothing is counted.
  if (!visible) {
    if (host_.bottomInset()) {
      visible = true;
    } else if (seenVisible_) {
      visible = false;
    } else {
      return;
    }
  }
  if (!*visible) {
    ++falseCount_;
    // The first two hidden answers leave the last report and the floating state as they were.
    if (falseCount_ < kFalseAnswersToClose) return;
  } else {
    falseCount_ = 0;
  }
  lastReport_ = visible;
  if (*visible) seenVisible_ = true;
  setFloating(*visible && !host_.bottomInset());
  if (!*visible && seenVisible_) close();
}

void TvKeyboard::close() {
  // A host that answers at once brings this call inside the poll timer's own callback, so the
  // clock's cancel must allow that.
  cancelTimers();
  lastReport_.reset();
  seenVisible_ = false;
  falseCount_ = 0;
  active_ = false;
  setFloating(false);
  host_.useSilentInput(true);
}

void TvKeyboard::setFloating(bool floating) {
  if (floating_ == floating) return;
  floating_ = floating;
  if (onFloatingChanged) onFloatingChanged(floating);
}

void TvKeyboard::cancelTimers() {
  if (pollTimer_ != 0) clock_.cancel(pollTimer_);
  if (showTimer_ != 0) clock_.cancel(showTimer_);
  pollTimer_ = 0;
  showTimer_ = 0;
}

}  // namespace tavero::tv

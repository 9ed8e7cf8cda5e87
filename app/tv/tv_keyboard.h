#pragma once

// The on-screen keyboard of TV mode. Passing a text field with the remote
// must not pop the system keyboard up, so a silent input control is current
// until the user presses select on a field (open). Then the system's own
// input control comes back, the field is refocused on the next frame so it
// connects to it, and "show" is asked for 300 ms later. A watch asks the host
// every 250 ms whether the keyboard is shown and closes the state after three
// "hidden" answers in a row once it was seen; leaving the text fields closes
// it too and asks the platform to hide the keyboard.
//
// Timers, frames, the host and the focus are injected, so the whole machine
// runs in virtual time in tests; TvKeyboardQt (tv_keyboard_qt.h) wires it to
// the window.

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace tavero::tv {

/// Time as the machine sees it: repeating or one-shot timers and a callback
/// after the next frame.
class TvKeyboardClock {
 public:
  virtual ~TvKeyboardClock() = default;
  /// Starts a timer; returns an id for cancel (never 0).
  virtual int start(int milliseconds, bool repeating, std::function<void()> callback) = 0;
  virtual void cancel(int id) = 0;
  virtual void afterNextFrame(std::function<void()> callback) = 0;
};

/// The platform and the window as the machine sees them. Nodes are the
/// focusable items (QQuickItem in the application).
class TvKeyboardHost {
 public:
  virtual ~TvKeyboardHost() = default;
  /// Asks the host channel whether its keyboard is shown; the answer comes
  /// through the callback, possibly later; nothing when the call failed or no
  /// handler exists.
  virtual void queryVisible(std::function<void(std::optional<bool>)> answer) = 0;
  /// Whether any view of the window reports a bottom inset above 0.
  virtual bool bottomInset() const = 0;
  /// Makes the silent control current (true) or the platform's own (false).
  virtual void useSilentInput(bool silent) = 0;
  virtual bool isTextField(QObject* node) const = 0;
  virtual bool holdsFocus(QObject* node) const = 0;
  virtual void takeFocusFrom(QObject* node) = 0;
  virtual void giveFocusTo(QObject* node) = 0;
  virtual void finishAutofill() = 0;
  /// "TextInput.show" and "TextInput.hide".
  virtual void sendShow() = 0;
  virtual void sendHide() = 0;
};

class TvKeyboard {
 public:
  static constexpr int kPollMilliseconds = 250;
  static constexpr int kShowDelayMilliseconds = 300;
  static constexpr int kFalseAnswersToClose = 3;

  TvKeyboard(TvKeyboardClock& clock, TvKeyboardHost& host);
  ~TvKeyboard();
  TvKeyboard(const TvKeyboard&) = delete;
  TvKeyboard& operator=(const TvKeyboard&) = delete;

  /// Makes the silent control current; later calls do nothing.
  void install();
  /// Shows the keyboard for the text field of `node`; nothing before install.
  void open(QObject* node);
  /// To be called on every change of the focused node.
  void focusChanged(QObject* newFocus);

  bool installed() const { return installed_; }
  bool active() const { return active_; }
  std::optional<bool> lastReport() const { return lastReport_; }
  bool floating() const { return floating_; }
  /// Called whenever floating changes.
  std::function<void(bool)> onFloatingChanged;

 private:
  void poll();
  void answer(std::optional<bool> visible);
  void close();
  void setFloating(bool floating);
  void cancelTimers();

  TvKeyboardClock& clock_;
  TvKeyboardHost& host_;
  bool installed_ = false;
  bool active_ = false;
  bool refocusing_ = false;
  std::optional<bool> lastReport_;
  bool seenVisible_ = false;
  int falseCount_ = 0;
  int pollTimer_ = 0;
  int showTimer_ = 0;
  bool floating_ = false;
  // Guards the callbacks of answers and frames against a destroyed machine.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavero::tv

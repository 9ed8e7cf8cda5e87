#pragma once

// TvKeyboard on a Qt window: QTimer timers, frames from the window, the
// focus of its items, and the platform's input method. The host channel
// "mx.quendix.taverotv/ime" has no handler on this platform: the "visible"
// question goes to the input method instead, which answers "shown" while
// its input panel is up and nothing otherwise; the watch then falls back to
// the window's bottom inset. Qt never resizes a window for its input panel,
// so only a keyboard wholly outside the window counts as one; a keyboard
// over the window floats, and the page lifts above its rectangle.
// "TextInput.show" and "TextInput.hide" are QInputMethod::show() and hide().
// The silent control: while it is current, a focused text field tells the
// platform's input method that it takes no input, so no keyboard comes up
// when the remote passes it (on-screen keyboards show themselves for any
// field that accepts input); it still takes the keys of a real keyboard.

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

#include "tv/tv_keyboard.h"

class QQuickItem;
class QQuickWindow;
class QTimer;

namespace tavero::tv {

class TvKeyboardQt : public QObject, private TvKeyboardClock, private TvKeyboardHost {
  Q_OBJECT

 public:
  static constexpr const char* kChannel = "mx.quendix.taverotv/ime";

  /// `root` takes the focus while a field is refocused.
  TvKeyboardQt(QQuickWindow* window, QQuickItem* root);
  ~TvKeyboardQt() override;

  TvKeyboard& keyboard() { return *keyboard_; }
  bool keyboardVisible() const { return bottomInset(); }

 Q_SIGNALS:
  void floatingChanged(bool floating);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int start(int milliseconds, bool repeating, std::function<void()> callback) override;
  void cancel(int id) override;
  void afterNextFrame(std::function<void()> callback) override;
  void queryVisible(std::function<void(std::optional<bool>)> answer) override;
  bool bottomInset() const override;
  void useSilentInput(bool silent) override;
  bool isTextField(QObject* node) const override;
  bool holdsFocus(QObject* node) const override;
  void takeFocusFrom(QObject* node) override;
  void giveFocusTo(QObject* node) override;
  void finishAutofill() override;
  void sendShow() override;
  void sendHide() override;

  QPointer<QQuickWindow> window_;
  QPointer<QQuickItem> root_;
  std::map<int, QTimer*> timers_;
  int nextTimer_ = 1;
  bool silent_ = false;
  std::unique_ptr<TvKeyboard> keyboard_;
};

}  // namespace tavero::tv

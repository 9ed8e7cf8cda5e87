#pragma once

// Tooltips stay hidden while a window is being resized: every size change
// hides them and they are allowed again once the window has kept its size
// for the guard's delay (400 ms). Every tooltip of the application is a
// GuardedToolTip, which reads `allowed`; the guard that QML makes watches the
// size of every window of the process (main window and pop-out player
// alike), so no window has to report its own changes.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QTimer>

class QQmlEngine;
class QJSEngine;

namespace tavero {

class TooltipGuard : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool allowed READ allowed NOTIFY allowedChanged)
  Q_PROPERTY(int delay READ delay CONSTANT)

 public:
  // Not default-constructible, so that QML makes its singleton by create().
  explicit TooltipGuard(QObject* parent, int delayMs = 400);
  /// The QML singleton: a guard that watches every window of the application.
  static TooltipGuard* create(QQmlEngine* engine, QJSEngine* scriptEngine);
  /// Counts every later resize of any window of the application (a window's
  /// first size included) as `windowResized`.
  void watchApplicationWindows();
  bool allowed() const { return allowed_; }
  int delay() const { return timer_.interval(); }
  /// The window's size or metrics changed: hide tooltips now and allow them
  /// again `delay` after the last change.
  Q_INVOKABLE void windowResized();

 Q_SIGNALS:
  void allowedChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTimer timer_;
  bool allowed_ = true;
};

}  // namespace tavero

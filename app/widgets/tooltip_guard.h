#pragma once

// Tooltips stay hidden while the window is being resized: every size change
// hides them and they are allowed again once the window has kept its size
// for the guard's delay (400 ms). Tooltips of the application bind their
// visibility to `allowed` (ToolTip.visible: hovered && TooltipGuard.allowed).

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QTimer>

namespace tavero {

class TooltipGuard : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool allowed READ allowed NOTIFY allowedChanged)
  Q_PROPERTY(int delay READ delay CONSTANT)

 public:
  explicit TooltipGuard(QObject* parent = nullptr, int delayMs = 400);
  bool allowed() const { return allowed_; }
  int delay() const { return timer_.interval(); }
  /// The window's size or metrics changed: hide tooltips now and allow them
  /// again `delay` after the last change.
  Q_INVOKABLE void windowResized();

 Q_SIGNALS:
  void allowedChanged();

 private:
  QTimer timer_;
  bool allowed_ = true;
};

}  // namespace tavero

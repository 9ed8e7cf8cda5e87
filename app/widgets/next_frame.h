#pragma once
// Waits for a window's next frame on screen. A view that must act "after
// the current frame" (a dialog over a screen that has just been built) arms
// it and acts on `shown`: the screen is drawn first, the dialog follows a
// frame later. A window that shows nothing (none yet, hidden, or minimised
// and so never drawn) still gets `shown`, right away or after `fallbackMs`.

#include <QtQml/qqmlregistration.h>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <memory>

namespace tavero {

class NextFrame : public QObject {
  Q_OBJECT
  QML_ELEMENT
  /// The window whose frames count; null: `shown` comes in the event loop's
  /// next turn.
  Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
  /// How long a window that draws nothing is waited for, in milliseconds.
  Q_PROPERTY(int fallbackMs READ fallbackMs WRITE setFallbackMs NOTIFY fallbackMsChanged)
  /// Armed and not yet shown.
  Q_PROPERTY(bool waiting READ waiting NOTIFY waitingChanged)

 public:
  explicit NextFrame(QObject* parent = nullptr);
  ~NextFrame() override;

  QQuickWindow* window() const { return window_; }
  void setWindow(QQuickWindow* window);
  int fallbackMs() const { return fallbackMs_; }
  void setFallbackMs(int ms);
  bool waiting() const { return waiting_; }

  /// `shown` comes once after the window's next frame is on screen; arming
  /// again while waiting changes nothing.
  Q_INVOKABLE void arm();
  /// Forgets an armed wait: no `shown` for it.
  Q_INVOKABLE void cancel();

 Q_SIGNALS:
  void shown();
  void windowChanged();
  void fallbackMsChanged();
  void waitingChanged();

 private:
  // What the render thread sees of a wait. The frame that counts is the
  // first one synchronised after the wait was armed: at its
  // synchronisation (the GUI thread waiting) every earlier frame is out, so
  // the count of frames out names it.
  struct RenderSide {
    std::atomic<bool> armed{false};
    std::atomic<long long> framesOut{0};
    std::atomic<long long> counted{-1};
    std::atomic<bool> out{false};
  };

  void watch();
  void unwatch();
  void frameOut();
  void finish();
  void setWaiting(bool waiting);

  QPointer<QQuickWindow> window_;
  int fallbackMs_ = 500;
  bool waiting_ = false;
  std::shared_ptr<RenderSide> render_ = std::make_shared<RenderSide>();
  QMetaObject::Connection synchronising_;
  QMetaObject::Connection counting_;
  QMetaObject::Connection swapped_;
  QTimer fallback_;
};

}  // namespace tavero

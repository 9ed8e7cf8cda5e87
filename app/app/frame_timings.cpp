#include "app/frame_timings.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <vector>

namespace tavero {

namespace {

std::chrono::microseconds monotonicNow() {
  static const QElapsedTimer started = [] {
    QElapsedTimer timer;
    timer.start();
    return timer;
  }();
  return std::chrono::microseconds(started.nsecsElapsed() / 1000);
}

}  // namespace

WindowFrameTimings::WindowFrameTimings(QQuickWindow& window, std::shared_ptr<MotionPolicy> policy, Clock clock,
                                       QObject* parent)
    : QObject(parent),
      window_(&window),
      clock_(clock ? std::move(clock) : Clock(&monotonicNow)),
      watcher_(std::move(policy), FrameRateGuard(), [this](bool on) { registerFrames(on); }) {}

WindowFrameTimings::~WindowFrameTimings() { watcher_.stop(); }

void WindowFrameTimings::registerFrames(bool on) {
  if (!on) {
    QObject::disconnect(connection_);
    connection_ = {};
    return;
  }
  if (!window_) return;
  // With the threaded render loop the window presents on the render thread:
  // the moment is taken there, and the watcher hears of it on this thread.
  // A delivery queued before stop() finds the connection gone and is
  // dropped; one queued before this object goes dies with it.
  connection_ = QObject::connect(
      window_, &QQuickWindow::frameSwapped, this,
      [this, clock = clock_] {
        const std::chrono::microseconds presented = clock();
        QMetaObject::invokeMethod(
            this,
            [this, presented] {
              if (connection_) watcher_.onFrameTimings({presented});
            },
            Qt::QueuedConnection);
      },
      Qt::DirectConnection);
}

}  // namespace tavero

#pragma once
// The platform's frame timings for the motion policy's watcher: while an
// animation runs, the moment each frame of its window was presented goes to
// a FrameTimingWatcher, which stops at its verdict and reports a window too
// slow for the animation to the policy.

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <chrono>
#include <functional>
#include <memory>

#include "device/motion_policy.h"

namespace tavero {

class WindowFrameTimings : public QObject {
 public:
  /// Microseconds on a monotonic clock; called on the render thread too.
  using Clock = std::function<std::chrono::microseconds()>;

  /// Watches window's frames for policy (24 frames per second over 2 s).
  /// An empty clock reads a monotonic timer.
  WindowFrameTimings(QQuickWindow& window, std::shared_ptr<MotionPolicy> policy, Clock clock = {},
                     QObject* parent = nullptr);
  ~WindowFrameTimings() override;

  /// start() and stop() register and unregister the frame callback.
  FrameTimingWatcher& watcher() { return watcher_; }

 private:
  void registerFrames(bool on);

  QPointer<QQuickWindow> window_;
  Clock clock_;
  QMetaObject::Connection connection_;
  FrameTimingWatcher watcher_;
};

}  // namespace tavero

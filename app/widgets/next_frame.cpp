#include "widgets/next_frame.h"

namespace tavero {

NextFrame::NextFrame(QObject* parent) : QObject(parent) {
  fallback_.setSingleShot(true);
  connect(&fallback_, &QTimer::timeout, this, &NextFrame::finish);
}

NextFrame::~NextFrame() { unwatch(); }

void NextFrame::setWindow(QQuickWindow* window) {
  if (window_ == window) return;
  unwatch();
  window_ = window;
  if (window_) watch();
  Q_EMIT windowChanged();
  // A wait armed before goes on with this window.
  if (waiting_) {
    waiting_ = false;
    arm();
  }
}

void NextFrame::setFallbackMs(int ms) {
  if (ms == fallbackMs_) return;
  fallbackMs_ = ms;
  Q_EMIT fallbackMsChanged();
}

void NextFrame::watch() {
  // With the threaded render loop these signals come on the render thread:
  // the two direct handlers touch only the shared counters (never this
  // object, which may go meanwhile); the queued one runs here once the
  // frame is out.
  const std::shared_ptr<RenderSide> side = render_;
  synchronising_ = connect(
      window_.data(), &QQuickWindow::beforeSynchronizing, this,
      [side] {
        if (side->armed.exchange(false)) side->counted.store(side->framesOut.load() + 1);
      },
      Qt::DirectConnection);
  counting_ = connect(
      window_.data(), &QQuickWindow::frameSwapped, this,
      [side] {
        const long long out = side->framesOut.fetch_add(1) + 1;
        const long long counted = side->counted.load();
        if (counted >= 0 && out >= counted) side->out.store(true);
      },
      Qt::DirectConnection);
  swapped_ = connect(window_.data(), &QQuickWindow::frameSwapped, this, &NextFrame::frameOut, Qt::QueuedConnection);
}

void NextFrame::unwatch() {
  disconnect(synchronising_);
  disconnect(counting_);
  disconnect(swapped_);
}

void NextFrame::arm() {
  if (waiting_) return;
  setWaiting(true);
  render_->counted.store(-1);
  render_->out.store(false);
  if (window_.isNull() || !window_->isVisible()) {
    fallback_.start(0);
    return;
  }
  render_->armed.store(true);
  fallback_.start(fallbackMs_);
  window_->update();
}

void NextFrame::cancel() {
  render_->armed.store(false);
  render_->counted.store(-1);
  fallback_.stop();
  setWaiting(false);
}

void NextFrame::frameOut() {
  if (waiting_ && render_->out.load()) finish();
}

void NextFrame::finish() {
  if (!waiting_) return;
  render_->armed.store(false);
  render_->counted.store(-1);
  render_->out.store(false);
  fallback_.stop();
  setWaiting(false);
  Q_EMIT shown();
}

void NextFrame::setWaiting(bool waiting) {
  if (waiting == waiting_) return;
  waiting_ = waiting;
  Q_EMIT waitingChanged();
}

}  // namespace tavero

#include "widgets/tooltip_guard.h"

namespace tavero {

TooltipGuard::TooltipGuard(QObject* parent, int delayMs) : QObject(parent) {
  timer_.setSingleShot(true);
  timer_.setInterval(delayMs);
  connect(&timer_, &QTimer::timeout, this, [this] {
    allowed_ = true;
    Q_EMIT allowedChanged();
  });
}

void TooltipGuard::windowResized() {
  timer_.start();  // restarts a pending one
  if (!allowed_) return;
  allowed_ = false;
  Q_EMIT allowedChanged();
}

}  // namespace tavero

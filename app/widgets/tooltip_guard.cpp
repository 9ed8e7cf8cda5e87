#include "widgets/tooltip_guard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

namespace tavero {

TooltipGuard::TooltipGuard(QObject* parent, int delayMs) : QObject(parent) {
  timer_.setSingleShot(true);
  timer_.setInterval(delayMs);
  connect(&timer_, &QTimer::timeout, this, [this] {
    allowed_ = true;
    Q_EMIT allowedChanged();
  });
}

TooltipGuard* TooltipGuard::create(QQmlEngine*, QJSEngine*) {
  auto* guard = new TooltipGuard(nullptr);  // the engine owns its singleton
  guard->watchApplicationWindows();
  return guard;
}

void TooltipGuard::watchApplicationWindows() {
  if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool TooltipGuard::eventFilter(QObject* watched, QEvent* event) {
  // Resizes of windows only; the filter never consumes an event.
  if (event->type() == QEvent::Resize && watched->isWindowType()) windowResized();
  return false;
}

void TooltipGuard::windowResized() {
  timer_.start();  // restarts a pending one
  if (!allowed_) return;
  allowed_ = false;
  Q_EMIT allowedChanged();
}

}  // namespace tavero

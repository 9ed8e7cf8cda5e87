/*
 * Copies of a channel share one Link, whose mutex orders posting against the context's destruction
 * and close().
 */
#include "glue/context_channel.h"

#include <utility>

namespace tavero {

ContextChannel::ContextChannel(QObject* context) : link_(std::make_shared<Link>()) {
  link_->target = context;
  if (context == nullptr) return;
  // Runs on the thread destroying the context, before its queued events go.
  link_->watch = QObject::connect(context, &QObject::destroyed, [link = std::weak_ptr<Link>(link_)] {
    // The handler holds the link weakly, so it does not keep it alive after the last channel copy
    // goes.
    if (const std::shared_ptr<Link> held = link.lock()) {
      std::lock_guard lock(held->mutex);
      held->target = nullptr;
    }
  });
}

bool ContextChannel::post(std::function<void()> call) const {
  std::lock_guard lock(link_->mutex);
  if (link_->target == nullptr) return false;
  return QMetaObject::invokeMethod(link_->target, std::move(call), Qt::QueuedConnection);
}

void ContextChannel::close() const {
  QMetaObject::Connection watch;
  {
    std::lock_guard lock(link_->mutex);
    link_->target = nullptr;
    // Left empty here, so a second close() has nothing to disconnect.
    watch = std::exchange(link_->watch, {});
  }
  QObject::disconnect(watch);
}

}  // namespace tavero

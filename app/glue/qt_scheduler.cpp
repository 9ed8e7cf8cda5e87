#include "glue/qt_scheduler.h"

#include <algorithm>

namespace tavero {

QtScheduler::QtScheduler(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &QtScheduler::runDue);
}

QtScheduler::~QtScheduler() {
  timer_.stop();
  // Tasks may own objects whose release schedules nothing further here.
  auto tasks = std::move(tasks_);
  tasks_.clear();
  dueById_.clear();
}

TimerId QtScheduler::schedule(std::chrono::milliseconds delay, Task task) {
  const TimerId id = ++lastId_;
  const SteadyTime due = now() + std::max(delay, std::chrono::milliseconds(0));
  tasks_.emplace(std::make_pair(due, id), std::move(task));
  dueById_.emplace(id, due);
  arm();
  return id;
}

void QtScheduler::cancel(TimerId id) {
  const auto it = dueById_.find(id);
  if (it == dueById_.end()) return;
  tasks_.erase({it->second, id});
  dueById_.erase(it);
  arm();
}

void QtScheduler::arm() {
  if (tasks_.empty()) {
    timer_.stop();
    return;
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(tasks_.begin()->first.first - now());
  timer_.start(static_cast<int>(std::clamp<long long>(wait.count(), 0, 24LL * 3600 * 1000)));
}

void QtScheduler::runDue() {
  // Only tasks due by now run in this turn; what they schedule waits for
  // the next turn of the event loop, so a zero delay never starves it.
  const SteadyTime until = now();
  const TimerId newest = lastId_;
  while (!tasks_.empty()) {
    auto first = tasks_.begin();
    if (first->first.first > until || first->first.second > newest) break;
    Task task = std::move(first->second);
    dueById_.erase(first->first.second);
    tasks_.erase(first);
    task();
  }
  arm();
}

}  // namespace tavero

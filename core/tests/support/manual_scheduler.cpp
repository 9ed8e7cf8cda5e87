/*
 * Keeps timers in two maps that must change together: tasks_, whose first entry is the next one
 * due, and dueById_, from which cancel rebuilds the key of a task.
 */
#include "support/manual_scheduler.h"

namespace tavero::test {

ManualScheduler::ManualScheduler() : start_(std::chrono::hours(1000)), now_(start_) {}

TimerId ManualScheduler::schedule(std::chrono::milliseconds delay, Task task) {
  const TimerId id = ++lastId_;
  const SteadyTime due = now_ + std::max(delay, std::chrono::milliseconds(0));
  tasks_.emplace(std::make_pair(due, id), std::move(task));
  dueById_.emplace(id, due);
  return id;
}

void ManualScheduler::cancel(TimerId id) {
  const auto it = dueById_.find(id);
  if (it == dueById_.end()) return;
  tasks_.erase({it->second, id});
  dueById_.erase(it);
}

void ManualScheduler::advance(std::chrono::milliseconds delta) {
  const SteadyTime target = now_ + delta;
  while (!tasks_.empty()) {
    auto first = tasks_.begin();
    if (first->first.first > target) break;
    now_ = std::max(now_, first->first.first);
    // The task leaves both maps before it runs, since it may itself schedule, or cancel its own
    // id.
    Task task = std::move(first->second);
    dueById_.erase(first->first.second);
    tasks_.erase(first);
    task();
  }
  now_ = target;
}

}  // namespace tavero::test

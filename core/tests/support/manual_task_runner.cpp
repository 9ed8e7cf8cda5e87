/*
 * Queues tasks and posted calls and runs them on the thread that calls runNext, runLast or drain.
 * These take a task out of tasks_ before handing it to execute, so a task may queue others while
 * it runs. The mutex guards posted_ alone; tasks_ and held_ have no lock.
 */
#include "support/manual_task_runner.h"

#include <algorithm>

namespace tavero::test {

void ManualTaskRunner::run(TaskLane lane, std::function<void()> work, std::function<void()> done) {
  tasks_.push_back(Task{lane, std::move(work), std::move(done)});
}

void ManualTaskRunner::post(std::function<void()> fn) {
  std::lock_guard lock(postedMutex_);
  posted_.push_back(std::move(fn));
}

void ManualTaskRunner::runPosted() {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(postedMutex_);
      if (posted_.empty()) return;
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    // Called outside the lock, since fn may call post, which takes the same mutex.
    fn();
  }
}

void ManualTaskRunner::execute(Task task) {
  task.work();
  // Frees what the work captured before the posted calls and the continuation run.
  task.work = nullptr;
  runPosted();
  if (task.done) task.done();
}

bool ManualTaskRunner::runNext(TaskLane lane) {
  const auto it = std::find_if(tasks_.begin(), tasks_.end(), [lane](const Task& t) { return t.lane == lane; });
  if (it == tasks_.end()) return false;
  Task task = std::move(*it);
  tasks_.erase(it);
  execute(std::move(task));
  return true;
}

bool ManualTaskRunner::runLast(TaskLane lane) {
  const auto it = std::find_if(tasks_.rbegin(), tasks_.rend(), [lane](const Task& t) { return t.lane == lane; });
  if (it == tasks_.rend()) return false;
  Task task = std::move(*it);
  // base() points one element past the one a reverse iterator refers to, so the iterator is
  // stepped on first.
  tasks_.erase(std::next(it).base());
  execute(std::move(task));
  return true;
}

std::size_t ManualTaskRunner::drain() {
  std::size_t ran = 0;
  for (;;) {
    runPosted();
    const auto it =
        std::find_if(tasks_.begin(), tasks_.end(), [this](const Task& t) { return held_.count(t.lane) == 0; });
    if (it == tasks_.end()) return ran;
    Task task = std::move(*it);
    tasks_.erase(it);
    execute(std::move(task));
    ++ran;
  }
}

std::size_t ManualTaskRunner::pending(TaskLane lane) const {
  return static_cast<std::size_t>(
      std::count_if(tasks_.begin(), tasks_.end(), [lane](const Task& t) { return t.lane == lane; }));
}

}  // namespace tavero::test

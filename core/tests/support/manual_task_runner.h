#pragma once
// A TaskRunner that runs nothing until the test says so. Each task's work
// runs on the test's thread when the test runs the task, followed by the
// event-loop calls the work posted (progress reports) and then the task's
// continuation. Lanes can be held, so a test can keep one download waiting
// while everything else goes on, and finish it late.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <set>

#include "util/task_runner.h"

namespace tavero::test {

class ManualTaskRunner final : public TaskRunner {
 public:
  void run(TaskLane lane, std::function<void()> work, std::function<void()> done) override;
  /// Thread-safe: real work may post from other threads.
  void post(std::function<void()> fn) override;

  /// Runs the oldest pending task of the lane (held or not). False when the
  /// lane has none.
  bool runNext(TaskLane lane);
  /// Runs the newest pending task of the lane: a later load finishing first.
  bool runLast(TaskLane lane);
  /// Runs posted calls and tasks of lanes that are not held, oldest first,
  /// until none is left. Returns how many tasks ran.
  std::size_t drain();
  /// Runs the calls posted so far.
  void runPosted();

  void hold(TaskLane lane) { held_.insert(lane); }
  void release(TaskLane lane) { held_.erase(lane); }
  [[nodiscard]] std::size_t pending(TaskLane lane) const;
  [[nodiscard]] std::size_t pending() const { return tasks_.size(); }

 private:
  struct Task {
    TaskLane lane;
    std::function<void()> work;
    std::function<void()> done;
  };
  void execute(Task task);

  std::deque<Task> tasks_;
  std::set<TaskLane> held_;
  std::mutex postedMutex_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace tavero::test

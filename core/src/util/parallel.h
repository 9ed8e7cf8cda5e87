#pragma once
// Work spread over a few threads of its own: tasks each get a thread, and all
// of them are joined before the owner is gone, whatever happened meanwhile.

#include <deque>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

namespace tavero {

/// Runs tasks on their own threads and joins every one of them before it is
/// gone, whatever happened meanwhile; a task's exception is kept and handed
/// over by rethrow() once all are joined. Use it from one thread.
class TaskThreads {
 public:
  TaskThreads() = default;
  TaskThreads(const TaskThreads&) = delete;
  TaskThreads& operator=(const TaskThreads&) = delete;
  ~TaskThreads() { joinAll(); }

  /// Starts task on a thread of its own. When a thread cannot be started,
  /// the task runs on the caller's thread.
  void start(std::function<void()> task);

  /// Waits for every task started so far.
  void joinAll() noexcept;

  /// Joins, then throws the first task's exception, if any.
  void rethrow();

 private:
  std::deque<std::exception_ptr> errors_;
  std::vector<std::thread> threads_;
};

}  // namespace tavero

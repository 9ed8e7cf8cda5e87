#pragma once
// A thread of its own for saving state that only matters in its newest form
// (a record list written whole at each change): a job handed over while an
// earlier one still waits replaces it, so a burst of changes costs one write,
// and the caller never waits for the disk.
//
// Jobs run one at a time, in the order they were submitted (a replaced job
// never runs), so an older state is never written after a newer one. The
// destructor runs the job still waiting before it stops: the last state
// handed over is never lost at shutdown.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace tavero {

class CoalescingWriter {
 public:
  using Job = std::function<void()>;

  CoalescingWriter() = default;
  /// Runs the waiting job (if any), waits for the running one, then stops.
  ~CoalescingWriter();
  CoalescingWriter(const CoalescingWriter&) = delete;
  CoalescingWriter& operator=(const CoalescingWriter&) = delete;

  /// Hands a job to the thread (started at the first call); a job still
  /// waiting is dropped in its favour. Never blocks on a running job. A job
  /// that throws is the job's failure: the thread goes on with the next.
  /// When no thread can be started, the job runs on the caller's thread.
  void submit(Job job);
  /// Blocks until every job submitted before the call has run or was
  /// replaced by one that has.
  void flush();

  /// Jobs that ran so far.
  [[nodiscard]] std::uint64_t runs() const;

 private:
  void loop();
  // Runs the waiting job on the calling thread, mutex_ held.
  void runWaitingLocked();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  Job waiting_;
  std::uint64_t submitted_ = 0;  // count of submit() calls
  std::uint64_t finished_ = 0;   // submissions covered by a finished job
  std::uint64_t runs_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tavero

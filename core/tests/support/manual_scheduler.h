#pragma once
// A Scheduler whose time moves only when a test says so. Tasks run in order
// of due time (then of scheduling) while advance() walks the clock forward,
// so minutes of back-offs and stalls pass in no real time.

#include <chrono>
#include <cstddef>
#include <map>
#include <utility>

#include "util/scheduler.h"

namespace tavero::test {

class ManualScheduler final : public Scheduler {
 public:
  ManualScheduler();

  [[nodiscard]] SteadyTime now() const override { return now_; }
  TimerId schedule(std::chrono::milliseconds delay, Task task) override;
  void cancel(TimerId id) override;

  /// Moves the clock forward by delta, running every task that falls due on
  /// the way (tasks they schedule included) at its own due time.
  void advance(std::chrono::milliseconds delta);
  /// Runs the tasks due now (zero-delay tasks included) until none is left.
  void runDue() { advance(std::chrono::milliseconds(0)); }
  /// Advances in steps of step until pred holds or limit has passed; returns
  /// whether pred held.
  template <typename Pred>
  bool advanceUntil(Pred pred, std::chrono::milliseconds limit,
                    std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
    runDue();
    for (std::chrono::milliseconds passed{0}; !pred(); passed += step) {
      if (passed >= limit) return false;
      advance(step);
    }
    return true;
  }

  /// Time since the scheduler was made.
  [[nodiscard]] std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_);
  }
  [[nodiscard]] std::size_t pending() const { return tasks_.size(); }

 private:
  // Key: due time, then scheduling order.
  std::map<std::pair<SteadyTime, TimerId>, Task> tasks_;
  std::map<TimerId, SteadyTime> dueById_;
  SteadyTime start_;
  SteadyTime now_;
  TimerId lastId_ = 0;
};

}  // namespace tavero::test

#pragma once
// Timers for event-loop code in core, on a monotonic clock.
//
// Core state machines (the player controller first of all) never read a clock
// or start a timer themselves: they get a Scheduler. The application passes
// one built on its event loop; tests pass a manual one whose time only moves
// when the test says so, so back-offs of seconds and stalls of minutes run in
// no real time at all.

#include <chrono>
#include <cstdint>
#include <functional>

namespace tavero {

/// A point on the monotonic clock. Never the wall clock: stall and back-off
/// timing must not jump when the user changes the system time.
using SteadyTime = std::chrono::steady_clock::time_point;

/// Identifies a scheduled task; 0 is never handed out and means "no task".
using TimerId = std::uint64_t;

class Scheduler {
 public:
  using Task = std::function<void()>;

  virtual ~Scheduler() = default;

  /// Current monotonic time.
  [[nodiscard]] virtual SteadyTime now() const = 0;

  /// Runs task once, on the event loop, when delay has passed (a delay of zero
  /// or less: as soon as possible). Never runs it inside this call. Tasks due
  /// at the same time run in the order they were scheduled.
  virtual TimerId schedule(std::chrono::milliseconds delay, Task task) = 0;

  /// Drops a pending task. Ids that are 0, unknown, or of tasks that already
  /// ran are ignored.
  virtual void cancel(TimerId id) = 0;
};

/// Cancels the task behind id (when any) and sets id to 0.
inline void cancelTimer(Scheduler& scheduler, TimerId& id) {
  if (id != 0) scheduler.cancel(id);
  id = 0;
}

}  // namespace tavero

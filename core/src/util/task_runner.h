#pragma once
// Handing blocking work off the event loop, for core state machines.
//
// Controllers in core never start threads: they get a TaskRunner. The
// application passes one built on worker pools and its event loop; tests
// pass a manual one that runs each task only when the test says so, which
// makes every interleaving of loads reproducible.
//
//   runTask(runner, TaskLane::compute, [playlist] { return prepare(playlist); },
//       [this](Prepared p) { ... },                 // on the event loop
//       [this](std::exception_ptr e) { ... });      // on the event loop

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tavero {

/// Kinds of blocking work, each with workers of its own so that one kind
/// never holds up another.
enum class TaskLane {
  /// Network transfers that may take minutes.
  download,
  /// Cache files: one task at a time, in the order given, so that a write,
  /// a removal and a read of the same file never overtake one another.
  disk,
  /// CPU work (recategorising, preparing guide data, freeing big models).
  compute,
};

class TaskRunner {
 public:
  virtual ~TaskRunner() = default;

  /// Runs work on a worker of the lane, then done on the event loop. Never
  /// runs either inside this call. work must not throw (runTask catches).
  /// done may be empty.
  virtual void run(TaskLane lane, std::function<void()> work, std::function<void()> done) = 0;

  /// Runs fn on the event loop soon, after what is already waiting there.
  /// May be called from any thread.
  virtual void post(std::function<void()> fn) = 0;
};

namespace detail {
template <typename T>
struct TaskOutcome {
  std::optional<T> value;
  std::exception_ptr error;
};
template <>
struct TaskOutcome<void> {
  std::exception_ptr error;
};
}  // namespace detail

/// Runs work on the lane; on the event loop, onResult gets its value (or is
/// called without arguments for void work), or onError the exception it
/// threw. Exactly one of them runs.
template <typename Work, typename OnResult, typename OnError>
void runTask(TaskRunner& runner, TaskLane lane, Work work, OnResult onResult, OnError onError) {
  using Result = std::invoke_result_t<Work&>;
  auto outcome = std::make_shared<detail::TaskOutcome<Result>>();
  runner.run(
      lane,
      [outcome, work = std::move(work)]() mutable {
        try {
          if constexpr (std::is_void_v<Result>) {
            work();
          } else {
            outcome->value.emplace(work());
          }
        } catch (...) {
          outcome->error = std::current_exception();
        }
      },
      [outcome, onResult = std::move(onResult), onError = std::move(onError)]() mutable {
        if (outcome->error) {
          onError(outcome->error);
        } else if constexpr (std::is_void_v<Result>) {
          onResult();
        } else {
          onResult(std::move(*outcome->value));
        }
      });
}

/// Runs work on the lane and forgets it: nothing runs on the event loop and
/// any failure is swallowed. For cache clean-ups that must never be seen.
template <typename Work>
void runDetached(TaskRunner& runner, TaskLane lane, Work work) {
  runner.run(lane,
             [work = std::move(work)]() mutable {
               try {
                 work();
               } catch (...) {
                 // Deliberately silent: the caller asked for fire-and-forget.
               }
             },
             {});
}

/// Drops the last reference to a big value on a compute worker instead of
/// the event loop (freeing a 300,000-entry playlist takes a while).
template <typename T>
void releaseInBackground(TaskRunner& runner, T value) {
  runner.run(TaskLane::compute, [holder = std::make_shared<T>(std::move(value))]() mutable { holder.reset(); }, {});
}

}  // namespace tavero

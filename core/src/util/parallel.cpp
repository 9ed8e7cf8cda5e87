/*
 * Runs each task on its own thread and keeps what it throws in a slot of errors_.
 */
#include "util/parallel.h"

#include <system_error>
#include <utility>

namespace tavero {

void TaskThreads::start(std::function<void()> task) {
  errors_.emplace_back();
  // A deque keeps this address valid as later tasks add slots.
  std::exception_ptr* error = &errors_.back();
  auto guarded = [task = std::move(task), error]() noexcept {
    try {
      task();
    } catch (...) {
      *error = std::current_exception();
    }
  };
  try {
    // Passes a copy, leaving guarded intact for the fallback below.
    threads_.emplace_back(guarded);
  } catch (const std::system_error&) {
    guarded();
  }
}

void TaskThreads::joinAll() noexcept {
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void TaskThreads::rethrow() {
  joinAll();
  for (const std::exception_ptr& error : errors_) {
    if (error) std::rethrow_exception(error);
  }
}

}  // namespace tavero

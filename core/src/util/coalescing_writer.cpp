#include "util/coalescing_writer.h"

#include <system_error>
#include <utility>

namespace tavero {

CoalescingWriter::~CoalescingWriter() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CoalescingWriter::submit(Job job) {
  {
    const std::lock_guard lock(mutex_);
    waiting_ = std::move(job);
    ++submitted_;
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { loop(); });
      } catch (const std::system_error&) {
        // No thread to be had: the job runs here, under the lock, so it can
        // never overlap one run by a thread started later.
        runWaitingLocked();
      }
    }
  }
  wake_.notify_all();
}

void CoalescingWriter::runWaitingLocked() {
  Job job = std::move(waiting_);
  waiting_ = nullptr;
  try {
    job();
  } catch (...) {
    // The job reports its own failures.
  }
  job = nullptr;
  ++runs_;
  finished_ = submitted_;
  done_.notify_all();
}

void CoalescingWriter::flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = submitted_;
  done_.wait(lock, [&] { return finished_ >= target; });
}

std::uint64_t CoalescingWriter::runs() const {
  const std::lock_guard lock(mutex_);
  return runs_;
}

void CoalescingWriter::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return waiting_ || stopping_; });
    if (!waiting_) return;  // stopping with nothing left to write
    Job job = std::move(waiting_);
    waiting_ = nullptr;
    const std::uint64_t covers = submitted_;
    lock.unlock();
    try {
      job();
    } catch (...) {
      // The job reports its own failures; a throw must not end the thread
      // and take later states with it.
    }
    job = nullptr;  // what the job holds goes before the waiters are told
    lock.lock();
    ++runs_;
    finished_ = covers;
    done_.notify_all();
  }
}

}  // namespace tavero

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "support/threads_cannot_start.h"
#include "util/coalescing_writer.h"

namespace tavero {
namespace {

// A gate a job waits at until the test opens it.
class Gate {
 public:
  void open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void awaitEntered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  bool entered_ = false;
};

struct Written {
  std::mutex mutex;
  std::vector<int> states;
  void add(int state) {
    const std::lock_guard lock(mutex);
    states.push_back(state);
  }
  std::vector<int> get() {
    const std::lock_guard lock(mutex);
    return states;
  }
};

TEST(CoalescingWriter, AStateWaitingBehindARunningWriteIsReplacedByTheNewest) {
  Gate gate;
  Written written;
  CoalescingWriter writer;
  writer.submit([&] {
    gate.pass();
    written.add(1);
  });
  gate.awaitEntered();
  // The first write is held on the disk; the caller goes on at once.
  for (int state = 2; state <= 50; ++state) writer.submit([&written, state] { written.add(state); });
  gate.open();
  writer.flush();
  EXPECT_EQ(written.get(), (std::vector<int>{1, 50})) << "only the newest state waiting is written, after the older";
  EXPECT_EQ(writer.runs(), 2u);

  // After a flush the next state is written on its own.
  writer.submit([&] { written.add(51); });
  writer.flush();
  EXPECT_EQ(written.get().back(), 51);
}

TEST(CoalescingWriter, TheLastStateIsWrittenWhenTheWriterGoes) {
  Gate gate;
  Written written;
  std::thread opener;
  {
    CoalescingWriter writer;
    writer.submit([&] {
      gate.pass();
      written.add(1);
    });
    gate.awaitEntered();
    writer.submit([&] { written.add(2); });
    writer.submit([&] { written.add(3); });
    opener = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      gate.open();
    });
  }  // the destructor waits for the running write and writes the last state
  opener.join();
  EXPECT_EQ(written.get(), (std::vector<int>{1, 3}));
}

TEST(CoalescingWriter, AFailingWriteDoesNotStopLaterOnesAndFlushWithoutWorkReturns) {
  CoalescingWriter idle;
  idle.flush();  // nothing submitted: returns, starts nothing
  EXPECT_EQ(idle.runs(), 0u);

  Written written;
  CoalescingWriter writer;
  writer.submit([] { throw std::runtime_error("disk full"); });
  writer.flush();
  writer.submit([&] { written.add(7); });
  writer.flush();
  EXPECT_EQ(written.get(), (std::vector<int>{7}));
  EXPECT_EQ(writer.runs(), 2u);
}

TEST(CoalescingWriter, StatesAreWrittenAndFlushReturnsWhenNoThreadCanStart) {
  Written written;
  {
    CoalescingWriter writer;
    {
      const test::ThreadsCannotStart refused;
      EXPECT_THROW(std::thread([] {}).join(), std::system_error);
      ASSERT_NO_THROW(writer.submit([&] { written.add(1); }));
      ASSERT_NO_THROW(writer.submit([&] { written.add(2); }));
      writer.flush();  // would wait for ever for a thread that never started
      EXPECT_EQ(written.get(), (std::vector<int>{1, 2}));
      EXPECT_EQ(writer.runs(), 2u);
    }
    // Threads can start again: later states still go through the writer.
    writer.submit([&] { written.add(3); });
    writer.flush();
  }
  EXPECT_EQ(written.get(), (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace tavero

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "glue/background.h"
#include "glue/context_channel.h"
#include "support/qt_wait.h"

namespace tavero {
namespace {

using test::waitFor;

// Calls reach the context's thread in the order posted, from any thread; a
// closed channel and a channel whose context is gone drop them, and calls
// still queued when the context goes never run.
TEST(ContextChannel, CallsRunOnTheContextsThreadOnlyWhileTheChannelIsOpen) {
  auto context = std::make_unique<QObject>();
  const ContextChannel channel(context.get());
  std::vector<int> ran;
  std::vector<Qt::HANDLE> threads;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(channel.post([&ran, &threads, i] {
        ran.push_back(i);
        threads.push_back(QThread::currentThreadId());
      }));
    }
  });
  worker.join();
  ASSERT_TRUE(waitFor([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  for (Qt::HANDLE thread : threads) EXPECT_EQ(thread, QThread::currentThreadId());

  // Queued, then the context goes before the call's turn: it never runs, and
  // later posts are refused.
  bool late = false;
  EXPECT_TRUE(channel.post([&late] { late = true; }));
  context.reset();
  EXPECT_FALSE(channel.post([&late] { late = true; }));
  test::spin(30);
  EXPECT_FALSE(late);

  // Closed by hand on a living context.
  QObject other;
  const ContextChannel closed(&other);
  closed.close();
  closed.close();
  EXPECT_FALSE(closed.post([&late] { late = true; }));
  test::spin(30);
  EXPECT_FALSE(late);
}

// Workers that finish just as their context is destroyed on the GUI thread:
// every outcome either runs while its context stands or not at all, and
// nothing touches a context that is gone.
TEST(ContextChannel, OutcomesRacingTheirContextsDestructionAreDroppedSafely) {
  QThreadPool pool;
  pool.setMaxThreadCount(4);
  constexpr int kContexts = 3000;
  std::atomic<int> ranOnDeadContext{0};
  int ran = 0;
  for (int i = 0; i < kContexts; ++i) {
    auto context = std::make_unique<QObject>();
    auto alive = std::make_shared<bool>(true);
    for (int j = 0; j < 4; ++j) {
      runInBackground(
          context.get(), [] { return 1; },
          [alive, &ran, &ranOnDeadContext](int) {
            ++ran;
            if (!*alive) ++ranOnDeadContext;
          },
          [](std::exception_ptr) {}, &pool);
    }
    // Let some outcomes arrive, then destroy the context while others are
    // on their way.
    if (i % 2 == 0) QCoreApplication::processEvents();
    *alive = false;
    context.reset();
  }
  pool.waitForDone();
  test::spin(20);
  EXPECT_EQ(ranOnDeadContext.load(), 0);
  EXPECT_GT(ran, 0);
}

}  // namespace
}  // namespace tavero

/*
 * Exercises runInBackground, which runs a job on another thread and hands its value or its
 * exception to a callback on the context's thread. Each test waits with waitFor so the event loop
 * can deliver those callbacks, and the locals they capture by reference must outlive that wait.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include "glue/background.h"
#include "support/qt_wait.h"

namespace tavero {
namespace {

using test::waitFor;

class BackgroundTest : public ::testing::Test {
 protected:
  // Processes events until done() holds or the time runs out.
};

TEST_F(BackgroundTest, ResultArrivesOnTheContextThread) {
  QObject context;
  Qt::HANDLE workerThread = nullptr;
  Qt::HANDLE resultThread = nullptr;
  std::string result;
  runInBackground(
      &context,
      [&] {
        workerThread = QThread::currentThreadId();
        return std::string("lista");
      },
      [&](std::string value) {
        resultThread = QThread::currentThreadId();
        result = std::move(value);
      },
      [](std::exception_ptr) { FAIL() << "no error expected"; });
  // The callback writes result on this same thread, so a plain string needs no lock.
  ASSERT_TRUE(waitFor([&] { return !result.empty(); }));
  EXPECT_EQ(result, "lista");
  EXPECT_EQ(resultThread, QThread::currentThreadId());
  EXPECT_NE(workerThread, QThread::currentThreadId());
}

TEST_F(BackgroundTest, EveryExceptionReachesOnError) {
  QObject context;
  int errors = 0;
  std::string message;
  runInBackground(
      &context, []() -> int { throw std::runtime_error("roto"); }, [](int) { FAIL(); },
      [&](std::exception_ptr e) {
        ++errors;
        try {
          std::rethrow_exception(e);
        } catch (const std::runtime_error& err) {
          message = err.what();
        }
      });
  // A void job pairs with a callback without arguments. The thrown int is no std::exception, so a
  // handler for that type alone would leave errors at 1.
  runInBackground(
      &context, [] { throw 42; }, [] { FAIL(); }, [&](std::exception_ptr) { ++errors; });
  ASSERT_TRUE(waitFor([&] { return errors == 2; }));
  EXPECT_EQ(message, "roto");
}

TEST_F(BackgroundTest, NothingRunsAfterTheContextIsGone) {
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  bool called = false;
  auto context = std::make_unique<QObject>();
  runInBackground(
      context.get(),
      [&] {
        while (!release) QThread::msleep(1);
        finished = true;
        return 1;
      },
      [&](int) { called = true; }, [&](std::exception_ptr) { called = true; });
  // The job still spins on release here, so it can only finish after its context is destroyed.
  context.reset();
  release = true;
  ASSERT_TRUE(waitFor([&] { return finished.load(); }));
  // finished turns true before the job returns; a late callback could still be posted after it,
  // and the event rounds below would run it.
  QThreadPool::globalInstance()->waitForDone(2000);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tavero

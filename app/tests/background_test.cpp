#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/background.h"

namespace tavero {
namespace {

class BackgroundTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "tavero_app_tests";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }

  // Processes events until done() holds or the time runs out.
  template <typename Pred>
  static bool waitFor(Pred done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(1);
    }
    return done();
  }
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
  context.reset();
  release = true;
  ASSERT_TRUE(waitFor([&] { return finished.load(); }));
  QThreadPool::globalInstance()->waitForDone(2000);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tavero

// The start-up's frame marks: a mark asked for is taken when the first frame
// synchronised after the ask is on screen, never at the end of a frame that
// was already being drawn when the ask came.

#include <gtest/gtest.h>

#include <QQuickWindow>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/startup_marks.h"
#include "support/qt_wait.h"
#include "util/log.h"

namespace tavero {
namespace {

using test::waitFor;

TEST(FirstFrameMarks, AnAskDuringAFrameIsMarkedAtTheNextOne) {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::atomic<int> synced{0};
  std::atomic<int> syncedAtMark{-1};
  const LogSink before = setLogSink([&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
    if (line.find("startup: mark during_frame at ") != std::string_view::npos) syncedAtMark = synced.load();
  });
  const auto marked = [&](const std::string& name) {
    std::lock_guard lock(mutex);
    for (const std::string& line : lines) {
      if (line.find("startup: mark " + name + " at ") != std::string::npos) return true;
    }
    return false;
  };

  QQuickWindow window;
  window.resize(200, 120);
  FirstFrameMarks marks;
  std::atomic<int> out{0};
  std::atomic<int> syncedAtAsk{-1};
  // The ask comes while the second frame is drawn: after its
  // synchronisation, before it is swapped.
  QObject::connect(
      &window, &QQuickWindow::beforeSynchronizing, &window, [&] { ++synced; }, Qt::DirectConnection);
  QObject::connect(
      &window, &QQuickWindow::afterSynchronizing, &window,
      [&] {
        if (synced == 2 && syncedAtAsk < 0) {
          syncedAtAsk = synced.load();
          marks.markNextFrame(QStringLiteral("during_frame"));
        }
      },
      Qt::DirectConnection);
  QObject::connect(
      &window, &QQuickWindow::frameSwapped, &window, [&] { ++out; }, Qt::DirectConnection);
  marks.setWindow(&window);
  marks.markNextFrame(QStringLiteral("first"));
  int afterFirst = 0;
  marks.afterFirstMark([&] { ++afterFirst; });
  window.show();
  ASSERT_TRUE(waitFor([&] { return marked("first"); }, 5000));
  EXPECT_TRUE(waitFor([&] { return afterFirst == 1; }, 5000));
  window.update();
  ASSERT_TRUE(waitFor([&] { return syncedAtAsk > 0; }, 5000));
  ASSERT_TRUE(waitFor([&] { return syncedAtMark > 0; }, 5000)) << "the ask got its frame";
  EXPECT_GT(syncedAtMark, syncedAtAsk) << "marked at a frame synchronised after the ask";
  marks.markNextFrame(QStringLiteral("first"));
  window.update();
  const int outNow = out.load();
  ASSERT_TRUE(waitFor([&] { return out > outNow; }, 5000));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) { return l.find("startup: mark first at ") != std::string::npos; }),
        1)
        << "each name once";
  }
  EXPECT_EQ(afterFirst, 1);
  setLogSink(before);
}

}  // namespace
}  // namespace tavero

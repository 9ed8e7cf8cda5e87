// Waiting for a window's next frame: `shown` comes only once a frame
// synchronised after the wait was armed is on screen, and a window that
// draws nothing still gets it.

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "support/qt_wait.h"
#include "widgets/next_frame.h"

namespace tavero {
namespace {

using test::spin;
using test::waitFor;

// A shown window and the frames it synchronises and puts out, counted.
struct CountedWindow {
  QQuickWindow window;
  int synced = 0;
  int out = 0;
  CountedWindow() {
    window.resize(200, 120);
    window.setColor(Qt::black);
    QObject::connect(
        &window, &QQuickWindow::beforeSynchronizing, &window, [this] { ++synced; }, Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window, [this] { ++out; }, Qt::DirectConnection);
  }
};

TEST(NextFrame, ShownComesAfterAFrameSynchronisedOnceArmed) {
  CountedWindow counted;
  counted.window.show();
  ASSERT_TRUE(waitFor([&] { return counted.out > 0; }));
  spin(50);

  NextFrame next;
  next.setWindow(&counted.window);
  int shown = 0;
  int syncedAtArm = 0;
  int outAtShown = -1;
  int syncedAtShown = -1;
  QObject::connect(&next, &NextFrame::shown, [&] {
    ++shown;
    outAtShown = counted.out;
    syncedAtShown = counted.synced;
  });
  // Three rounds: a wait armed again after `shown` counts anew.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const int outAtArm = counted.out;
    syncedAtArm = counted.synced;
    next.arm();
    next.arm();  // no second `shown` for it
    EXPECT_TRUE(next.waiting());
    EXPECT_EQ(shown, round) << "never inside arm()";
    ASSERT_TRUE(waitFor([&] { return shown == round + 1; }, 5000));
    EXPECT_FALSE(next.waiting());
    EXPECT_GT(syncedAtShown, syncedAtArm) << "a frame was synchronised after the wait was armed";
    EXPECT_GT(outAtShown, outAtArm) << "and put out before shown";
    spin(100);
    EXPECT_EQ(shown, round + 1) << "one shown for each arming";
  }
}

TEST(NextFrame, AWindowThatDrawsNothingOrNoWindowStillGetsShown) {
  struct Row {
    const char* what;
    bool window;
  };
  for (const Row& row : {Row{"hidden window", true}, Row{"no window", false}}) {
    SCOPED_TRACE(row.what);
    CountedWindow counted;  // never shown
    NextFrame next;
    next.setFallbackMs(50);
    if (row.window) next.setWindow(&counted.window);
    int shown = 0;
    QObject::connect(&next, &NextFrame::shown, [&] { ++shown; });
    next.arm();
    EXPECT_EQ(shown, 0) << "never inside arm()";
    ASSERT_TRUE(waitFor([&] { return shown == 1; }, 5000));
    EXPECT_EQ(counted.out, 0);
  }
}

TEST(NextFrame, ACancelledWaitShowsNothing) {
  CountedWindow counted;
  counted.window.show();
  ASSERT_TRUE(waitFor([&] { return counted.out > 0; }));
  NextFrame next;
  next.setFallbackMs(50);
  next.setWindow(&counted.window);
  int shown = 0;
  QObject::connect(&next, &NextFrame::shown, [&] { ++shown; });
  next.arm();
  next.cancel();
  EXPECT_FALSE(next.waiting());
  const int outAtCancel = counted.out;
  counted.window.update();
  ASSERT_TRUE(waitFor([&] { return counted.out > outAtCancel; }, 5000));
  spin(200);
  EXPECT_EQ(shown, 0);
}

}  // namespace
}  // namespace tavero

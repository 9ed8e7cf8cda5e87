// The stall probes' heartbeat: a GUI thread held up is seen as a stall of
// about that length, told with the phase it happened in, and counted among
// the stalls over a bound; a free event loop shows none.

#include "support/gui_heartbeat.h"

#include <gtest/gtest.h>

#include <QThread>

#include "support/qt_wait.h"

namespace tavero {
namespace {

TEST(GuiHeartbeat, SeesEachHoldUpOfTheEventLoopWithItsPhase) {
  test::GuiHeartbeat heartbeat(5);
  heartbeat.setPhase("free");
  heartbeat.start();
  test::spin(150);
  const int freeBeats = heartbeat.beats();
  EXPECT_GT(freeBeats, 5);

  // Sleeping is blocking, not waiting for a processor: it all counts.
  heartbeat.setPhase("held");
  QThread::msleep(120);
  test::spin(60);
  heartbeat.setPhase("held again");
  QThread::msleep(90);
  test::spin(60);
  heartbeat.stop();
  const int beats = heartbeat.beats();
  test::spin(30);
  EXPECT_EQ(heartbeat.beats(), beats);  // stopped means no more beats

  EXPECT_GE(heartbeat.longestStallMs(), 115.0);
  EXPECT_GE(heartbeat.longestGapMs(), heartbeat.longestStallMs());
  EXPECT_EQ(heartbeat.longestPhase(), "held");
  EXPECT_GE(heartbeat.stallsOverMs(85), 2);
  EXPECT_GE(heartbeat.stallsOverMs(85), heartbeat.stallsOverMs(115));
  EXPECT_GE(heartbeat.stallsOverMs(115), 1);
  EXPECT_EQ(static_cast<int>(heartbeat.stalls().size()), beats);

  // Starting again forgets the earlier run.
  heartbeat.setPhase("fresh");
  heartbeat.start();
  test::spin(60);
  heartbeat.stop();
  EXPECT_LT(heartbeat.beats(), beats);
  EXPECT_LT(heartbeat.longestStallMs(), 115.0);
  EXPECT_EQ(heartbeat.stallsOverMs(115), 0);
}

}  // namespace
}  // namespace tavero

// The motion policy as start-up makes it: the decision and its log line, the
// desktop portal's answer for the animation setting, and the window's frame
// timings feeding the watcher that stops a too slow animation for good.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusVariant>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_startup.h"
#include "app/desktop_motion.h"
#include "app/frame_timings.h"
#include "store/key_value_store.h"
#include "store/store_keys.h"
#include "util/log.h"

namespace tavero {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(MotionAtStartup, TheDecisionIsLoggedByName) {
  struct Row {
    bool disableAnimations;
    bool lite;
    std::optional<std::string> stored;
    const char* line;
  };
  const Row rows[] = {
      {false, false, std::nullopt, "[Tavero] Animación de la bienvenida: animate"},
      {true, true, std::string("2.1.0+5"), "[Tavero] Animación de la bienvenida: reduceMotion"},
      {false, true, std::nullopt, "[Tavero] Animación de la bienvenida: lite"},
      {false, false, std::string("2.1.0+5"), "[Tavero] Animación de la bienvenida: learnedSlow"},
      {false, false, std::string("2.1.0+4"), "[Tavero] Animación de la bienvenida: animate"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    MemoryStore store;
    if (row.stored) store.setString(storekeys::welcomeMotionStill, *row.stored);
    std::vector<std::string> lines;
    std::mutex mutex;
    const LogSink previous = setLogSink([&](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    });
    const auto policy = initializeMotion(store, row.lite, row.disableAnimations, "2.1.0+5");
    setLogSink(previous);
    EXPECT_EQ(MotionPolicy::current(), policy);
    EXPECT_EQ(policy->versionCode(), "2.1.0+5");
    EXPECT_NE(std::find(lines.begin(), lines.end(), row.line), lines.end());
  }
}

TEST(MotionAtStartup, ThePortalsAnswerForTheAnimationSetting) {
  const QVariant once = QVariant::fromValue(QDBusVariant(QVariant(false)));
  const QVariant twice = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(true)))));
  EXPECT_EQ(animationsFromPortalReply(once), std::optional<bool>(false));
  EXPECT_EQ(animationsFromPortalReply(twice), std::optional<bool>(true));
  EXPECT_EQ(animationsFromPortalReply(QVariant(false)), std::optional<bool>(false));
  EXPECT_EQ(animationsFromPortalReply(QVariant::fromValue(QDBusVariant(QVariant(QStringLiteral("no"))))), std::nullopt);
  EXPECT_EQ(animationsFromPortalReply(QVariant()), std::nullopt);
}

// Frames presented every `spacing`: at 50 ms (20 per second) the watcher
// reports a slow device once 2 s have passed, stores the version code and
// stops listening; at 40 ms (25 per second) it stops and stores nothing.
TEST(MotionAtStartup, WindowFrameTimingsStopTheAnimationOfASlowWindow) {
  struct Row {
    milliseconds spacing;
    bool slow;
  };
  for (const Row& row : {Row{milliseconds(50), true}, Row{milliseconds(40), false}}) {
    SCOPED_TRACE(row.spacing.count());
    MemoryStore store;
    auto policy = std::make_shared<MotionPolicy>(MotionReason::animate, store, "3.0.0+9");
    int notified = 0;
    policy->addListener([&] { ++notified; });
    QQuickWindow window;
    int frames = 0;
    WindowFrameTimings timings(window, policy, [&] { return microseconds(row.spacing) * frames++; });
    timings.watcher().start();
    ASSERT_TRUE(timings.watcher().registered());
    for (int i = 0; i < 60; ++i) {
      Q_EMIT window.frameSwapped();
      QCoreApplication::processEvents();
    }
    // The verdict came at the frame 2 s after the first, and nothing after
    // it was timed.
    EXPECT_EQ(frames, static_cast<int>(milliseconds(2000) / row.spacing) + 1);
    EXPECT_FALSE(timings.watcher().registered());
    EXPECT_EQ(policy->slowReported(), row.slow);
    EXPECT_EQ(notified, row.slow ? 1 : 0);
    EXPECT_EQ(store.getString(storekeys::welcomeMotionStill),
              row.slow ? std::optional<std::string>("3.0.0+9") : std::nullopt);
  }
}

}  // namespace
}  // namespace tavero

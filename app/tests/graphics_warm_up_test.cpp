/*
 * Checks the decision to load the GLX driver early on a worker thread, and what that worker
 * reports. Two tables cover the pure rules, by platform and integration name and by GL vendor
 * string. The remaining tests start the warm-up itself: wait() is true only where the driver load
 * worked, and askedQt() tells whether Qt's question was put as well.
 */
#include "app/graphics_warm_up.h"

#include <link.h>

#include <QGuiApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "support/threads_cannot_start.h"

namespace tavero {
namespace {

TEST(GraphicsWarmUp, AppliesOnlyWhereQtLoadsTheDriverThroughGlx) {
  struct Case {
    const char* platform;
    const char* integration;
    bool applies;
  };
  // An empty integration name counts as GLX on xcb, but an explicit xcb_egl does not.
  const Case cases[] = {
      {"xcb", "", true},        {"xcb", "xcb_glx", true}, {"xcb", "xcb_egl", false}, {"wayland", "", false},
      {"offscreen", "", false}, {"eglfs", "", false},     {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(graphicsWarmUpApplies(QString::fromLatin1(c.platform), QString::fromLatin1(c.integration)), c.applies)
        << c.platform << " / " << c.integration;
  }
}

TEST(GraphicsWarmUp, AsksQtOffTheGuiThreadOnlyWhereQtNeedsNoWindowForIt) {
  struct Case {
    const char* vendor;
    bool fits;
  };
  // The bare "ATI" must be refused while "ATI Technologies" passes, so a plain prefix test on
  // "ATI" would fail here. A null vendor is refused too.
  const Case cases[] = {
      {"Mesa Project and SGI", true},
      {"NVIDIA Corporation", true},
      {"ATI", false},
      {"Chromium", false},
      {"ATI Technologies", true},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(threadedGlCheckFitsAWorker(c.vendor), c.fits) << (c.vendor != nullptr ? c.vendor : "(none)");
  }
}

TEST(GraphicsWarmUp, StartsNothingOnThePlatformOfTheTests) {
  // The tests run on the offscreen platform, which draws without GLX.
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
  EXPECT_EQ(GraphicsDriverWarmUp::startIfUseful(), nullptr);
}

// Walks the loaded shared objects. The lambda captures nothing, as it must convert to a C function
// pointer, so the result travels through the data pointer.
bool glxVendorMapped() {
  bool found = false;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        // The underscore keeps the dispatcher, libGLX.so.0, from matching; libGLX_mesa.so.0
        // matches.
        if (name.find("libGLX_") != std::string::npos && name.find("libGLX_indirect") == std::string::npos) {
          *static_cast<bool*>(data) = true;
        }
        // Zero continues the walk; any other value would end it.
        return 0;
      },
      &found);
  return found;
}

TEST(GraphicsWarmUp, LoadsTheGlxVendorOfTheDisplay) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
  // Asked to put Qt's question too: not on this platform, whose windows
  // draw without GLX.
  auto warmUp = GraphicsDriverWarmUp::start(QString::fromLocal8Bit(display), true);
  ASSERT_NE(warmUp, nullptr);
  EXPECT_TRUE(warmUp->wait());
  // The vendor library (Mesa's under Xvfb) is mapped for Qt's later use.
  EXPECT_TRUE(glxVendorMapped());
  EXPECT_FALSE(warmUp->askedQt());
}

TEST(GraphicsWarmUp, AnUnreachableDisplayEndsQuietly) {
  // A display number no server listens on: the worker gives up at once.
  auto warmUp = GraphicsDriverWarmUp::start(QStringLiteral(":987"));
  // Failure shows in wait(), not as a null pointer, unlike startIfUseful() where nothing applies.
  ASSERT_NE(warmUp, nullptr);
  EXPECT_FALSE(warmUp->wait());
}

TEST(GraphicsWarmUp, WithoutAThreadNothingIsWarmedAndStartUpGoesOn) {
  const char* display = std::getenv("DISPLAY");
  const QString name = display != nullptr ? QString::fromLocal8Bit(display) : QString();
  std::unique_ptr<GraphicsDriverWarmUp> warmUp;
  {
    const test::ThreadsCannotStart refused;
    // Proves the guard really blocks threads; otherwise the next check could pass without testing
    // anything.
    EXPECT_THROW(std::thread([] {}).join(), std::system_error);
    ASSERT_NO_THROW(warmUp = GraphicsDriverWarmUp::start(name, true));
  }
  ASSERT_NE(warmUp, nullptr);
  EXPECT_FALSE(warmUp->wait());
  EXPECT_FALSE(warmUp->askedQt());
}

}  // namespace
}  // namespace tavero

// The main of the stall-probe binary. The probes time the GUI thread while
// real views scroll, page and load, so they render the way the application
// does: on the X display (Xvfb in the test run) through OpenGL, where Qt
// renders on a thread of its own and the GUI thread only polishes and
// synchronises. Without a display they fall back to the offscreen platform
// and the software scene graph, which renders on the GUI thread; the figures
// then include the drawing.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>
#include <cstdlib>

#include "app/scene_graph_defaults.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);

  const char* display = std::getenv("DISPLAY");
  const bool onDisplay = display != nullptr && display[0] != '\0';
  QQuickWindow::setGraphicsApi(onDisplay ? QSGRendererInterface::OpenGL : QSGRendererInterface::Software);
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  // The scene graph set up as the application sets it up.
  tavero::applySceneGraphDefaults();
  static char platformOption[] = "-platform";
  static char xcb[] = "xcb";
  static char offscreen[] = "offscreen";
  int qtArgc = 3;
  char* qtArgv[] = {argv[0], platformOption, onDisplay ? xcb : offscreen, nullptr};
  QGuiApplication app(qtArgc, qtArgv);
  std::printf("[probe] rendering %s\n", onDisplay ? "through OpenGL on the display" : "in software offscreen");
  return RUN_ALL_TESTS();
}

// The main of the app test binary: one QGuiApplication for every test, so
// the whole binary runs as one process as well as one case at a time.
//
// The application uses the offscreen platform, chosen on its command line
// rather than through QT_QPA_PLATFORM: QML views load, lay out and render
// (with the software scene graph, the same picture everywhere) without a
// display, while child processes the tests start (the real executable as a
// pop-out window) inherit the environment untouched and open their windows
// on the test display.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include "screens/qml_plugins.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);

  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  static char platformOption[] = "-platform";
  static char platform[] = "offscreen";
  int qtArgc = 3;
  char* qtArgv[] = {argv[0], platformOption, platform, nullptr};
  QGuiApplication app(qtArgc, qtArgv);
  return RUN_ALL_TESTS();
}

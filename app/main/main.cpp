// Entry point of Tavero.TV: prepares the graphics stack and libmpv's locale
// needs, then runs the main window (app/app_startup.h), opening libmpv once
// its first route is on screen; or, started with a readable pop-out request, a pop-out
// player window and nothing else.

#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <clocale>
#include <string>
#include <vector>

#include "app/app_startup.h"
#include "app/graphics_warm_up.h"
#include "app/scene_graph_defaults.h"
#include "app/test_commands.h"
#include "app/test_geometry_dump.h"
#include "app/user_messages.h"
#include "player/mpv_library.h"
#include "player/pop_out.h"
#include "player/pop_out_window.h"
#include "screens/qml_plugins.h"

int main(int argc, char* argv[]) {
  // The video item renders through OpenGL; the software or Vulkan scene graph
  // would show no video at all.
  QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
  tavero::applySceneGraphDefaults();
  QGuiApplication app(argc, argv);
  // The GL driver loads on a worker while the rest of start-up runs (store,
  // controllers, views), and Qt's question whether it may render on a thread
  // of its own is answered there too; the window, made once the worker is
  // done, finds both ready.
  const auto graphicsWarmUp = tavero::GraphicsDriverWarmUp::startIfUseful();
  QGuiApplication::setApplicationName(QStringLiteral("Tavero.TV"));
  QGuiApplication::setOrganizationName(QStringLiteral("Tavero"));
  QGuiApplication::setApplicationVersion(QStringLiteral(TAVERO_VERSION));
  // QGuiApplication switched to the user's locale; libmpv refuses to start
  // unless numbers are formatted the C way.
  std::setlocale(LC_NUMERIC, "C");
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  const std::vector<std::string> arguments(argv, argv + argc);
  // A pop-out process opens no store and builds nothing of the main window.
  // A request that cannot be read starts the main application instead.
  auto request = tavero::PopOutRequest::fromArgs(arguments);
  // GUI tests find the items they click through this (test-only) dump...
  tavero::startTestGeometryDumpIfAsked(app, request.has_value());
  if (request) {
    // The pop-out plays at once: libmpv opens while its window is set up.
    tavero::MpvLibrary::preload();
    // Its window comes at once: the warm-up's answer is waited for first.
    if (graphicsWarmUp) graphicsWarmUp->wait();
    return tavero::runPopOut(app, std::move(*request), tavero::PopOutRequest::presenceFileFromArgs(arguments),
                             arguments);
  }
  // ... and reach controller calls that no control offers yet through this one.
  tavero::startTestCommandsIfAsked(app);
#ifdef TAVERO_TELEVISION_TEST_BUILD
  // The test-only TV build (tavero-tv-test): the device counts as a TV.
  constexpr bool television = true;
#else
  const bool television = tavero::detectTelevision();
#endif
  // libmpv opens on a worker thread once the first route is on screen, well
  // before a user can start a stream; a player made earlier opens it itself.
  return tavero::runMainWindow(
      app, television, [] { tavero::MpvLibrary::preload(); },
      [&graphicsWarmUp] {
        if (graphicsWarmUp) graphicsWarmUp->wait();
      });
}

// A load of the generated 300,000-entry list from a loopback server through
// the real playlist download, with its snapshot written, while the channel
// panel (the real module's) is on screen, then the same list loaded again
// over the one shown: a heartbeat on the GUI thread sees how long the
// thread was held up while the results came back to it. The figures are
// printed and recorded; the bound catches a whole playlist, index or model
// built on the GUI thread.
//
// The window draws through OpenGL on Qt's render thread, as the application
// does, so the GUI thread also waits whenever it has a new frame ready while
// the render thread is still drawing the last one. Under Xvfb that is Mesa's
// software rasteriser, which compiles each new kind of drawing the first
// time it appears: the first frame with the list's rows (text, row
// backgrounds) takes it a few hundred milliseconds with the fresh shader
// cache every run here starts with, and the GUI thread's next frame waits
// for it ("blockedForSync" in qt.scenegraph.time.renderloop). With the cache
// kept from an earlier run that frame takes under 100 ms.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>
#include <string>

#include "app/net_image_provider.h"
#include "home_state_harness.h"
#include "l10n/l10n.h"
#include "shell/playlist_services.h"
#include "support/fake_playlist.h"
#include "support/gui_heartbeat.h"
#include "support/scripted_http_server.h"

namespace tavero {
namespace {

using test::waitFor;

class LoadProbe : public test::HomeStateHarness {};

TEST_F(LoadProbe, ABigListLoadsAndReloadsWithoutStallingTheGuiThread) {
  test::FakeListOptions options;
  options.entries = 300'000;
  test::ScriptedHttpServer server;
  test::Route route;
  route.headers = {{"Content-Type", "audio/x-mpegurl"}};
  std::vector<test::FakeEntry> entries = test::generateFakeEntries(options);
  for (test::FakeEntry& entry : entries) entry.logo.clear();  // no picture from outside the machine
  route.body = test::renderFakeList(entries, options);
  entries.clear();
  route.chunkSize = 256 * 1024;
  server.route("/big.m3u", route);
  server.start();
  const std::size_t bytes = route.body.size();
  route.body.clear();
  route.body.shrink_to_fit();
  sourceUrls["AAAA"] = server.url("/big.m3u");
  adjustParts = [](AppControllerParts& p) {
    PlaylistLoaderOptions loading;
    loading.timeout = std::chrono::seconds(45);
    p.playlistLoader = std::make_shared<HttpPlaylistFetcher>(HttpClient{}, loading);
  };

  // The panel is on screen from before the load.
  L10n l10n(store);
  l10n.choose(QStringLiteral("en"));
  L10n::setInstance(&l10n);
  auto engine = std::make_unique<QQmlEngine>();
  engine->addImportPath(QStringLiteral("qrc:/"));
  NetImageProvider::installOn(engine.get());
  engine->rootContext()->setContextProperty(QStringLiteral("home"), &state);
  QQmlComponent component(engine.get());
  component.setData(
      "import QtQuick\nimport QtQuick.Controls\nimport Tavero\n"
      "ApplicationWindow { width: 1280; height: 720; visible: true; color: AppTheme.window\n"
      "  ChannelPanel { anchors.fill: parent; homeState: home.browse } }\n",
      QUrl(QStringLiteral("qrc:/tavero-test/LoadProbe.qml")));
  std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
  ASSERT_NE(window, nullptr) << component.errorString().toStdString();
  window->show();
  ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
  test::spin(200);

  test::GuiHeartbeat heartbeat(4);
  heartbeat.setPhase("first load");
  heartbeat.start();
  ASSERT_NO_FATAL_FAILURE(startHome(""));
  ASSERT_EQ(app->channelCount(), 300'000);
  ASSERT_EQ(server.requestCount(), 1U);
  ASSERT_TRUE(waitFor([&] { return state.browse()->list()->rowCount() == 40'000; }));
  test::spin(500);
  const double firstStall = heartbeat.longestStallMs();
  const int firstOver16 = heartbeat.stallsOverMs(16);

  heartbeat.setPhase("reload");
  const int revision = app->catalogRevision();
  app->reload();
  ASSERT_TRUE(waitFor(
      [&] {
        return app->catalogRevision() != revision && app->phase() == AppControllerObject::Phase::Loaded &&
               state.browse()->ready() && state.browse()->list()->rowCount() == 40'000;
      },
      120'000));
  EXPECT_EQ(server.requestCount(), 2U);
  EXPECT_EQ(app->channelCount(), 300'000);
  heartbeat.setPhase("idle");
  test::spin(500);
  heartbeat.stop();

  std::printf(
      "[load] %zu bytes twice; first load: longest stall %.1f ms, %d over 16 ms; in all: beats %d, longest stall "
      "%.1f ms (%s), %d over 16 ms, %d over 50 ms\n",
      bytes, firstStall, firstOver16, heartbeat.beats(), heartbeat.longestStallMs(), heartbeat.longestPhase().c_str(),
      heartbeat.stallsOverMs(16), heartbeat.stallsOverMs(50));
  RecordProperty("longest_stall_ms", std::to_string(heartbeat.longestStallMs()));
  RecordProperty("stalls_over_16_ms", std::to_string(heartbeat.stallsOverMs(16)));
  // The target is no stall over 16 ms; the bound here catches a whole
  // playlist, index or model built or dropped on the GUI thread (hundreds of
  // milliseconds at this size).
  EXPECT_LT(heartbeat.longestStallMs(), 250.0) << "the GUI thread was held up in " << heartbeat.longestPhase();

  window->close();
  window.reset();
  engine.reset();
  L10n::setInstance(nullptr);
}

}  // namespace
}  // namespace tavero

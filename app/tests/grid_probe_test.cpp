// The category grid of the largest all-items view of the generated
// 300,000-entry list (its 160,000 films), every picture its own from a
// loopback server: the time from opening the view to the grid's first frame
// with cards, then the grid scrolled from top to bottom, first a stretch of
// small steps, then in jumps over the whole length, with a heartbeat on the
// GUI thread. The figures are printed and recorded; the bounds here only
// catch work that has no place on the GUI thread (a sort, a whole-view
// pass, a download or a decode).

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>

#include "app/net_image_provider.h"
#include "home_state_harness.h"
#include "l10n/l10n.h"
#include "support/fake_playlist.h"
#include "support/gui_heartbeat.h"
#include "support/scripted_http_server.h"

namespace tavero {
namespace {

using test::waitFor;

QQuickItem* findIn(QQuickItem* item, const QString& name) {
  if (item == nullptr) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = findIn(child, name)) return found;
  }
  return nullptr;
}

int cardsIn(QQuickItem* item) {
  if (item == nullptr) return 0;
  if (item->objectName().startsWith(QStringLiteral("card-")) && item->property("cardWidth").isValid()) {
    return item->isVisible() ? 1 : 0;
  }
  int n = 0;
  for (QQuickItem* child : item->childItems()) n += cardsIn(child);
  return n;
}

class GridProbe : public test::HomeStateHarness {};

TEST_F(GridProbe, AllFilmsGridOpensAndScrollsEndToEndWithoutStallingTheGuiThread) {
  QImage picture(64, 96, QImage::Format_RGB32);
  picture.fill(QColor(60, 120, 160));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  test::ScriptedHttpServer server;
  test::Route route;
  route.prefix = true;
  route.headers = {{"Content-Type", "image/png"}};
  route.body = bytes.toStdString();
  server.route("/p/", route);
  server.start();

  test::FakeListOptions options;
  options.entries = 300'000;
  std::vector<test::FakeEntry> entries = test::generateFakeEntries(options);
  std::size_t films = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].logo = server.url("/p/" + std::to_string(i) + ".png");
    films += entries[i].kind == test::FakeKind::movie ? 1 : 0;
  }
  ASSERT_EQ(films, 160'000U);
  startHome(test::renderFakeList(entries, options));
  entries.clear();
  L10n l10n(store);
  l10n.choose(QStringLiteral("en"));
  L10n::setInstance(&l10n);
  auto engine = std::make_unique<QQmlEngine>();
  engine->addImportPath(QStringLiteral("qrc:/"));
  NetImageLoader* loader = NetImageProvider::installOn(engine.get());
  ASSERT_NE(loader, nullptr);
  engine->rootContext()->setContextProperty(QStringLiteral("home"), &state);
  state.gallery()->setActive(true);
  state.gallery()->gotoTab(1);

  QQmlComponent component(engine.get());
  component.setData(
      "import QtQuick\nimport QtQuick.Window\nimport Tavero\n"
      "Window { width: 1280; height: 720; color: AppTheme.window\n"
      "  Gallery { anchors.fill: parent; featured: home.gallery.featured\n"
      "    heroPages: home.gallery.heroPages; rows: home.gallery.rows\n"
      "    grid: home.gallery.grid; gridShown: home.gallery.viewPage } }\n",
      QUrl(QStringLiteral("qrc:/tavero-test/GridProbeWindow.qml")));
  std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
  ASSERT_NE(window, nullptr) << component.errorString().toStdString();
  window->show();
  ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
  ASSERT_TRUE(waitFor([&] { return findIn(window->contentItem(), QStringLiteral("gallery-list")) != nullptr; }));
  test::spin(500);

  test::GuiHeartbeat heartbeat(5);

  // Opening: from the call to the first frame that shows cards.
  bool cardsShown = false;
  double firstFrameMs = -1;
  QElapsedTimer opening;
  QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&] {
    if (firstFrameMs < 0 && cardsShown) firstFrameMs = static_cast<double>(opening.nsecsElapsed()) / 1e6;
  });
  heartbeat.start();
  heartbeat.setPhase("opening");
  opening.start();
  state.gallery()->openFullKind(QStringLiteral("all"));
  QQuickItem* cells = nullptr;
  ASSERT_TRUE(waitFor([&] {
    cells = findIn(window->contentItem(), QStringLiteral("grid-cells"));
    cardsShown = cells != nullptr && cardsIn(cells) > 0;
    return firstFrameMs >= 0;
  }));
  ASSERT_EQ(state.gallery()->grid()->rowCount(), 160'000);
  const double openingStall = heartbeat.longestStallMs();
  ASSERT_TRUE(waitFor([&] { return state.gallery()->grid()->sortReady(); }));

  // A stretch of small steps (a flick), then jumps over the whole length.
  heartbeat.setPhase("scrolling");
  for (int step = 0; step < 120; ++step) {
    cells->setProperty("contentY", cells->property("contentY").toDouble() + 40);
    test::spin(16);
  }
  heartbeat.setPhase("jumping");
  const double height = cells->height();
  int jumps = 0;
  for (; jumps < 400; ++jumps) {
    const double end = cells->property("contentHeight").toDouble() - height + cells->property("originY").toDouble() +
                       cells->property("bottomMargin").toDouble();
    const double y = cells->property("contentY").toDouble();
    if (y >= end - 1) break;
    cells->setProperty("contentY", std::min(end, y + std::max(height, end / 200)));
    test::spin(50);
  }
  heartbeat.setPhase("waiting");
  test::spin(1500);
  heartbeat.stop();
  const int cardsAtEnd = cardsIn(cells);
  std::printf(
      "[heartbeat] first frame %.1f ms, opening stall %.1f ms; beats %d, longest stall %.1f ms (%s), %d jumps, "
      "%zu pictures asked, cache %lld of %lld bytes\n",
      firstFrameMs, openingStall, heartbeat.beats(), heartbeat.longestStallMs(), heartbeat.longestPhase().c_str(),
      jumps, server.requestCount(), static_cast<long long>(loader->cachedBytes()),
      static_cast<long long>(loader->cacheBytesLimit()));
  RecordProperty("first_frame_ms", std::to_string(firstFrameMs));
  RecordProperty("longest_stall_ms", std::to_string(heartbeat.longestStallMs()));
  EXPECT_GT(cardsAtEnd, 0);
  EXPECT_LT(cardsAtEnd, 200);  // cards for the cells in view only
  EXPECT_LE(loader->cachedBytes(), loader->cacheBytesLimit());
  // Software rendering on a loaded machine: see the printed figures; these
  // bounds catch a whole-view pass on the GUI thread (160,000 items).
  EXPECT_LT(firstFrameMs, 1000.0);
  EXPECT_LT(heartbeat.longestStallMs(), 500.0)
      << "the GUI thread was held up for " << heartbeat.longestStallMs() << " ms";

  window->close();
  window.release()->deleteLater();
  test::spin(100);
  engine.reset();
  L10n::setInstance(nullptr);
}

}  // namespace
}  // namespace tavero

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

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "app/net_image_provider.h"
#include "home_state_harness.h"
#include "l10n/l10n.h"
#include "support/fake_playlist.h"
#include "support/gui_heartbeat.h"
#include "support/quick_items.h"
#include "support/scripted_http_server.h"

namespace tavero {
namespace {

using test::findItem;
using test::waitFor;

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
  ASSERT_TRUE(waitFor([&] { return findItem(window->contentItem(), QStringLiteral("gallery-list")) != nullptr; }));
  test::spin(500);

  test::GuiHeartbeat heartbeat(5);

  // Opening: from the call to the swap of the first frame whose scene took
  // cards. The frame is told on the render thread: the scene is read while
  // the GUI thread waits for the synchronisation, and the swap is timed
  // where it happens, not when the GUI thread hears of it (a frame queued
  // from before the opening would count otherwise).
  std::atomic<bool> opened{false};
  std::atomic<bool> syncedCards{false};
  std::atomic<double> firstFrameMs{-1};
  QElapsedTimer opening;
  QObject::connect(
      window.get(), &QQuickWindow::beforeSynchronizing, window.get(),
      [&] {
        if (!opened || syncedCards) return;
        QQuickItem* grid = findItem(window->contentItem(), QStringLiteral("grid-cells"));
        syncedCards = grid != nullptr && cardsIn(grid) > 0;
      },
      Qt::DirectConnection);
  QObject::connect(
      window.get(), &QQuickWindow::frameSwapped, window.get(),
      [&] {
        if (syncedCards && firstFrameMs < 0) firstFrameMs = static_cast<double>(opening.nsecsElapsed()) / 1e6;
      },
      Qt::DirectConnection);
  heartbeat.start();
  heartbeat.setPhase("opening");
  opening.start();
  opened = true;
  state.gallery()->openFullKind(QStringLiteral("all"));
  ASSERT_TRUE(waitFor([&] { return firstFrameMs >= 0; }));
  QQuickItem* cells = findItem(window->contentItem(), QStringLiteral("grid-cells"));
  ASSERT_NE(cells, nullptr);
  ASSERT_EQ(state.gallery()->grid()->rowCount(), 160'000);
  const double openingStall = heartbeat.longestStallMs();
  ASSERT_TRUE(waitFor([&] { return state.gallery()->grid()->sortReady(); }));

  // The view's own part of a stall: how long moving the view takes on the
  // GUI thread (placing the cells and handing cards their items), apart
  // from frames and pictures that follow.
  double longestMoveMs = 0;
  double movesMs = 0;
  int moves = 0;
  const auto moveTo = [&](double y) {
    QElapsedTimer move;
    move.start();
    cells->setProperty("contentY", y);
    const double ms = static_cast<double>(move.nsecsElapsed()) / 1e6;
    longestMoveMs = std::max(longestMoveMs, ms);
    movesMs += ms;
    ++moves;
  };
  // A stretch of small steps (a flick), then jumps over the whole length.
  heartbeat.setPhase("scrolling");
  for (int step = 0; step < 120; ++step) {
    moveTo(cells->property("contentY").toDouble() + 40);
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
    moveTo(std::min(end, y + std::max(height, end / 200)));
    test::spin(50);
  }
  heartbeat.setPhase("waiting");
  test::spin(1500);
  heartbeat.stop();
  const int cardsAtEnd = cardsIn(cells);
  std::printf(
      "[heartbeat] first frame %.1f ms, opening stall %.1f ms; beats %d, longest stall %.1f ms (%s), %d over 16 ms, "
      "%d jumps, moving the view %.1f ms at most, %.1f ms on average, %zu pictures asked, cache %lld of %lld "
      "bytes\n",
      firstFrameMs.load(), openingStall, heartbeat.beats(), heartbeat.longestStallMs(),
      heartbeat.longestPhase().c_str(), heartbeat.stallsOverMs(16), jumps, longestMoveMs,
      moves > 0 ? movesMs / moves : 0.0, server.requestCount(),
      static_cast<long long>(loader->cachedBytes()), static_cast<long long>(loader->cacheBytesLimit()));
  RecordProperty("first_frame_ms", std::to_string(firstFrameMs.load()));
  RecordProperty("longest_stall_ms", std::to_string(heartbeat.longestStallMs()));
  RecordProperty("longest_move_ms", std::to_string(longestMoveMs));
  EXPECT_GT(cardsAtEnd, 0);
  EXPECT_LT(cardsAtEnd, 200);  // cards for the cells in view only
  EXPECT_LE(loader->cachedBytes(), loader->cacheBytesLimit());
  // The scene is drawn on Qt's render thread (OpenGL, as the application
  // draws it); the GUI thread's part is our code, the polish (the cards the
  // view makes) and the synchronisation. The aim is no stall over 16 ms and
  // a first frame within 150 ms; these bounds, with room for a loaded
  // machine, catch work that has no place on the GUI thread (a whole-view
  // pass over 160,000 items, a sort, a download or a decode).
  EXPECT_LT(firstFrameMs.load(), 1000.0);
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

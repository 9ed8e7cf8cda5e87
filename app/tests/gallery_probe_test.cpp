// The films page of a 300,000-entry list, scrolled from top to bottom with
// every visible shelf paged to its end while 2,000 distinct pictures load
// from a loopback server: the GUI thread keeps beating, and the picture
// cache stays within its limit.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>
#include <functional>

#include "app/net_image_provider.h"
#include "home_state_harness.h"
#include "l10n/l10n.h"
#include "support/gui_heartbeat.h"
#include "support/quick_items.h"
#include "support/scripted_http_server.h"

namespace tavero {
namespace {

using test::findItem;
using test::waitFor;

int itemsUnder(QQuickItem* item) {
  int n = 1;
  for (QQuickItem* child : item->childItems()) n += itemsUnder(child);
  return n;
}

void shelvesIn(QQuickItem* item, std::vector<QQuickItem*>& out) {
  if (item == nullptr) return;
  if (item->objectName().startsWith(QStringLiteral("shelf-")) && item->property("cardList").isValid()) {
    out.push_back(item);
    return;
  }
  for (QQuickItem* child : item->childItems()) shelvesIn(child, out);
}

// Calls `started` when a window begins a frame (its update request, which
// the render loop answers with polish, synchronisation and rendering).
class FrameStartWatch : public QObject {
 public:
  explicit FrameStartWatch(std::function<void()> started) : started_(std::move(started)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest) started_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> started_;
};

class GalleryProbe : public test::HomeStateHarness {};

TEST_F(GalleryProbe, FilmsPageScrollsAndPagesWithoutStallingTheGuiThread) {
  QImage picture(64, 96, QImage::Format_RGB32);
  picture.fill(QColor(120, 60, 160));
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

  // 2,000 films in 67 categories of 30 (every card of every shelf a
  // picture of its own), then 298,000 live channels.
  std::string list = "#EXTM3U\n";
  list.reserve(40'000'000);
  for (int i = 0; i < 2000; ++i) {
    list += "#EXTINF:-1 tvg-logo=\"" + server.url("/p/" + std::to_string(i) + ".png") + "\" group-title=\"Films " +
            std::to_string(100 + i / 30) + "\",Film " + std::to_string(i) + "\nhttp://h.test/movie/u/p/" +
            std::to_string(i) + ".mkv\n";
  }
  for (int i = 0; i < 298'000; ++i) {
    list += "#EXTINF:-1 group-title=\"Live " + std::to_string(i % 500) + "\",Channel " + std::to_string(i) +
            "\nhttp://h.test/live/u/p/" + std::to_string(10'000 + i) + ".ts\n";
  }
  startHome(std::move(list));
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
  ASSERT_EQ(state.gallery()->rows()->rowCount(), 67);

  QQmlComponent component(engine.get());
  component.setData(
      "import QtQuick\nimport QtQuick.Window\nimport Tavero\n"
      "Window { width: 1280; height: 720; color: AppTheme.window\n"
      "  Gallery { anchors.fill: parent; featured: home.gallery.featured\n"
      "    heroPages: home.gallery.heroPages; rows: home.gallery.rows } }\n",
      QUrl(QStringLiteral("qrc:/tavero-test/ProbeWindow.qml")));
  std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
  ASSERT_NE(window, nullptr) << component.errorString().toStdString();
  // Hosted as the application hosts its windows: its engine takes the
  // window's incubation controller, so asynchronous loaders and lists' cache
  // buffers are made over frames. A bare engine has no controller, and Qt
  // then makes every asynchronous item at once.
  engine->setIncubationController(window->incubationController());
  window->show();
  ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
  QQuickItem* page = findItem(window->contentItem(), QStringLiteral("gallery-list"));
  ASSERT_NE(page, nullptr);

  QElapsedTimer wallClock;
  // Where a frame's time goes, as the GUI thread sees it: polishing (lists
  // making their delegates), then the synchronisation it is blocked for, and
  // the rendering (on a display Qt draws on its render thread, so that
  // interval is spent there; offscreen the software renderer draws on this
  // thread), each frame's longest kept for the printout.
  double frameStart = 0;
  double syncStart = 0;
  double renderStart = 0;
  double longestPolish = 0;
  double longestSync = 0;
  double longestRender = 0;
  // The frame that took longest from start to end of rendering, split.
  double worstFrame = 0;
  double worstPolish = 0;
  double worstSync = 0;
  double worstRender = 0;
  int framesOverBudget = 0;
  const auto now = [&] { return static_cast<double>(wallClock.nsecsElapsed()) / 1e6; };
  FrameStartWatch frameWatch([&] { frameStart = now(); });
  window->installEventFilter(&frameWatch);
  QObject::connect(
      window.get(), &QQuickWindow::beforeSynchronizing, window.get(),
      [&] {
        syncStart = now();
        longestPolish = std::max(longestPolish, syncStart - frameStart);
      },
      Qt::DirectConnection);
  QObject::connect(
      window.get(), &QQuickWindow::beforeRendering, window.get(),
      [&] {
        renderStart = now();
        longestSync = std::max(longestSync, renderStart - syncStart);
      },
      Qt::DirectConnection);
  QObject::connect(
      window.get(), &QQuickWindow::afterRendering, window.get(),
      [&] {
        const double end = now();
        longestRender = std::max(longestRender, end - renderStart);
        if (end - frameStart > 16.0) ++framesOverBudget;
        if (end - frameStart > worstFrame) {
          worstFrame = end - frameStart;
          worstPolish = syncStart - frameStart;
          worstSync = renderStart - syncStart;
          worstRender = end - renderStart;
        }
      },
      Qt::DirectConnection);
  wallClock.start();
  test::GuiHeartbeat heartbeat(5);
  heartbeat.start();

  // Down the page a screen at a time; at each stop every shelf in view is
  // paged to its end. Scrolling and paging are called from the event loop,
  // as input is: the shelves a list lets go of are deleted later, and a
  // deletion asked for from outside every event loop (the test's own body)
  // would never run, keeping every shelf scrolled past, and its script
  // objects, to the end.
  // By title: a shelf made after another was deleted may take its address.
  std::set<QString> paged;
  QPointer<QQuickItem> firstShelf;
  for (int step = 0; step < 200; ++step) {
    std::vector<QQuickItem*> shelves;
    shelvesIn(page, shelves);
    for (QQuickItem* shelf : shelves) {
      if (!paged.insert(shelf->objectName()).second) continue;
      if (firstShelf.isNull() && paged.size() == 1) firstShelf = shelf;
      heartbeat.setPhase("paging");
      for (int turn = 0; turn < 20 && shelf->property("forwardArrow").toBool(); ++turn) {
        QMetaObject::invokeMethod(shelf, "page", Qt::QueuedConnection, Q_ARG(QVariant, 1));
        test::spin(280);
      }
    }
    const double contentY = page->property("contentY").toDouble();
    const double end =
        page->property("contentHeight").toDouble() - page->height() + page->property("originY").toDouble();
    if (contentY >= end - 1) break;
    heartbeat.setPhase("scrolling");
    const double target = std::min(end, contentY + page->height() * 0.8);
    QMetaObject::invokeMethod(
        page, [page, target] { page->setProperty("contentY", target); }, Qt::QueuedConnection);
    test::spin(50);
  }
  heartbeat.setPhase("waiting");
  std::vector<QQuickItem*> shelvesLeft;
  shelvesIn(page, shelvesLeft);
  std::printf("[items] %zu shelves paged, %zu shelves and %d items left in the window\n", paged.size(),
              shelvesLeft.size(), itemsUnder(window->contentItem()));

  ASSERT_TRUE(waitFor([&] { return server.requestCount() >= 1900; }, 60'000)) << server.requestCount();
  test::spin(500);
  heartbeat.stop();
  std::printf("[heartbeat] beats %d, longest stall %.1f ms (%s), %zu pictures asked, cache %lld of %lld bytes\n",
              heartbeat.beats(), heartbeat.longestStallMs(), heartbeat.longestPhase().c_str(), server.requestCount(),
              static_cast<long long>(loader->cachedBytes()), static_cast<long long>(loader->cacheBytesLimit()));
  std::printf("[frames] longest polish %.1f ms, sync %.1f ms, render %.1f ms\n", longestPolish, longestSync,
              longestRender);
  std::printf(
      "[frames] longest frame %.1f ms (polish %.1f, sync %.1f, render %.1f), %d frames over 16 ms; "
      "%d stalls over 16 ms\n",
      worstFrame, worstPolish, worstSync, worstRender, framesOverBudget, heartbeat.stallsOverMs(16.0));
  RecordProperty("longest_stall_ms", std::to_string(heartbeat.longestStallMs()));
  EXPECT_GT(paged.size(), 60U) << "every shelf is reached";
  EXPECT_TRUE(firstShelf.isNull()) << "the first shelf, scrolled far past, is gone";
  EXPECT_LE(loader->cachedBytes(), loader->cacheBytesLimit());
  EXPECT_LE(loader->cachedImages(), loader->cacheImagesLimit());
  // The frame budget is 16 ms. On a display the drawing is on Qt's render
  // thread, but the GUI thread still polishes (each shelf's card slots are
  // made there as it pages), evaluates the cards' bindings as pictures
  // arrive, and runs the script engine's garbage collection, which on a
  // loaded machine takes well over that (the figure is printed and
  // recorded); the bound here catches blocking work that has no place on
  // the GUI thread at all: downloads, decoding, building whole rows.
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

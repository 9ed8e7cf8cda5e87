// "detail-page": the gallery's detail page of a series with N episodes (2,000
// by default) whose details are already in memory: the time from making the
// page to its first frame, and how many episode rows that made (the rows are
// a lazy list: only those in view exist). Rendered off screen with the
// software renderer at 1280 x 720.
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "bench.h"
#include "m3u/m3u_parser.h"
#include "screens/gallery_detail_state.h"
#include "screens/qml_plugins.h"
#include "sources/media_info_cache.h"
#include "sources/media_info_loader.h"
#include "util/json.h"

namespace {

// The panel's series list, answered at once.
class ReadyLoader final : public tavero::MediaInfoLoader {
 public:
  // The series is named "Big Saga" like the playlist entries and the title looked up in
  // runDetailPage; the three have to stay the same for the details to be found.
  tavero::MediaInfoMap series(const tavero::XtreamApi&, const tavero::CancelToken*) const override {
    return tavero::parseSeriesList(nlohmann::json::parse(
        R"([{"name":"Big Saga","plot":"A very long series.","genre":"Drama, Mystery","rating":"8.4",)"
        R"("cast":"Ann Actor, Bob Bee, Cy Dee, Dee Rector","releaseDate":"2001-01-01"}])"));
  }
  std::optional<tavero::MediaInfo> movie(const tavero::XtreamApi&, std::string_view,
                                         const tavero::CancelToken*) const override {
    return std::nullopt;
  }
};

// Walks the visual tree depth first and counts the items whose objectName starts with "episode-".
// Only rows that exist are in that tree, so the result is what the list has made, not what its
// model holds. A counted item is still descended into, so a nested item with the same prefix would
// add to the count.
int countRows(QQuickItem* item) {
  if (item == nullptr) return 0;
  int n = item->objectName().startsWith(QStringLiteral("episode-")) ? 1 : 0;
  for (QQuickItem* child : item->childItems()) n += countRows(child);
  return n;
}

// Runs the calling thread's event loop in slices of about 5 ms until done() holds or maxMs has
// passed. Nothing tells the caller which of the two ended it. With a predicate that is never true
// it is a plain wait during which events are still handled.
void pumpUntil(const std::function<bool()>& done, int maxMs) {
  tavero::bench::Stopwatch watch;
  while (!done() && watch.ms() < maxMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

int runDetailPage(const tavero::bench::Args& args) {
  // atoi gives 0 for text that is no number, which the lower bound turns into one episode.
  const int episodes = args.empty() ? 2000 : std::max(1, std::atoi(args[0].c_str()));
  // The renderer has to be chosen before the first window is made, and the style before any QML
  // that uses it is loaded.
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  // QGuiApplication keeps referring to argc and argv while it lives and may take out the options
  // it handles, so both are static and writable.
  static int argc = 3;
  static char name[] = "tavero-bench";
  static char platformOption[] = "-platform";
  static char platform[] = "offscreen";
  static char* argv[] = {name, platformOption, platform, nullptr};
  QGuiApplication app(argc, argv);

  // One season of a panel series: every episode is a row of the page.
  std::string text = "#EXTM3U\n";
  // Names count from 1 and addresses from 10000: i = 0 gives "Big Saga S1E1" at 10000.mkv, i =
  // 1999 gives "S1E2000" at 11999.mkv.
  for (int i = 0; i < episodes; ++i) {
    text += "#EXTINF:-1 group-title=\"Shows\",Big Saga S1E" + std::to_string(i + 1) +
            "\nhttp://panel.test:8080/series/u/p/" + std::to_string(10000 + i) + ".mkv\n";
  }
  tavero::ChannelIndex index(tavero::M3uParser().parse(text));
  index.prepareAll();
  const tavero::Series* saga = nullptr;
  // All entries share one series name, so the last series found is the wanted one. The pointer
  // leads into the index, which therefore has to outlive the page.
  for (const tavero::Series& s : index.catalog().series()) saga = &s;
  if (saga == nullptr) return 1;

  tavero::MediaInfoControllerObject mediaInfo(std::make_shared<ReadyLoader>(),
                                              std::make_shared<tavero::NoMediaInfoCache>());
  const std::string_view url = saga->episodes().front().channel->url();
  const QString probe = QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()));
  const QString title = QStringLiteral("Big Saga");
  mediaInfo.ensure(probe, title);
  // The details are fetched before any stopwatch starts, so the loading is not part of the
  // measured time.
  pumpUntil([&] { return mediaInfo.lookup(probe, title).value(QStringLiteral("status")) == QStringLiteral("ready"); },
            5000);

  tavero::GalleryItem item;
  item.title = "Big Saga";
  item.series = saga;
  tavero::GalleryDetailHooks hooks;
  hooks.mediaInfo = &mediaInfo;
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(&engine);
  component.setData(R"QML(
import QtQuick
import QtQuick.Window
import Tavero
Window {
    id: root
    property GalleryDetailState page: null
    width: 1280; height: 720; visible: true
    color: "#0A0C24"
    GalleryDetail { objectName: "detail"; anchors.fill: parent; page: root.page }
}
)QML",
                    QUrl(QStringLiteral("qrc:/tavero-bench/DetailScene.qml")));

  // Warm-up: one page made and dropped, so type loading is not counted.
  {
    // Declared before its window, so the window goes first and its bindings never see a destroyed
    // page state. The measured pair below keeps the same order.
    tavero::GalleryDetailState warm(item, hooks);
    std::unique_ptr<QObject> window(component.createWithInitialProperties({{"page", QVariant::fromValue(&warm)}}));
    if (!window) {
      std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
      return 1;
    }
    pumpUntil([] { return false; }, 300);
  }

  tavero::bench::Stopwatch watch;
  tavero::GalleryDetailState state(item, hooks);
  // The two figures are consecutive stretches of one watch: readings of 3 ms and then 40 ms give 3
  // for the state and 37 for the window.
  const double stateMs = watch.ms();
  std::unique_ptr<QObject> window(component.createWithInitialProperties({{"page", QVariant::fromValue(&state)}}));
  const double createMs = watch.ms() - stateMs;
  auto* quick = qobject_cast<QQuickWindow*>(window.get());
  if (quick == nullptr) return 1;
  bool swapped = false;
  double firstFrameMs = 0;
  // The first frame's parts: until the scene graph is synchronised (the
  // lists making their rows), and its rendering.
  double syncMs = -1;
  // -1 stands for "not reached yet". Later frames run the same handlers, and the checks on these
  // values keep the first frame's times.
  double renderStartMs = -1;
  double renderMs = 0;
  // Direct connections run the handler at the moment of the signal, on whichever thread emits it;
  // a queued call would add the event loop's delay to the time.
  QObject::connect(
      quick, &QQuickWindow::beforeSynchronizing, quick,
      [&] {
        if (syncMs < 0) syncMs = watch.ms();
      },
      Qt::DirectConnection);
  QObject::connect(
      quick, &QQuickWindow::beforeRendering, quick,
      [&] {
        if (renderStartMs < 0) renderStartMs = watch.ms();
      },
      Qt::DirectConnection);
  QObject::connect(
      quick, &QQuickWindow::afterRendering, quick,
      [&] {
        if (renderMs == 0 && renderStartMs >= 0) renderMs = watch.ms() - renderStartMs;
      },
      Qt::DirectConnection);
  QObject::connect(quick, &QQuickWindow::frameSwapped, quick, [&] {
    if (!swapped) firstFrameMs = watch.ms();
    swapped = true;
  });
  pumpUntil([&] { return swapped; }, 5000);
  // Leaves the list time to make further rows after the first frame, so that they are counted too.
  pumpUntil([] { return false; }, 200);
  const int rows = countRows(quick->contentItem());
  // Without a frame firstFrameMs is still 0, which would pass the limit by itself; hence the test
  // of swapped.
  const bool within = swapped && firstFrameMs <= 100.0;
  // The model must hold every episode while only a few have rows: of 2,000 episodes, 12 rows pass,
  // while 2,000 rows or none fail.
  const bool lazy = rows > 0 && rows < 60 && state.episodes()->rowCount() == episodes;
  tavero::bench::printResult("detail-page", episodes, firstFrameMs,
                             {{"episode_rows", std::to_string(state.episodes()->rowCount())},
                              {"rows_made", std::to_string(rows)},
                              {"state_ms", tavero::bench::formatMs(stateMs)},
                              {"create_ms", tavero::bench::formatMs(createMs)},
                              {"until_sync_ms", tavero::bench::formatMs(syncMs)},
                              {"render_ms", tavero::bench::formatMs(renderMs)},
                              {"within_100ms", within ? "yes" : "no"},
                              {"lazy", lazy ? "yes" : "no"}});
  return within && lazy ? 0 : 1;
}

}  // namespace

TAVERO_BENCH_COMMAND("detail-page", "[EPISODES=2000]  first frame of a series' detail page from details in memory",
                     runDetailPage);

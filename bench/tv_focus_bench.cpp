// "tv-arrows": the cost of one remote-control arrow in a TV window of many
// focusable items (the scene walk, the choice and the focus move), as the
// median thread CPU time per arrow over a walk through a grid of buttons.
// "tv-idle": what an idle TV window with a focused control and its ring
// costs: frames drawn and process CPU time over a quiet period.
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench.h"
#include "screens/qml_plugins.h"

namespace {

// A window with the TV focus root and `count` buttons in rows of 25.
QByteArray sceneOf(int count) {
  return QStringLiteral(R"QML(
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavero
Window {
    width: 1920; height: 1080; visible: true
    TvFocusRoot { objectName: "tv-root"; anchors.fill: parent
        Rectangle { objectName: "ring"; visible: parent.ringVisible; color: "transparent"; border.width: 4
                    border.color: "#FF5FC8"; x: parent.ringRect.x - 3; y: parent.ringRect.y - 3
                    width: parent.ringRect.width + 6; height: parent.ringRect.height + 6 } }
    Grid {
        x: 10; y: 10; columns: 25; spacing: 4
        Repeater { model: %1; Button { width: 72; height: 40; text: index } }
    }
}
)QML")
      .arg(count)
      .toUtf8();
}

struct App {
  App() {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    static int argc = 3;
    static char name[] = "tavero-bench";
    static char platformOption[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, platformOption, platform, nullptr};
    app = std::make_unique<QGuiApplication>(argc, argv);
  }
  std::unique_ptr<QGuiApplication> app;
};

// Runs the event loop for `ms`, sleeping while nothing happens.
void pump(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

std::unique_ptr<QQuickWindow> load(QQmlEngine& engine, int count) {
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(&engine);
  component.setData(sceneOf(count), QUrl(QStringLiteral("qrc:/tavero-bench/TvScene.qml")));
  std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
  if (!window) std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
  return window;
}

void key(QQuickWindow& window, int code) {
  QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &press);
  QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &release);
}

int runArrows(const tavero::bench::Args& args) {
  const int count = args.empty() ? 500 : std::max(1, std::atoi(args[0].c_str()));
  App app;
  QQmlEngine engine;
  auto window = load(engine, count);
  if (!window) return 1;
  pump(300);
  key(*window, Qt::Key_Down);  // the first arrow focuses the first button
  std::vector<double> costs;
  const int keys[] = {Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Down};
  for (int i = 0; i < 200; ++i) {
    const double before = tavero::bench::threadCpuMs();
    key(*window, keys[(i / 10) % 4]);
    costs.push_back(tavero::bench::threadCpuMs() - before);
    QCoreApplication::processEvents();
  }
  std::sort(costs.begin(), costs.end());
  tavero::bench::printResult("tv-arrows", count, costs[costs.size() / 2],
                             {{"p95_ms", tavero::bench::formatMs(costs[costs.size() * 95 / 100])}});
  return 0;
}

double processCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 + usage.ru_stime.tv_sec * 1000.0 +
         usage.ru_stime.tv_usec / 1000.0;
}

int runIdle(const tavero::bench::Args& args) {
  const int seconds = args.empty() ? 5 : std::max(1, std::atoi(args[0].c_str()));
  App app;
  QQmlEngine engine;
  auto window = load(engine, 100);
  if (!window) return 1;
  pump(300);
  key(*window, Qt::Key_Down);
  key(*window, Qt::Key_Right);
  pump(500);  // the ring settles on the focused button
  int frames = 0;
  QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });
  const double cpuBefore = processCpuMs();
  tavero::bench::Stopwatch watch;
  pump(seconds * 1000);
  const double wall = watch.ms();
  const double cpu = processCpuMs() - cpuBefore;
  tavero::bench::printResult(
      "tv-idle", frames, wall,
      {{"frames", std::to_string(frames)}, {"cpu_percent", tavero::bench::formatMs(100.0 * cpu / wall)}});
  return 0;
}

}  // namespace

TAVERO_BENCH_COMMAND("tv-arrows", "[focusable items=500]  CPU time of one remote arrow in a TV window", runArrows);
TAVERO_BENCH_COMMAND("tv-idle", "[seconds=5]  frames and CPU of an idle TV window with a focus ring", runIdle);

// The downloads dialog open over 1,000 finished records while two transfers
// from a loopback server run: the GUI thread keeps beating, and progress
// changes rows one by one (the list is never rebuilt).

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>

#include "app/download_controller.h"
#include "l10n/l10n.h"
#include "store/key_value_store.h"
#include "support/gui_heartbeat.h"
#include "support/qt_wait.h"
#include "support/scripted_http_server.h"

namespace tavero {
namespace {

using test::waitFor;

TEST(DownloadProbe, ThousandRecordsAndTwoTransfersWithoutStallingTheGuiThread) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  test::ScriptedHttpServer server;
  test::Route film;
  film.prefix = true;
  film.headers = {{"Content-Type", "video/mp4"}};
  film.body = std::string(2 * 1024 * 1024, 'f');
  film.chunkSize = 16 * 1024;
  film.chunkDelay = std::chrono::milliseconds(25);
  server.route("/movie/", film);
  server.start();

  // 1,000 finished downloads, as a previous run stored them.
  OrderedJson stored = OrderedJson::array();
  for (int i = 0; i < 1000; ++i) {
    const std::string id = std::to_string(5000 + i);
    DownloadRecordState state{.status = DownloadStatus::done, .bytesDone = 700'000'000 + i, .bytesTotal = {}};
    state.addedAt = Instant{} + std::chrono::hours(400'000) + std::chrono::minutes(i);
    stored.push_back(DownloadRecord(Channel("Stored film " + id, "http://h.test/movie/u/p/" + id + ".mkv"),
                                    folder.path().toStdString(), "Stored film " + id + ".mkv", DownloadFormat::original,
                                    "src|movie:" + id, "movie:" + id, "src", state)
                         .toJson());
  }
  MemoryStore store;
  // What the queue's writer does off the event loop at a change of state:
  // the whole list as JSON (printed beside the stall for comparison).
  QElapsedTimer persistTimer;
  persistTimer.start();
  OrderedJson again = OrderedJson::array();
  for (const auto& value : stored) again.push_back(DownloadRecord::fromJson(value)->toJson());
  const std::string text = again.dump();
  const double persistMs = static_cast<double>(persistTimer.nsecsElapsed()) / 1e6;
  store.setString("downloads_v1", text);
  L10n l10n(store);
  l10n.choose(QStringLiteral("en"));
  L10n::setInstance(&l10n);

  DownloadControllerParts parts;
  parts.store = &store;
  parts.defaultFolder = folder.path();
  DownloadController controller(std::move(parts));
  ASSERT_EQ(controller.records()->rowCount(), 1000);

  auto engine = std::make_unique<QQmlEngine>();
  engine->addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(engine.get());
  component.setData(
      "import QtQuick\nimport QtQuick.Controls\nimport Tavero\n"
      "ApplicationWindow { width: 1280; height: 720; visible: true; color: AppTheme.window\n"
      "  property QtObject downloads: null\n"
      "  property alias dialog: dialog\n"
      "  DownloadsDialog { id: dialog; controller: downloads } }\n",
      QUrl(QStringLiteral("qrc:/tavero-test/DownloadProbe.qml")));
  std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
      {{QStringLiteral("downloads"), QVariant::fromValue(static_cast<QObject*>(&controller))}})));
  ASSERT_NE(window, nullptr) << component.errorString().toStdString();
  window->show();
  ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
  QObject* dialog = window->property("dialog").value<QObject*>();
  QMetaObject::invokeMethod(dialog, "open");
  test::spin(500);

  int resets = 0;
  QObject::connect(controller.records(), &QAbstractItemModel::modelReset, [&] { ++resets; });
  test::GuiHeartbeat heartbeat(4);
  heartbeat.setPhase("idle");
  heartbeat.start();

  test::spin(300);
  heartbeat.setPhase("requesting");
  const QString a = QStringLiteral("New film A"), b = QStringLiteral("New film B");
  EXPECT_EQ(controller.request(QStringLiteral("src"),
                               {{QStringLiteral("name"), a},
                                {QStringLiteral("url"), QString::fromStdString(server.url("/movie/u/p/1.mp4"))}}),
            "");
  EXPECT_EQ(controller.request(QStringLiteral("src"),
                               {{QStringLiteral("name"), b},
                                {QStringLiteral("url"), QString::fromStdString(server.url("/movie/u/p/2.mp4"))}}),
            "");
  EXPECT_EQ(controller.activeCount(), 2);
  heartbeat.setPhase("transferring");
  int changesWhileRunning = 0;
  QObject::connect(&controller, &DownloadController::changed, [&] { ++changesWhileRunning; });
  ASSERT_TRUE(waitFor([&] { return controller.activeCount() == 0; }, 60'000));
  test::spin(300);
  heartbeat.stop();

  std::printf(
      "[heartbeat] beats %d, longest stall %.1f ms (%s), %d queue changes over 1002 records; one record list as JSON "
      "%.1f ms\n",
      heartbeat.beats(), heartbeat.longestStallMs(), heartbeat.longestPhase().c_str(), changesWhileRunning, persistMs);
  RecordProperty("longest_stall_ms", std::to_string(heartbeat.longestStallMs()));
  EXPECT_EQ(controller.records()->rowCount(), 1002);
  EXPECT_EQ(resets, 0);
  EXPECT_GT(changesWhileRunning, 2);  // progress came in steps, not once at the end
  // The list model and the dialog change a row at a time, and the record
  // list is turned into JSON and stored off the GUI thread (the figure
  // printed beside is what that costs there). Two frames: the frame budget
  // (16 ms) is the aim; what remains above it under Xvfb's software
  // rendering is not the queue's, and work like the list's JSON on this
  // thread goes well past this bound.
  EXPECT_LE(heartbeat.longestStallMs(), 32.0)
      << "the GUI thread was held up for " << heartbeat.longestStallMs() << " ms (" << heartbeat.longestPhase() << ")";

  window->close();
  window.reset();
  engine.reset();
  L10n::setInstance(nullptr);
}

}  // namespace
}  // namespace tavero

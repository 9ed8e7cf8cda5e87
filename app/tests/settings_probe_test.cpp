// The settings dialog (the real module's) over 50 saved sources, the first
// showing the generated 300,000-entry list: the time from asking for the
// dialog to its first frame, on the playlists section (where the home opens
// it) and on the parental section (which names the list's adult
// categories), the first opening and again, with a heartbeat on the GUI
// thread. The figures are printed and recorded.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "home_state_harness.h"
#include "l10n/l10n.h"
#include "support/fake_playlist.h"
#include "support/gui_heartbeat.h"
#include "support/quick_items.h"

namespace tavero {
namespace {

using test::findVisibleItem;
using test::waitFor;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

class SettingsProbe : public test::HomeStateHarness {};

TEST_F(SettingsProbe, OpensOverFiftySourcesAndABigListWithoutStallingTheGuiThread) {
  std::vector<Source> sources;
  for (int i = 0; i < 50; ++i) {
    char id[17];
    std::snprintf(id, sizeof id, "SRC%013d", i);
    sources.push_back({id, "Playlist " + std::to_string(i + 1)});
  }
  test::FakeListOptions options;
  options.entries = 300'000;
  startHome(test::generateFakeList(options), sources);
  ASSERT_EQ(app->channelCount(), 300'000);
  ASSERT_EQ(app->sources().size(), 50);

  L10n l10n(store);
  l10n.choose(QStringLiteral("en"));
  L10n::setInstance(&l10n);
  auto engine = std::make_unique<QQmlEngine>();
  engine->addImportPath(QStringLiteral("qrc:/"));
  engine->rootContext()->setContextProperty(QStringLiteral("appController"), app.get());
  engine->rootContext()->setContextProperty(QStringLiteral("parentalController"), parental.get());
  QQmlComponent component(engine.get());
  component.setData(
      "import QtQuick\nimport QtQuick.Controls\nimport Tavero\n"
      "ApplicationWindow { width: 1280; height: 720; visible: true; color: AppTheme.window\n"
      "  property alias dialog: settings\n"
      "  SettingsDialog { id: settings; controller: appController; parental: parentalController } }\n",
      QUrl(QStringLiteral("qrc:/tavero-test/SettingsProbe.qml")));
  std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
  ASSERT_NE(window, nullptr) << component.errorString().toStdString();
  window->show();
  ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
  test::spin(300);
  QObject* dialog = window->property("dialog").value<QObject*>();
  ASSERT_NE(dialog, nullptr);

  test::GuiHeartbeat heartbeat(4);
  heartbeat.start();

  // From the call to the first frame that shows the asked section's content
  // (`marker`, an item only that section has).
  auto open = [&](int section, const QString& marker) {
    bool asked = false;
    double ms = -1;
    QElapsedTimer timer;
    const auto connection = QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&] {
      if (ms < 0 && asked && findVisibleItem(window->contentItem(), marker) != nullptr) {
        ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
      }
    });
    timer.start();
    asked = true;
    QMetaObject::invokeMethod(dialog, "openOn", Q_ARG(QVariant, section));
    const bool shown = waitFor([&] { return ms >= 0; });
    QObject::disconnect(connection);
    EXPECT_TRUE(shown) << marker.toStdString();
    QMetaObject::invokeMethod(dialog, "close");
    EXPECT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
    test::spin(150);
    return ms;
  };
  const QString lastCard = QStringLiteral("playlist-card-SRC0000000000049");
  heartbeat.setPhase("playlists");
  std::vector<double> playlists;
  for (int i = 0; i < 5; ++i) playlists.push_back(open(1, lastCard));
  heartbeat.setPhase("parental");
  std::vector<double> parentalTimes;
  for (int i = 0; i < 5; ++i) parentalTimes.push_back(open(4, QStringLiteral("parental-status")));
  heartbeat.stop();

  std::printf(
      "[settings] first frame on playlists %.1f ms first, %.1f ms median of the rest; on parental %.1f ms first, "
      "%.1f ms median of the rest; beats %d, longest stall %.1f ms (%s), %d stalls over 16 ms\n",
      playlists.front(), median({playlists.begin() + 1, playlists.end()}), parentalTimes.front(),
      median({parentalTimes.begin() + 1, parentalTimes.end()}), heartbeat.beats(), heartbeat.longestStallMs(),
      heartbeat.longestPhase().c_str(), heartbeat.stallsOverMs(16));
  RecordProperty("first_frame_playlists_ms", std::to_string(playlists.front()));
  RecordProperty("first_frame_parental_ms", std::to_string(parentalTimes.front()));
  RecordProperty("longest_stall_ms", std::to_string(heartbeat.longestStallMs()));
  // The target is 150 ms. On a machine shared with other builds the first
  // opening (which also makes the section's items, and Mesa's software
  // OpenGL their glyphs and shaders, for the first time) may run higher; the
  // bounds catch a pass over the 300,000 entries or the 50 sources' lists on
  // the GUI thread.
  EXPECT_LT(median({playlists.begin() + 1, playlists.end()}), 150.0);
  EXPECT_LT(median({parentalTimes.begin() + 1, parentalTimes.end()}), 150.0);
  EXPECT_LT(playlists.front(), 400.0);
  EXPECT_LT(parentalTimes.front(), 400.0);
  EXPECT_LT(heartbeat.longestStallMs(), 400.0);

  window->close();
  window.reset();
  engine.reset();
  L10n::setInstance(nullptr);
}

}  // namespace
}  // namespace tavero

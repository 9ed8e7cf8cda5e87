#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

#include "app/app_controller_object.h"
#include "l10n/l10n.h"
#include "m3u/m3u_parser.h"
#include "store/key_value_store.h"
#include "support/manual_scheduler.h"
#include "support/manual_task_runner.h"

Q_IMPORT_QML_PLUGIN(TaveroPlugin)

namespace tavero {
namespace {

// The shell's views load and lay out with the real message table: a view that
// fails to compile would otherwise only show up as a blank main window.
class ShellViewsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() == nullptr) {
      if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
      }
      QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
      QQuickStyle::setStyle(QStringLiteral("Basic"));
      static int argc = 1;
      static char name[] = "tavero_app_tests";
      static char* argv[] = {name, nullptr};
      new QGuiApplication(argc, argv);
    }
    ASSERT_NE(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), nullptr)
        << "QML tests need a QGuiApplication: run them in a process of their own";
  }

  void SetUp() override {
    l10n_ = std::make_unique<L10n>(store_);
    L10n::setInstance(l10n_.get());
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
  }
  void TearDown() override {
    engine_.reset();
    L10n::setInstance(nullptr);
  }

  std::unique_ptr<QObject> load(const QByteArray& qml) {
    QQmlComponent component(engine_.get());
    component.setData(qml, QUrl(QStringLiteral("qrc:/tavero-test/View.qml")));
    std::unique_ptr<QObject> object(component.create());
    EXPECT_NE(object, nullptr) << component.errorString().toStdString();
    return object;
  }

  MemoryStore store_;
  std::unique_ptr<L10n> l10n_;
  std::unique_ptr<QQmlEngine> engine_;
};

TEST_F(ShellViewsTest, EveryShellViewLoads) {
  const char* views[] = {"ReaderGlassCard", "ReaderIconBadge", "ReaderNotice",     "ReaderButton",
                         "ThemedTextField", "AddSourceForm",   "HomePlaceholder",  "WelcomeScreen",
                         "TaveroTvApp"};
  for (const char* view : views) {
    SCOPED_TRACE(view);
    auto object = load(QByteArray("import QtQuick\nimport Tavero\nItem { width: 1280; height: 720; ") + view +
                       " {} }");
    EXPECT_NE(object, nullptr);
  }
}

TEST_F(ShellViewsTest, DialogsOpenInsideAWindow) {
  auto window = load(
      "import QtQuick\nimport QtQuick.Controls\nimport Tavero\n"
      "ApplicationWindow { width: 1280; height: 720\n"
      "  property alias alert: alert\n  property alias add: add\n"
      "  ReaderAlertDialog { id: alert; title: \"T\"; tone: ReaderTone.Danger\n"
      "    actions: [ ReaderButton { text: \"A\" }, ReaderButton { text: \"B\" } ] }\n"
      "  AddSourceDialog { id: add }\n}");
  ASSERT_NE(window, nullptr);
  for (const char* name : {"alert", "add"}) {
    SCOPED_TRACE(name);
    auto* popup = window->property(name).value<QObject*>();
    ASSERT_NE(popup, nullptr);
    QMetaObject::invokeMethod(popup, "open");
    EXPECT_TRUE(popup->property("visible").toBool());
  }
}

// Serves a two-channel list for any source.
class TwoChannels final : public PlaylistFetcher {
 public:
  Playlist load(const PlaylistSource&, const PlaylistProgressCallback&, const std::optional<std::filesystem::path>&,
                const RefinerFactory&, const CancelToken*) const override {
    Playlist playlist = M3uParser().parse("#EXTM3U\n#EXTINF:-1,One\nhttp://s.test/1.ts\n#EXTINF:-1,Two\n"
                                          "http://s.test/2.ts\n");
    (void)playlist.catalog();
    return playlist;
  }
};
class NoPanel final : public XtreamCategoriesLoader {
 public:
  XtreamCategories load(const XtreamApi&, const CancelToken*) const override {
    throw XtreamCategoriesException("no panel here");
  }
};
class NoGuide final : public EpgLoader {
 public:
  EpgGuide load(const std::vector<std::string>&, const EpgFilter&, const CancelToken*,
                const EpgLoadProgressCallback&) const override {
    throw EpgLoadException("no guide here");
  }
};

// The router follows the controller's sources: welcome while there is none,
// home once one is added (no restart), welcome again when the last one is
// removed; the window around it stays the same object throughout.
TEST_F(ShellViewsTest, TheRouterFollowsTheSources) {
  test::ManualScheduler scheduler;
  test::ManualTaskRunner runner;
  AppControllerParts parts;
  parts.store = &store_;
  parts.scheduler = &scheduler;
  parts.runner = &runner;
  parts.identity = std::make_shared<PlatformDeviceIdentityProvider>(store_, [] { return std::nullopt; });
  parts.playlistLoader = std::make_shared<TwoChannels>();
  parts.snapshots = std::make_shared<NoPlaylistSnapshotStore>();
  parts.categoriesLoader = std::make_shared<NoPanel>();
  parts.categoriesCache = std::make_shared<NoXtreamCategoriesCache>();
  parts.guideLoader = std::make_shared<NoGuide>();
  parts.guideCache = std::make_shared<NoEpgCache>();
  AppControllerObject controller(std::move(parts));
  controller.init();

  auto root = load("import QtQuick\nimport Tavero\nItem { width: 1280; height: 720\n"
                   "  property alias app: app\n  TaveroTvApp { id: app; anchors.fill: parent } }");
  ASSERT_NE(root, nullptr);
  auto* app = root->property("app").value<QObject*>();
  ASSERT_NE(app, nullptr);
  app->setProperty("controller", QVariant::fromValue(static_cast<QObject*>(&controller)));
  // The route shown now: the Loader's item, once the old one is gone.
  auto route = [&]() -> QString {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    auto* loader = app->findChild<QQuickItem*>(QStringLiteral("route-welcome"));
    if (loader == nullptr) loader = app->findChild<QQuickItem*>(QStringLiteral("route-home"));
    if (loader == nullptr) return QStringLiteral("(no router)");
    auto* item = loader->property("item").value<QObject*>();
    return item ? item->objectName() : QStringLiteral("(empty)");
  };
  EXPECT_EQ(route(), QStringLiteral("welcome-screen"));

  controller.addM3uSource(QStringLiteral("First"), QStringLiteral("http://lists.test/one.m3u"));
  runner.drain();
  ASSERT_EQ(route(), QStringLiteral("home-placeholder"));
  auto* name = app->findChild<QObject*>(QStringLiteral("home-source-name"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->property("text").toString(), QStringLiteral("First"));
  auto* counts = app->findChild<QObject*>(QStringLiteral("home-source-counts"));
  ASSERT_NE(counts, nullptr);
  EXPECT_EQ(counts->property("text").toString(), QStringLiteral("2 channels"));

  controller.removeSource(controller.selectedId());
  runner.drain();
  EXPECT_EQ(route(), QStringLiteral("welcome-screen"));
}

}  // namespace
}  // namespace tavero

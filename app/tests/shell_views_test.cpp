#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

#include "l10n/l10n.h"
#include "store/key_value_store.h"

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
                         "ThemedTextField", "AddSourceForm",   "HomePlaceholder",  "WelcomeScreen",   "HomeScreen",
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

// The home screen's states draw their texts: loading, a failed load, a
// locked category, an empty view and the PIN prompt. The picture is kept
// for a look by eye.
TEST_F(ShellViewsTest, HomeStatesDrawTheirTexts) {
  auto root = load(
      "import QtQuick\nimport QtQuick.Controls\nimport Tavero\n"
      "ApplicationWindow { width: 1280; height: 720; visible: true; color: AppTheme.ground\n"
      "  property alias pin: pin\n"
      "  Grid { anchors.fill: parent; columns: 2\n"
      "    HomeListLoading { width: 640; height: 360 }\n"
      "    HomeLoadError { width: 640; height: 360 }\n"
      "    LockedLibrary { width: 640; height: 360; label: \"XXX <b>Hot</b>\" }\n"
      "    EmptyLibrary { width: 640; height: 360; message: L10n.m.favoritesEmptyChannels }\n"
      "  }\n"
      "  PinDialog { id: pin; parent: Overlay.overlay; message: L10n.m.parentalPinForThisContent }\n}");
  ASSERT_NE(root, nullptr);
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  ASSERT_NE(window, nullptr);
  QMetaObject::invokeMethod(root->property("pin").value<QObject*>(), "open");
  QElapsedTimer wait;
  wait.start();
  while (wait.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  auto texts = [&] {
    QStringList out;
    QList<QObject*> all = window->contentItem()->findChildren<QObject*>();
    all += root->findChildren<QObject*>();
    for (QObject* item : all) {
      const QVariant text = item->property("text");
      if (text.typeId() == QMetaType::QString && item->property("visible").toBool()) out << text.toString();
    }
    return out;
  };
  const QStringList shown = texts();
  for (const char* expected : {"Loading playlist…", "Couldn’t load the playlist.", "“XXX <b>Hot</b>” is protected",
                               "Enter PIN", "Retry", "Adult content"}) {
    EXPECT_TRUE(shown.contains(QString::fromUtf8(expected))) << expected;
  }
  const QImage picture = window->grabWindow();
  ASSERT_FALSE(picture.isNull());
  QDir().mkpath(QStringLiteral(TAVERO_TEST_ARTIFACTS));
  picture.save(QStringLiteral(TAVERO_TEST_ARTIFACTS "/home-states.png"));
}

}  // namespace
}  // namespace tavero

/*
 * Builds the app's QML views from short inline snippets and checks them through object names,
 * properties and, in a few tests, grabbed pixels. The fixture installs the message table before it
 * makes the engine, since views read their texts while they are created. Tests that need a
 * controller build it from in-memory parts and a manual runner: a load is queued by an action and
 * runs when the test drains the runner, so the state in between can be examined. C++ objects
 * handed to a view are declared before it and so outlive it. The message table and the run's modes
 * are global, and the code that sets them also puts them back.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/app_controller_object.h"
#include "app/app_mode.h"
#include "app/forced_update.h"
#include "l10n/l10n.h"
#include "m3u/m3u_parser.h"
#include "store/key_value_store.h"
#include "store/store_keys.h"
#include "support/manual_scheduler.h"
#include "support/manual_task_runner.h"
#include "support/qt_wait.h"
#include "test_message_tables.h"
#include "widgets/tooltip_guard.h"

namespace tavero {
namespace {

using test::waitFor;

// The shell's views load and lay out with the real message table: a view that
// fails to compile would otherwise only show up as a blank main window.
class ShellViewsTest : public ::testing::Test {
 protected:
  // The table goes in before the engine because bindings such as L10n.m are evaluated during
  // component creation. The qrc:/ import path is what lets the snippets' "import Tavero" find the
  // module inside the binary.
  void SetUp() override {
    l10n_ = std::make_unique<L10n>(store_);
    L10n::setInstance(l10n_.get());
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
  }
  // The engine is destroyed while the message table is still installed and alive, so nothing it
  // tears down can look up a missing one. Views are locals of the test body and are already gone
  // by now. The L10n object itself is freed later, with the fixture.
  void TearDown() override {
    engine_.reset();
    L10n::setInstance(nullptr);
  }

  // The source comes from the bytes passed in; the URL merely names it in error messages and
  // serves as the base for relative lookups. When compilation or creation fails, the failure is
  // recorded with the QML error and null is returned without stopping the test, so a caller that
  // dereferences the result must assert on it first.
  std::unique_ptr<QObject> load(const QByteArray& qml) {
    QQmlComponent component(engine_.get());
    component.setData(qml, QUrl(QStringLiteral("qrc:/tavero-test/View.qml")));
    std::unique_ptr<QObject> object(component.create());
    EXPECT_NE(object, nullptr) << component.errorString().toStdString();
    return object;
  }

  // Members are destroyed in reverse order, so the store must stay first: L10n writes the chosen
  // language into it and must not outlive it.
  MemoryStore store_;
  std::unique_ptr<L10n> l10n_;
  std::unique_ptr<QQmlEngine> engine_;
};

// What the root view must be given; null stands for a run without that object.
constexpr const char* kNoMainObjects =
    "shell: null; controller: null; library: null; parental: null; mediaInfo: null; forcedUpdate: null";

TEST_F(ShellViewsTest, EveryShellViewLoads) {
  struct View {
    const char* name;
    const char* required;  // the required properties, given as null
  };
  // A required property that is left out makes creation fail, while one given null satisfies the
  // requirement. The second column therefore spells out the nulls. A view that gains a required
  // property needs it added here.
  const View views[] = {{"ReaderGlassCard", ""},
                        {"ReaderIconBadge", ""},
                        {"ReaderNotice", ""},
                        {"ReaderButton", ""},
                        {"ThemedTextField", ""},
                        {"AddSourceForm", "controller: null"},
                        {"HomePlaceholder", "controller: null"},
                        {"WelcomeScreen", "controller: null"},
                        {"HomeScreen", ""},
                        {"TaveroTvApp", kNoMainObjects}};
  for (const View& view : views) {
    SCOPED_TRACE(view.name);
    // Starting from a QByteArray makes each + append text. The AddSourceForm row, for example,
    // becomes an Item of 1280 by 720 holding "AddSourceForm { controller: null }", so the view is
    // created under a parent with a real size.
    auto object = load(QByteArray("import QtQuick\nimport Tavero\nItem { width: 1280; height: 720; ") + view.name +
                       " { " + view.required + " } }");
    EXPECT_NE(object, nullptr);
  }
}

// The controllers and the home's states reach the views as typed, required
// properties: a view whose controller or state was never given, or given an
// object of another type, does not load, and the error names the property or
// the type it wants (instead of a view that quietly shows nothing).
TEST_F(ShellViewsTest, AViewWithoutItsControllerFailsToLoad) {
  struct Row {
    const char* what;
    const char* view;
    const char* named;  // in the error
  };
  // A row gives its view whatever else it requires and leaves out the one property under test, so
  // the error can have one cause. The top bar gets "app: null", for example, and must then
  // complain about parental. The two QtObject rows supply the property with an object of the wrong
  // type, and there the error must name the wanted type.
  const Row rows[] = {
      {"root view without the controller",
       "TaveroTvApp { shell: null; library: null; parental: null; "
       "mediaInfo: null; forcedUpdate: null }",
       "controller"},
      {"root view without the gate state",
       "TaveroTvApp { shell: null; controller: null; library: null; "
       "parental: null; mediaInfo: null }",
       "forcedUpdate"},
      {"welcome screen", "WelcomeScreen {}", "controller"},
      {"add-source form", "AddSourceForm {}", "controller"},
      {"gate", "ForcedUpdateGate {}", "forcedUpdate"},
      {"top bar without parental control", "HomeTopBar { app: null }", "parental"},
      {"loading state", "HomeListLoading {}", "app"},
      {"film details", "VodInfo {}", "mediaInfo"},
      {"picture", "VideoView {}", "player"},
      {"wrong type", "WelcomeScreen { controller: QtObject {} }", "AppControllerObject"},
      {"player pane without the playback state", "PlayerArea { app: null; mediaInfo: null }", "homeState"},
      {"list panel given another object", "ChannelPanel { homeState: QtObject {} }", "HomeBrowseState"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The component is made by hand because load() would record a test failure for the null object
    // that is the expected result here.
    QQmlComponent component(engine_.get());
    component.setData(QByteArray("import QtQuick\nimport Tavero\nItem { ") + row.view + " }",
                      QUrl(QStringLiteral("qrc:/tavero-test/Missing.qml")));
    std::unique_ptr<QObject> object(component.create());
    // A misspelt snippet would also give no object, so the null alone proves little. The name in
    // the error text ties the failure to the property or type the row is about.
    EXPECT_EQ(object, nullptr);
    EXPECT_TRUE(component.isError());
    EXPECT_TRUE(component.errorString().contains(QLatin1String(row.named))) << component.errorString().toStdString();
  }
}

TEST_F(ShellViewsTest, DialogsOpenInsideAWindow) {
  // A popup needs a window to open in, so the root is an ApplicationWindow and not the plain Item
  // of the loading test. The aliases make both dialogs reachable from C++ as properties of the
  // root.
  auto window = load(
      "import QtQuick\nimport QtQuick.Controls\nimport Tavero\n"
      "ApplicationWindow { width: 1280; height: 720\n"
      "  property alias alert: alert\n  property alias add: add\n"
      "  ReaderAlertDialog { id: alert; title: \"T\"; tone: ReaderTone.Danger\n"
      "    actions: [ ReaderButton { text: \"A\" }, ReaderButton { text: \"B\" } ] }\n"
      "  AddSourceDialog { id: add; controller: null }\n}");
  ASSERT_NE(window, nullptr);
  for (const char* name : {"alert", "add"}) {
    SCOPED_TRACE(name);
    auto* popup = window->property(name).value<QObject*>();
    ASSERT_NE(popup, nullptr);
    // The check follows with no event loop in between: visible turns true when opening begins,
    // while opened would have to wait for the enter transition to end.
    QMetaObject::invokeMethod(popup, "open");
    EXPECT_TRUE(popup->property("visible").toBool());
  }
}

// The home screen's states draw their texts: loading, a failed load, a
// locked category, an empty view and the PIN prompt. The picture is kept
// for a look by eye.
TEST_F(ShellViewsTest, HomeStatesDrawTheirTexts) {
  // Four states of 640 by 360 in two columns fill the 1280 by 720 window exactly, so one picture
  // shows them side by side. The locked category's label contains tags, and the expected text
  // below contains the same tags, so a name that was stripped or altered on its way to the text
  // item would be noticed.
  auto root = load(
      "import QtQuick\nimport QtQuick.Controls\nimport Tavero\n"
      "ApplicationWindow { width: 1280; height: 720; visible: true; color: AppTheme.ground\n"
      "  property alias pin: pin\n"
      "  Grid { anchors.fill: parent; columns: 2\n"
      "    HomeListLoading { width: 640; height: 360; app: null }\n"
      "    HomeLoadError { width: 640; height: 360; app: null }\n"
      "    LockedLibrary { width: 640; height: 360; label: \"XXX <b>Hot</b>\" }\n"
      "    EmptyLibrary { width: 640; height: 360; message: L10n.m.favoritesEmptyChannels }\n"
      "  }\n"
      "  PinDialog { id: pin; parent: Overlay.overlay; parental: null; message: L10n.m.parentalPinForThisContent }\n}");
  ASSERT_NE(root, nullptr);
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  ASSERT_NE(window, nullptr);
  QMetaObject::invokeMethod(root->property("pin").value<QObject*>(), "open");
  test::spin(300);
  // Collects the texts of visible objects from two starting points, the content item and the root,
  // because a popup's items need not be QObject descendants of the content item. An object found
  // both ways is listed twice, which does no harm as the list is only asked whether it contains a
  // text.
  auto texts = [&] {
    QStringList out;
    QList<QObject*> all = window->contentItem()->findChildren<QObject*>();
    all += root->findChildren<QObject*>();
    for (QObject* item : all) {
      const QVariant text = item->property("text");
      // An object without a text property yields an invalid variant, which the type check drops;
      // one without a visible property reads as false and is dropped too.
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
  // Saving an image does not create missing directories, so the artifact directory is made first.
  QDir().mkpath(QStringLiteral(TAVERO_TEST_ARTIFACTS));
  picture.save(QStringLiteral(TAVERO_TEST_ARTIFACTS "/home-states.png"));
}

// Serves a two-channel list for any source.
class TwoChannels final : public PlaylistFetcher {
 public:
  Playlist load(const PlaylistSource&, const PlaylistProgressCallback&, const std::optional<SnapshotTarget>&,
                const RefinerFactory&, const CancelToken*) const override {
    Playlist playlist = M3uParser().parse(
        "#EXTM3U\n#EXTINF:-1,One\nhttp://s.test/1.ts\n#EXTINF:-1,Two\n"
        "http://s.test/2.ts\n");
    (void)playlist.catalog();
    return playlist;
  }
};
class NoPanel final : public XtreamCategoriesLoader {
 public:
  // Throws the loader's own exception type, so a controller using it meets an ordinary failed load
  // with no network involved. NoGuide does the same for the guide.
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

// A controller over `store` whose loads serve TwoChannels and run when the
// test drains `runner`.
AppControllerParts twoChannelParts(KeyValueStore& store, Scheduler& scheduler, TaskRunner& runner) {
  // Store, scheduler and runner are passed as plain pointers, so the caller keeps ownership and
  // must declare them before the controller, as the tests below do. The loaders and caches are
  // shared pointers and live as long as the parts that hold them.
  AppControllerParts parts;
  parts.store = &store;
  parts.scheduler = &scheduler;
  parts.runner = &runner;
  parts.identity = std::make_shared<PlatformDeviceIdentityProvider>(store, [] { return std::nullopt; });
  parts.playlistLoader = std::make_shared<TwoChannels>();
  parts.snapshots = std::make_shared<NoPlaylistSnapshotStore>();
  parts.categoriesLoader = std::make_shared<NoPanel>();
  parts.categoriesCache = std::make_shared<NoXtreamCategoriesCache>();
  parts.guideLoader = std::make_shared<NoGuide>();
  parts.guideCache = std::make_shared<NoEpgCache>();
  return parts;
}

// The router follows the controller's sources: welcome while there is none,
// home once one is added (no restart), welcome again when the last one is
// removed; the window around it stays the same object throughout.
TEST_F(ShellViewsTest, TheRouterFollowsTheSources) {
  test::ManualScheduler scheduler;
  test::ManualTaskRunner runner;
  // The classic home, whose channel list this test reads.
  store_.setString(storekeys::homeView, "classic");
  AppControllerObject controller(twoChannelParts(store_, scheduler, runner));
  controller.init();

  auto root = load(
      "import QtQuick\nimport Tavero\nItem { width: 1280; height: 720\n"
      "  property alias app: app\n  TaveroTvApp { id: app; anchors.fill: parent; " +
      QByteArray(kNoMainObjects) + " } }");
  ASSERT_NE(root, nullptr);
  auto* app = root->property("app").value<QObject*>();
  ASSERT_NE(app, nullptr);
  // The view was created with a null controller and gets the real one now, so its bindings must
  // react to the change. The cast to QObject* gives the variant the pointer type that a QML object
  // property accepts.
  app->setProperty("controller", QVariant::fromValue(static_cast<QObject*>(&controller)));
  // The route shown now: the Loader's item, once the old one is gone.
  auto route = [&]() -> QString {
    // A replaced item is deleted through a deferred-delete event, which processEvents alone does
    // not deliver here, so those events are sent explicitly. Without this a leftover welcome route
    // could still be found, and it is looked up before the home route.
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
  // Adding the source merely queues its load; the route is read after the drain has run it.
  runner.drain();
  ASSERT_EQ(route(), QStringLiteral("home-screen"));
  auto* picker = app->findChild<QObject*>(QStringLiteral("source-picker"));
  ASSERT_NE(picker, nullptr);
  EXPECT_TRUE(picker->property("text").toString().contains(QStringLiteral("First")));
  // The home's lists come from the channel index, made on a worker.
  auto* count = app->findChild<QObject*>(QStringLiteral("channel-count"));
  ASSERT_NE(count, nullptr);
  // This wait is needed even after the drain because the channel index is made on a real worker
  // thread and not by the manual runner. Its result is ignored on purpose: the check below then
  // fails showing the text that was reached.
  waitFor([&] { return count->property("text").toString() == QStringLiteral("2 channels"); }, 10000);
  EXPECT_EQ(count->property("text").toString(), QStringLiteral("2 channels"));

  controller.removeSource(controller.selectedId());
  runner.drain();
  EXPECT_EQ(route(), QStringLiteral("welcome-screen"));
}

// Closing the add-source dialog while its source is still tested (Escape, a
// tap outside, the TV's back key) leaves the saved sources as they were: the
// add is not kept and the edit does not replace the saved source once the
// load ends.
TEST_F(ShellViewsTest, ClosingTheSourceDialogWhileTestingKeepsNothing) {
  struct Row {
    const char* what;
    QString editedId;  // "" adds
  };
  for (const Row& row : {Row{"add", QString()}, Row{"edit", QStringLiteral("AAAA")}}) {
    SCOPED_TRACE(row.what);
    // A store of its own for each row hides nothing of the fixture's and keeps a source written in
    // the add case from being counted in the edit case. It is filled before init(), which reads
    // the one saved source from it.
    MemoryStore store;
    store.setString(storekeys::sources,
                    "[{\"type\":\"m3u\",\"id\":\"AAAA\",\"name\":\"First\",\"url\":\"http://lists.test/a.m3u\"}]");
    test::ManualScheduler scheduler;
    test::ManualTaskRunner runner;
    AppControllerObject controller(twoChannelParts(store, scheduler, runner));
    controller.init();
    runner.drain();
    ASSERT_EQ(controller.core().sources().size(), 1u);

    auto root = load(
        "import QtQuick\nimport QtQuick.Controls\nimport Tavero\n"
        "ApplicationWindow { width: 1280; height: 720; visible: true\n"
        "  property alias add: add\n  AddSourceDialog { id: add; controller: null }\n}");
    ASSERT_NE(root, nullptr);
    auto* dialog = root->property("add").value<QObject*>();
    ASSERT_NE(dialog, nullptr);
    dialog->setProperty("controller", QVariant::fromValue(static_cast<QObject*>(&controller)));
    // An empty id opens the dialog for a new source, and "AAAA" opens it on the saved one, so the
    // same steps below cover both cases.
    QMetaObject::invokeMethod(dialog, "openFor", Q_ARG(QVariant, QVariant(row.editedId)));
    ASSERT_TRUE(waitFor([&] { return dialog->property("opened").toBool(); }));
    auto* form = root->findChild<QObject*>(QStringLiteral("add-source-form"));
    ASSERT_NE(form, nullptr);
    auto* model = form->property("model").value<QObject*>();
    ASSERT_NE(model, nullptr);
    model->setProperty("name", QStringLiteral("Changed"));
    model->setProperty("url", QStringLiteral("http://lists.test/new.m3u"));
    bool submitted = false;
    QMetaObject::invokeMethod(model, "submit", Q_RETURN_ARG(bool, submitted));
    ASSERT_TRUE(submitted);
    // The load sits in the manual runner and has not run, so the form stays busy for as long as
    // the test wants. This is the state in which the dialog must be closed; draining earlier would
    // finish the add before the close.
    ASSERT_TRUE(model->property("busy").toBool());

    QMetaObject::invokeMethod(dialog, "close");
    ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
    // The load is run after the close and TwoChannels answers it with a valid list, so it is a
    // late success, not a failed load, that must leave the sources unchanged.
    runner.drain();
    QCoreApplication::processEvents();
    const auto& saved = controller.core().sources();
    // A kept add would make the count 2. A kept edit would leave it at 1 and show up as the name
    // "Changed", so the count and the name are both needed to cover the two rows.
    EXPECT_EQ(saved.size(), 1u) << "the add was kept after the dialog closed";
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved[0]->id(), "AAAA");
    EXPECT_EQ(saved[0]->name(), "First") << "the edit was kept after the dialog closed";
    EXPECT_FALSE(controller.editing());
  }
}

// The Text items under `item` whose text is `text`.
std::vector<QObject*> textsShowing(QQuickItem* item, const QString& text) {
  // Walks childItems(), the visual tree, so items are found whichever object owns them. The class
  // is tested by name because QQuickText is not part of Qt's public headers; inherits() also
  // accepts types derived from it. The text must match exactly.
  std::vector<QObject*> found;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
    if (at->inherits("QQuickText") && at->property("text").toString() == text) found.push_back(at);
    for (QQuickItem* child : at->childItems()) walk(child);
  };
  walk(item);
  return found;
}

// A language change only changes texts: the root view, its route and the
// texts' items stay the same objects, and none of them is built again.
TEST_F(ShellViewsTest, ChangingTheLanguageKeepsTheRootViewAndItsRoute) {
  // Fixes the system languages to en-US, so the starting language does not depend on the machine,
  // and takes the texts from the test table. The assignment destroys the fixture's first L10n, so
  // the new one must be installed before a view is loaded.
  l10n_ = std::make_unique<L10n>(
      store_, [] { return std::vector<std::string>{"en-US"}; }, &testMessageTable);
  L10n::setInstance(l10n_.get());
  auto root = load(
      "import QtQuick\nimport Tavero\nItem { width: 1280; height: 720\n"
      "  property alias app: app\n  property int built: 0\n"
      "  TaveroTvApp { id: app; anchors.fill: parent; Component.onCompleted: parent.built++; " +
      QByteArray(kNoMainObjects) + " } }");
  ASSERT_NE(root, nullptr);
  auto* app = root->property("app").value<QQuickItem*>();
  ASSERT_NE(app, nullptr);
  auto* loader = app->findChild<QQuickItem*>(QStringLiteral("route-welcome"));
  ASSERT_NE(loader, nullptr);
  auto* screen = loader->property("item").value<QQuickItem*>();
  ASSERT_NE(screen, nullptr);
  const auto english = textsShowing(screen, QStringLiteral("Welcome to Tavero.TV"));
  ASSERT_EQ(english.size(), 1u);
  // A QPointer turns null when its object is destroyed, so a title that was deleted and made again
  // is told apart from one whose text merely changed.
  const QPointer<QObject> title = english.front();

  l10n_->choose(QStringLiteral("de"));
  // Pending deletions are carried out before the checks, so a route that had been rebuilt would
  // have lost its old items by now and the comparisons below would see it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  EXPECT_EQ(store_.getString("app_language"), "de");
  EXPECT_EQ(root->property("app").value<QQuickItem*>(), app);
  // The counter goes up each time the root view completes, so a second build would make it 2.
  EXPECT_EQ(root->property("built").toInt(), 1);
  EXPECT_EQ(app->findChild<QQuickItem*>(QStringLiteral("route-welcome")), loader);
  EXPECT_EQ(loader->property("item").value<QQuickItem*>(), screen);
  ASSERT_FALSE(title.isNull());
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("Willkommen bei Tavero.TV"));
  EXPECT_TRUE(textsShowing(screen, QStringLiteral("Welcome to Tavero.TV")).empty());

  // An empty choice goes back to the system languages, here en-US, so the same title item must
  // show English again.
  l10n_->choose(QString());
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("Welcome to Tavero.TV"));
  EXPECT_EQ(loader->property("item").value<QQuickItem*>(), screen);
}

// The minimum-version gate: a kept floor above the running build covers the
// window from the start; the routes below take no input; the block lifts
// (and comes back) with the floor, and the route below is never rebuilt.
TEST_F(ShellViewsTest, TheGateCoversEveryRouteWhileTheBuildIsBelowTheMinimum) {
  // The floor is stored before the controller is constructed, so the gate starts out blocked:
  // 1.4.2 is below 1.5.0.
  store_.setString(storekeys::forcedUpdateFloor, "1.5.0");
  ForcedUpdateController gate(AppVersion::tryParse("1.4.2"), store_);
  QQmlComponent component(engine_.get());
  component.setData(
      "import QtQuick\nimport QtQuick.Controls\nimport Tavero\n"
      "ApplicationWindow { width: 1280; height: 720; visible: true; color: AppTheme.ground\n"
      "  property QtObject gateState: null\n  property alias app: app\n"
      "  TaveroTvApp { id: app; anchors.fill: parent; forcedUpdate: gateState\n"
      "    shell: null; controller: null; library: null; parental: null; mediaInfo: null } }",
      QUrl(QStringLiteral("qrc:/tavero-test/Window.qml")));
  // The gate is passed as an initial property, which load() cannot do, so it is already set when
  // the first bindings are evaluated. Set afterwards, it would leave a moment in which the routes
  // were open.
  std::unique_ptr<QObject> root(
      component.createWithInitialProperties({{QStringLiteral("gateState"), QVariant::fromValue<QObject*>(&gate)}}));
  ASSERT_NE(root, nullptr) << component.errorString().toStdString();
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  ASSERT_NE(window, nullptr);
  auto* app = root->property("app").value<QQuickItem*>();
  auto* page = app->findChild<QObject*>(QStringLiteral("forced-update"));
  auto* content = app->findChild<QQuickItem*>(QStringLiteral("forced-update-content"));
  auto* loader = app->findChild<QQuickItem*>(QStringLiteral("route-welcome"));
  ASSERT_TRUE(page && content && loader);
  auto* screen = loader->property("item").value<QQuickItem*>();
  ASSERT_NE(screen, nullptr);

  // Blocked from the first frame: the page is open before any change.
  EXPECT_TRUE(page->property("visible").toBool());
  ASSERT_TRUE(waitFor([&] { return page->property("opened").toBool() && window->isExposed(); }));
  // isEnabled() gives the effective state, so the route's screen reports false because the content
  // around it is disabled, with no flag of its own changed.
  EXPECT_FALSE(content->isEnabled());
  EXPECT_FALSE(screen->isEnabled());
  auto* versions = app->findChild<QObject*>(QStringLiteral("forced-update-versions"));
  ASSERT_NE(versions, nullptr);
  EXPECT_EQ(versions->property("text").toString(), QStringLiteral("Installed 1.4.2 \u00B7 minimum 1.5.0"));
  auto* action = app->findChild<QQuickItem*>(QStringLiteral("forced-update-action"));
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->property("text").toString(), QStringLiteral("Update now"));
  EXPECT_TRUE(action->hasActiveFocus());
  // The page fills the window.
  EXPECT_EQ(page->property("width").toReal(), 1280);
  EXPECT_EQ(page->property("height").toReal(), 720);
  const QImage blocked = window->grabWindow();
  QDir().mkpath(QStringLiteral(TAVERO_TEST_ARTIFACTS));
  blocked.save(QStringLiteral(TAVERO_TEST_ARTIFACTS "/forced-update.png"));

  // The back action does not leave it.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // The key events go straight to the window, so the result does not depend on the platform giving
  // it keyboard focus.
  QCoreApplication::sendEvent(window, &escape);
  QKeyEvent back(QEvent::KeyPress, Qt::Key_Back, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &back);
  QCoreApplication::processEvents();
  EXPECT_TRUE(page->property("visible").toBool());

  // Tests the boundary: a floor equal to the running build lifts the block, since 1.4.2 is not
  // below 1.4.2. Raising it to 2.0.0 further down blocks again.
  gate.setFloor(AppVersion::tryParse("1.4.2"));
  ASSERT_TRUE(waitFor([&] { return !page->property("visible").toBool(); }));
  EXPECT_TRUE(content->isEnabled());
  EXPECT_TRUE(screen->isEnabled());
  EXPECT_EQ(loader->property("item").value<QQuickItem*>(), screen);
  window->grabWindow().save(QStringLiteral(TAVERO_TEST_ARTIFACTS "/forced-update-lifted.png"));

  gate.setFloor(AppVersion::tryParse("2.0.0"));
  ASSERT_TRUE(waitFor([&] { return page->property("opened").toBool(); }));
  EXPECT_FALSE(content->isEnabled());
  EXPECT_EQ(versions->property("text").toString(), QStringLiteral("Installed 1.4.2 \u00B7 minimum 2.0.0"));
  EXPECT_EQ(loader->property("item").value<QQuickItem*>(), screen);
}

// Without the gate's state nothing is blocked.
TEST_F(ShellViewsTest, WithoutAGateStateNothingIsBlocked) {
  auto root = load(
      "import QtQuick\nimport QtQuick.Controls\nimport Tavero\n"
      "ApplicationWindow { width: 800; height: 600; visible: true\n"
      "  property alias app: app\n  TaveroTvApp { id: app; anchors.fill: parent; " +
      QByteArray(kNoMainObjects) + " } }");
  ASSERT_NE(root, nullptr);
  auto* app = root->property("app").value<QQuickItem*>();
  // The page can be found even while nothing is blocked, so its visible property, not its
  // existence, tells whether the gate is closed.
  auto* page = app->findChild<QObject*>(QStringLiteral("forced-update"));
  auto* content = app->findChild<QQuickItem*>(QStringLiteral("forced-update-content"));
  ASSERT_TRUE(page && content);
  QCoreApplication::processEvents();
  EXPECT_FALSE(page->property("visible").toBool());
  EXPECT_TRUE(content->isEnabled());
}

// Every size change hides tooltips at once; they come back only once the
// size has held still for the whole delay after the last change.
TEST_F(ShellViewsTest, TooltipsWaitForTheEndOfAResize) {
  // The guard gets a delay of 1000 ms, and changes records the allowed state at each signal. Two
  // resizes must give just {false, true}: the second arrives while tooltips are already hidden and
  // must not signal again.
  TooltipGuard guard(nullptr, 1000);
  std::vector<bool> changes;
  QObject::connect(&guard, &TooltipGuard::allowedChanged, [&] { changes.push_back(guard.allowed()); });
  EXPECT_TRUE(guard.allowed());
  guard.windowResized();
  EXPECT_FALSE(guard.allowed());
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  QElapsedTimer sinceLast;
  guard.windowResized();
  sinceLast.start();
  EXPECT_FALSE(guard.allowed());
  ASSERT_TRUE(waitFor([&] { return guard.allowed(); }, 30000));
  // Measured from the second resize, so a delay counted from the first could come out short. The
  // bound is 900 and not 1000 because timers may fire slightly early and the clock starts just
  // after the call.
  EXPECT_GE(sinceLast.elapsed(), 900);
  EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}

// The root view reports its window's size changes to the guard.
TEST_F(ShellViewsTest, ResizingTheWindowHidesTooltipsForAWhile) {
  auto root = load(
      "import QtQuick\nimport QtQuick.Controls\nimport Tavero\n"
      "ApplicationWindow { width: 800; height: 600; visible: true\n"
      "  property bool tips: TooltipGuard.allowed\n  property int hides: 0\n"
      "  Connections { target: TooltipGuard\n"
      "    function onAllowedChanged() { if (!TooltipGuard.allowed) hides++ } }\n"
      "  TaveroTvApp { anchors.fill: parent; " +
      QByteArray(kNoMainObjects) + " } }");
  ASSERT_NE(root, nullptr);
  // Creating and showing the window may itself count as a resize, so the baseline is taken once
  // tooltips are allowed again.
  ASSERT_TRUE(waitFor([&] { return root->property("tips").toBool(); }, 30000));
  const int before = root->property("hides").toInt();
  struct Row {
    const char* what;
    const char* property;
    int value;
  };
  for (const Row& row : {Row{"wider", "width", 1000}, Row{"taller", "height", 700}}) {
    SCOPED_TRACE(row.what);
    const int hides = root->property("hides").toInt();
    root->setProperty(row.property, row.value);
    EXPECT_TRUE(waitFor([&] { return root->property("hides").toInt() == hides + 1; }, 5000));
    // The next size change must wait for this. While tooltips are still hidden another resize
    // signals no change, and the counter would stay where it is.
    ASSERT_TRUE(waitFor([&] { return root->property("tips").toBool(); }, 30000));
  }
  EXPECT_EQ(root->property("hides").toInt(), before + 2);
}

// The views read the run's modes that start-up set before they loaded.
// The password's show/hide button sits inside the field at its end edge, in
// both writing directions, never over the typed text, and flips what the
// field shows.
TEST_F(ShellViewsTest, PasswordToggleSitsInsideTheFieldAtItsEnd) {
  for (const bool rightToLeft : {false, true}) {
    SCOPED_TRACE(rightToLeft ? "right-to-left" : "left-to-right");
    auto root = load(QByteArray("import QtQuick\nimport QtQuick.Controls\nimport Tavero\n"
                                "ApplicationWindow { width: 600; height: 720; visible: true\n"
                                "  LayoutMirroring.enabled: ") +
                     (rightToLeft ? "true" : "false") +
                     "\n  LayoutMirroring.childrenInherit: true\n"
                     "  property alias form: form\n"
                     "  AddSourceForm { id: form; width: 500; controller: null }\n}");
    ASSERT_NE(root, nullptr);
    auto* form = root->property("form").value<QQuickItem*>();
    ASSERT_NE(form, nullptr);
    auto* model = form->property("model").value<QObject*>();
    ASSERT_NE(model, nullptr);
    model->setProperty("kind", 1);  // Xtream
    auto* field = form->findChild<QQuickItem*>(QStringLiteral("xtream-pass"));
    auto* toggle = form->findChild<QQuickItem*>(QStringLiteral("password-toggle"));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(toggle, nullptr);
    // Waits for the layout to give the field its width, since the rectangles below would otherwise
    // be measured too early.
    ASSERT_TRUE(waitFor([&] { return toggle->isVisible() && field->width() > 100; }));

    const QRectF fieldRect = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
    const QRectF toggleRect = toggle->mapRectToScene(QRectF(0, 0, toggle->width(), toggle->height()));
    EXPECT_TRUE(fieldRect.contains(toggleRect)) << "the button is drawn outside its field";
    // Padding is named by physical side, so start and end swap with the direction: the end is the
    // right side in left-to-right and the left side in right-to-left. The end must leave room for
    // the button, and the start must not, which would show room kept on the wrong side.
    const qreal startPadding = field->property(rightToLeft ? "rightPadding" : "leftPadding").toReal();
    const qreal endPadding = field->property(rightToLeft ? "leftPadding" : "rightPadding").toReal();
    EXPECT_GE(endPadding, toggle->width()) << "typed text would run under the button";
    EXPECT_LT(startPadding, toggle->width());
    if (rightToLeft) {
      EXPECT_LT(toggleRect.center().x(), fieldRect.center().x());
    } else {
      EXPECT_GT(toggleRect.center().x(), fieldRect.center().x());
    }

    // The echo mode is compared with its own starting value and not with a constant: one click
    // must change it and a second must bring it back. The clicked signal is emitted directly, with
    // no pointer involved.
    const int hiddenEcho = field->property("echoMode").toInt();
    QMetaObject::invokeMethod(toggle, "clicked");
    EXPECT_FALSE(model->property("passwordHidden").toBool());
    EXPECT_NE(field->property("echoMode").toInt(), hiddenEcho);
    QMetaObject::invokeMethod(toggle, "clicked");
    EXPECT_EQ(field->property("echoMode").toInt(), hiddenEcho);
  }
}

TEST_F(ShellViewsTest, ViewsSeeTheModesOfTheRun) {
  struct Row {
    bool lite, television;
  };
  for (const Row row : {Row{true, false}, Row{false, true}, Row{false, false}}) {
    SCOPED_TRACE(std::string(row.lite ? "lite" : "full") + (row.television ? " tv" : " desktop"));
    // The modes are global to the process, so they are set before the view is loaded, and each row
    // makes a new view.
    AppMode::configure(row.lite, row.television);
    auto view = load(
        "import QtQuick\nimport Tavero\n"
        "Item { property bool lite: AppMode.lite; property bool tv: AppMode.television }");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->property("lite").toBool(), row.lite);
    EXPECT_EQ(view->property("tv").toBool(), row.television);
  }
  // Puts both modes back to off so that tests run later in the same process do not inherit the
  // last row's setting.
  AppMode::configure(false, false);
}

}  // namespace
}  // namespace tavero

namespace tavero {
namespace {

// Which way a chevron drawn light on dark points: its tip, the ink of the
// middle row, lies right of its top stroke's start for ">" and left of it
// for "<".
std::optional<bool> chevronPointsRight(const QImage& image) {
  const auto inked = [&](int x, int y) { return qGray(image.pixel(x, y)) > 128; };
  int top = -1;
  int bottom = -1;
  // Scans row by row: the first row with ink becomes top and the last one bottom. With no ink at
  // all both stay at -1, and the height check below then returns no answer, as it does for a mark
  // under five rows tall.
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (!inked(x, y)) continue;
      if (top < 0) top = y;
      bottom = y;
    }
  }
  if (top < 0 || bottom - top < 4) return std::nullopt;
  const auto firstInk = [&](int y) {
    for (int x = 0; x < image.width(); ++x) {
      if (inked(x, y)) return x;
    }
    return -1;
  };
  const int middle = (top + bottom) / 2;
  // Compares where the ink begins in the two rows. With ink from row 10 to 20 the middle is row
  // 15: a ">" starting at x 4 on top with its tip at x 9 gives 9 > 4, true, while a "<" with 9 on
  // top and 4 in the middle gives false.
  return firstInk(middle) > firstInk(top);
}

// A series row's chevron points to the row's end edge, which is the left
// one in a right-to-left layout.
TEST_F(ShellViewsTest, TheSeriesRowChevronPointsToTheEndEdge) {
  for (const bool rightToLeft : {false, true}) {
    SCOPED_TRACE(rightToLeft ? "right-to-left" : "left-to-right");
    // Window and row are both black, so the lighter chevron is what passes the brightness
    // threshold in chevronPointsRight(). The item key s1 ends up in the chevron's object name,
    // which is how it is found below.
    auto root = load(QByteArray("import QtQuick\nimport Tavero\n"
                                "Window { width: 500; height: 90; visible: true; color: 'black'\n"
                                "  LayoutMirroring.enabled: ") +
                     (rightToLeft ? "true" : "false") +
                     "\n  LayoutMirroring.childrenInherit: true\n"
                     "  LibraryItemRow { width: 500; index: 0; name: 'Harbour Lights'; logo: ''\n"
                     "    url: 'http://a.tv/series/u/p/1'; group: 'Drama'; headers: ({}); kind: 'series'\n"
                     "    itemKey: 's1'; subtitle: '3 episodes'; progress: -1; badge: ''; badgeText: ''\n"
                     "    badgeTooltip: ''; isCurrent: false; detached: false; favorite: false; homeState: null\n"
                     "    color: 'black' }\n}");
    ASSERT_NE(root, nullptr);
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_NE(window, nullptr);
    auto* chevron = root->findChild<QQuickItem*>(QStringLiteral("library-chevron-s1"));
    ASSERT_NE(chevron, nullptr);
    ASSERT_TRUE(waitFor([&] { return chevron->isVisible() && chevron->width() > 0 && window->isExposed(); }));
    test::spin(100);
    const QRectF rect = chevron->mapRectToScene(QRectF(0, 0, chevron->width(), chevron->height()));
    // Cuts the chevron out of the picture so that the row's name and subtitle cannot count as ink.
    // toAlignedRect() rounds outwards to whole pixels, so a fractional position does not clip a
    // stroke.
    const QImage shot = window->grabWindow().copy(rect.toAlignedRect());
    const std::optional<bool> pointsRight = chevronPointsRight(shot);
    ASSERT_TRUE(pointsRight.has_value()) << "no chevron drawn";
    EXPECT_EQ(*pointsRight, !rightToLeft);
    // It sits at the end edge too.
    if (rightToLeft) {
      // 250 is the middle of the 500-wide row, so the chevron must lie in the left half when
      // mirrored and in the right half otherwise.
      EXPECT_LT(rect.center().x(), 250);
    } else {
      EXPECT_GT(rect.center().x(), 250);
    }
  }
}

}  // namespace
}  // namespace tavero

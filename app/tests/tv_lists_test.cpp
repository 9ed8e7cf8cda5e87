// TV lists on the TV: the phone's changes applied to a real AppController
// whose playlists come from the fake IPTV panel, and the dialog in TV mode
// over the fake relay with a phone simulator. Pictures of the dialog (English
// and Arabic) are kept under gui-artifacts/.
#include "tv/tv_lists.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_controller_object.h"
#include "app/app_mode.h"
#include "device/device_identity_provider.h"
#include "l10n/l10n.h"
#include "l10n/localization_lookup.h"
#include "store/key_value_store.h"
#include "support/fake_iptv_panel.h"
#include "support/fake_tv_lists.h"
#include "support/qt_wait.h"
#include "support/quick_items.h"

namespace tavero {
namespace {

using test::findItem;

using test::FakeIptvPanel;
using test::FakeRelay;
using test::kTestTvListsSalt;
using test::PhoneSimulator;
using test::waitFor;

/// A real application controller (HTTP playlist loads, no caches, no guide).
struct ControllerRig {
  // Declared before the application so that it is destroyed after it; the application's parts are
  // built on this store.
  MemoryStore store;
  std::unique_ptr<AppControllerObject> app;

  ControllerRig() {
    AppControllerParts parts = defaultAppControllerParts(
        store, std::make_shared<PlatformDeviceIdentityProvider>(store, [] { return std::nullopt; }),
        AppControllerCacheDirs{}, false, false);
    app = std::make_unique<AppControllerObject>(std::move(parts));
    app->init();
  }

  AppController& core() { return app->core(); }

  void add(SourcePtr source) {
    // The outer optional says whether the callback has come, the exception pointer inside it
    // whether loading failed. Null means success, so the two checks below are separate. A failed
    // assertion here leaves this helper but not the calling test.
    std::optional<std::exception_ptr> done;
    core().addSource(std::move(source), [&](std::exception_ptr e) { done = e; });
    ASSERT_TRUE(waitFor([&] { return done.has_value(); }));
    ASSERT_EQ(*done, nullptr);
  }
};

std::vector<TvListsOpResult> applyAndWait(TvListsTarget& target, std::string_view opsJson) {
  // Wraps the operations in a complete message with a fixed id, so each test writes down just the
  // array and still goes through the real JSON parser.
  const auto changes = TvListsChanges::fromJson(
      OrderedJson::parse(std::string(R"({"cid":"0a1b2c3d","ops":)") + std::string(opsJson) + "}"));
  std::optional<std::vector<TvListsOpResult>> results;
  applyTvListsChanges(changes, target, [&](std::vector<TvListsOpResult> r) { results = std::move(r); });
  EXPECT_TRUE(waitFor([&] { return results.has_value(); }));
  // If no callback came in time, the result is an empty list. Callers check the size or the whole
  // list before they use an element, so a timeout ends the test there and not in an access out of
  // range.
  return results.value_or(std::vector<TvListsOpResult>{});
}

// Gives the text as a JSON string with its quotes and escapes, which lets URLs and credentials be
// joined into the hand-written messages and expectations.
std::string quoted(const std::string& text) { return dumpJson(OrderedJson(text)); }

TEST(AppTvListsTarget, AppliesAPhonesChangesToTheControllersSources) {
  FakeIptvPanel panel({.entries = 30});
  ControllerRig rig;
  AppTvListsTarget target(rig.core());
  // Strips the 7 characters of the scheme, leaving the address and port as a user would type them.
  // The scheme has to come back in serverUrl() further down.
  const std::string hostPort = panel.baseUrl().substr(std::string_view("http://").size());
  const XtreamSource credentials = panel.xtreamSource();

  // A panel typed as host:port, without a name.
  auto results = applyAndWait(target, R"([{"op":"add","list":{"name":"","kind":"xtream","server":)" + quoted(hostPort) +
                                          R"(,"username":)" + quoted(credentials.username()) + R"(,"password":)" +
                                          quoted(credentials.password()) + "}}]");
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].ok) << results[0].error.value_or("");
  const std::string panelId = results[0].id.value();
  // The TV makes up the id, since the phone sent none: 16 upper-case hexadecimal digits. The value
  // differs from run to run, so its form is checked and the id is then reused in the expectations
  // below.
  EXPECT_EQ(panelId.size(), 16u);
  EXPECT_EQ(panelId.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  ASSERT_EQ(rig.core().sources().size(), 1u);
  const auto* xtream = dynamic_cast<const XtreamSource*>(rig.core().sources()[0].get());
  ASSERT_NE(xtream, nullptr);
  EXPECT_EQ(xtream->id(), panelId);
  EXPECT_EQ(xtream->serverUrl(), "http://" + hostPort);
  // An empty name is replaced by the server's host without the port.
  EXPECT_EQ(xtream->name(), "127.0.0.1");
  EXPECT_EQ(xtream->output(), "ts");

  // A list that cannot be loaded changes nothing; the next operation still runs.
  results = applyAndWait(target, R"([{"op":"add","list":{"name":"Broken","kind":"m3u","url":)" +
                                     quoted(panel.baseUrl() + "/missing.m3u") + R"(}},
      {"op":"add","list":{"name":"Panel list","kind":"m3u","url":)" +
                                     quoted(panel.listUrl()) + R"(,"epg":" "}}])");
  ASSERT_EQ(results.size(), 2u);
  // Results keep the order of the operations. The failed first one leaves its entry here but adds
  // no source, so two sources exist afterwards: the panel and this message's second list.
  EXPECT_EQ(results[0], TvListsOpResult::failure("load_failed"));
  ASSERT_TRUE(results[1].ok) << results[1].error.value_or("");
  const std::string listId = results[1].id.value();
  ASSERT_EQ(rig.core().sources().size(), 2u);
  // The list added last has become the selected one; the deletion further down relies on that.
  EXPECT_EQ(rig.core().selected()->id(), listId);

  // The lists as the phone sees them: the selected one active, each kind
  // with its own members.
  const auto lists = target.lists();
  ASSERT_EQ(lists.size(), 2u);
  // Comparing the text and not the parsed value also pins the order of the members. A list that is
  // not selected has no "active" member at all, where the selected one below says true.
  EXPECT_EQ(dumpJson(lists[0].toJson()), R"({"id":")" + panelId + R"(","name":"127.0.0.1","kind":"xtream","server":)" +
                                             quoted("http://" + hostPort) + R"(,"username":)" +
                                             quoted(credentials.username()) + R"(,"password":)" +
                                             quoted(credentials.password()) + "}");
  EXPECT_EQ(dumpJson(lists[1].toJson()), R"({"id":")" + listId + R"(","name":"Panel list","kind":"m3u","url":)" +
                                             quoted(panel.listUrl()) + R"(,"active":true})");

  // Rename keeps the panel's other settings; deleting the selected list
  // selects another.
  results = applyAndWait(target, R"([{"op":"rename","id":")" + panelId + R"(","name":"My panel"},
                                      {"op":"delete","id":")" +
                                     listId + R"("},
                                      {"op":"delete","id":")" +
                                     listId + R"("}])");
  // The operations of one message run in order, each on the outcome of the one before. The second
  // delete names a list the first has just removed, so it answers not_found without undoing
  // anything.
  EXPECT_EQ(results, (std::vector{TvListsOpResult::success(panelId), TvListsOpResult::success(listId),
                                  TvListsOpResult::failure("not_found")}));
  ASSERT_EQ(rig.core().sources().size(), 1u);
  EXPECT_EQ(rig.core().sources()[0]->name(), "My panel");
  EXPECT_EQ(rig.core().selected()->id(), panelId);
  // Notes cover the successful operations of all three messages in the order they were applied;
  // the list that failed to load and the repeated delete leave none. A rename is noted under its
  // new name, a deletion under the name the list had.
  EXPECT_EQ(target.takeNotes(), (std::vector<TvListsChangeNote>{{TvListsChangeKind::added, "127.0.0.1"},
                                                                {TvListsChangeKind::added, "Panel list"},
                                                                {TvListsChangeKind::updated, "My panel"},
                                                                {TvListsChangeKind::deleted, "Panel list"}}));
  // Taking the notes also empties them, so a change is shown once.
  EXPECT_TRUE(target.takeNotes().empty());
}

// An edit from the phone replaces what the phone shows (name, links,
// credentials) and keeps what only the TV shows: a panel's stream container,
// and the answers to a link's offers as long as the link is the same.
TEST(AppTvListsTarget, AnEditKeepsWhatOnlyTheTvShows) {
  FakeIptvPanel panel({.entries = 10});
  ControllerRig rig;
  const XtreamSource credentials = panel.xtreamSource();
  // The container is m3u8 because a panel added from the phone gets ts. With ts here, the check
  // after the edit could not tell a kept value from a default.
  rig.add(std::make_shared<XtreamSource>("00000000000000A1", "Panel", credentials.serverUrl(), credentials.username(),
                                         credentials.password(), "m3u8"));
  // The last two arguments are the user's answers to the link's offers, read back below as
  // keepBasicList() and panelGuide(). Both differ from what a fresh list has, which is false and
  // no answer.
  rig.add(std::make_shared<M3uUrlSource>("00000000000000B2", "List", panel.listUrl(), std::nullopt, true, false));
  AppTvListsTarget target(rig.core());
  const std::string panelEntry = R"({"name":"Panel 2","kind":"xtream","server":)" + quoted(credentials.serverUrl()) +
                                 R"(,"username":)" + quoted(credentials.username()) + R"(,"password":)" +
                                 quoted(credentials.password()) + "}";
  // Looks the source up anew each time, because an edit may put another object in its place. The
  // raw pointers taken from the result stay valid through the controller's own reference, so they
  // must not be used after the next message is applied.
  const auto sourceWithId = [&](const std::string& id) -> SourcePtr {
    for (const SourcePtr& source : rig.core().sources()) {
      if (source->id() == id) return source;
    }
    return nullptr;
  };

  auto results = applyAndWait(target, R"([{"op":"edit","id":"00000000000000A1","list":)" + panelEntry + R"(},
      {"op":"edit","id":"00000000000000B2","list":{"name":"List 2","kind":"m3u","url":)" +
                                          quoted(panel.listUrl()) + R"(,"epg":"http://127.0.0.1:9/guide.xml"}}])");
  ASSERT_EQ(results,
            (std::vector{TvListsOpResult::success("00000000000000A1"), TvListsOpResult::success("00000000000000B2")}));
  const auto* edited = dynamic_cast<const XtreamSource*>(sourceWithId("00000000000000A1").get());
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(edited->name(), "Panel 2");
  // The message carries no container, so m3u8 can have come from nowhere but the stored source.
  EXPECT_EQ(edited->output(), "m3u8");
  const auto* list = dynamic_cast<const M3uUrlSource*>(sourceWithId("00000000000000B2").get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->name(), "List 2");
  EXPECT_EQ(list->epgUrl(), "http://127.0.0.1:9/guide.xml");
  EXPECT_TRUE(list->keepBasicList());
  // The value is optional: false means the user said no, which must not turn into "not answered
  // yet" by editing the name.
  EXPECT_EQ(list->panelGuide(), false);

  // Another link: the old link's answers no longer apply. A panel turned
  // into a list (and back) starts afresh.
  results =
      applyAndWait(target, R"([{"op":"edit","id":"00000000000000B2","list":{"name":"List 3","kind":"m3u","url":)" +
                               quoted(panel.listUrl() + "&again=1") + R"(}},
      {"op":"edit","id":"00000000000000A1","list":{"name":"Now a list","kind":"m3u","url":)" +
                               quoted(panel.listUrl()) + R"(}},
      {"op":"edit","id":"00000000000000A1","list":)" +
                               panelEntry + "}]");
  // The panel is edited twice in this message, first into a list and then back. The list in
  // between has no place for a container, so the setting is lost and the check at the end finds ts
  // again.
  ASSERT_EQ(results,
            (std::vector{TvListsOpResult::success("00000000000000B2"), TvListsOpResult::success("00000000000000A1"),
                         TvListsOpResult::success("00000000000000A1")}));
  list = dynamic_cast<const M3uUrlSource*>(sourceWithId("00000000000000B2").get());
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(list->keepBasicList());
  // The URL gained a parameter, and that is enough to make it another link. The guide question is
  // open again, not answered with no.
  EXPECT_EQ(list->panelGuide(), std::nullopt);
  edited = dynamic_cast<const XtreamSource*>(sourceWithId("00000000000000A1").get());
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(edited->output(), "ts");
}

TEST(TvListsConfig, RelayBaseIsTheServersOriginAndTheSaltHasTwentyOneCharacters) {
  struct Case {
    const char* server;
    const char* salt;
    const char* base;  // nullptr: off
  };
  // The base keeps scheme, host and port and drops path and query. A server without a scheme, or
  // an empty one, turns the feature off. So does a salt of any other length: the one used here has
  // 21 characters, and the rows with 20 and 22 are refused.
  const Case cases[] = {
      {"https://api.example.com", "tvlists-test-salt-v01", "https://api.example.com"},
      {"https://api.example.com:8443/v2/x?y=1", "tvlists-test-salt-v01", "https://api.example.com:8443"},
      {"http://127.0.0.1:9000/", "tvlists-test-salt-v01", "http://127.0.0.1:9000"},
      {"", "tvlists-test-salt-v01", nullptr},
      {"api.example.com", "tvlists-test-salt-v01", nullptr},
      {"https://api.example.com", "", nullptr},
      {"https://api.example.com", "tvlists-test-salt-v0", nullptr},
      {"https://api.example.com", "tvlists-test-salt-v012", nullptr},
  };
  for (const Case& c : cases) {
    const auto config = TvListsConfig::of(c.server, c.salt);
    // Checked before the base is read, because a configuration that is off has no value to look
    // into.
    EXPECT_EQ(config.has_value(), c.base != nullptr) << c.server << " " << c.salt;
    if (config && c.base) {
      EXPECT_EQ(config->relayBase.toString(), c.base);
    }
  }
  // This build ships no salt: the feature is off.
  EXPECT_FALSE(TvListsConfig::fromBuild().has_value());
}

class TvListsViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(QStringLiteral(TAVERO_TEST_ARTIFACTS));
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
  }
  void TearDown() override {
    // The order matters: the window's items belong to the engine's world and go before it, and the
    // global L10n pointer is cleared before the object it points to is freed.
    window_.reset();
    engine_.reset();
    L10n::setInstance(nullptr);
    l10n_.reset();
    // The mode is global to the process, so it is put back for the test that runs next.
    AppMode::configure(false, false);
  }

  /// Switches the language; QML's L10n singleton belongs to an engine, so
  /// the engine is made again for it.
  void language(const char* tag) {
    // Drops any window as well, so a test has to choose its language before it calls show(). The
    // teardown runs in the same order as in TearDown().
    window_.reset();
    engine_.reset();
    L10n::setInstance(nullptr);
    l10n_ = std::make_unique<L10n>(l10nStore_, [tag] { return std::vector<std::string>{tag}; });
    L10n::setInstance(l10n_.get());
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
  }

  /// A window with the dialog over the controller, mirrored for
  /// right-to-left languages as the application's window is.
  void show(AppControllerObject* controller, const char* body) {
    QQmlComponent component(engine_.get());
    component.setData(QByteArray(R"(
        import QtQuick
        import QtQuick.Controls
        import Tavero
        ApplicationWindow {
            id: window
            width: 1280
            height: 720
            visible: true
            color: "#0b0d17"
            property var controller: null
            LayoutMirroring.enabled: L10n.rightToLeft
            LayoutMirroring.childrenInherit: true
            Binding { target: window.Overlay.overlay; property: "LayoutMirroring.enabled"; value: L10n.rightToLeft }
            Binding { target: window.Overlay.overlay; property: "LayoutMirroring.childrenInherit"; value: true }
            )") + body + "}",
                      QUrl(QStringLiteral("qrc:/tavero-test/TvListsView.qml")));
    // Passed as an initial property so that the controller is set before the bindings in the body
    // are first evaluated. Assigned after creation, they would start with null.
    QVariantMap initial{{QStringLiteral("controller"), QVariant::fromValue(static_cast<QObject*>(controller))}};
    // The test owns the window, while the controller belongs to a local rig. Tests that pass one
    // therefore release the window before the rig goes out of scope.
    window_.reset(component.createWithInitialProperties(initial));
    ASSERT_NE(window_, nullptr) << component.errorString().toStdString();
    window()->show();
    // Waits until the window is really on screen, as focus and grabbed pictures depend on it.
    ASSERT_TRUE(waitFor([&] { return window()->isExposed(); }));
  }

  QQuickWindow* window() const { return static_cast<QQuickWindow*>(window_.get()); }
  QQuickItem* item(const char* name) const { return findItem(window()->contentItem(), QString::fromLatin1(name)); }
  QObject* dialog() const { return window_->property("dialog").value<QObject*>(); }
  TvListsDialogState* logic() const {
    return qobject_cast<TvListsDialogState*>(dialog()->property("logic").value<QObject*>());
  }
  QString text(const char* name) const {
    QQuickItem* found = item(name);
    // A missing item yields a text with its name in it, so a failed comparison says which item was
    // not found, and no null pointer is followed.
    return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
  }
  bool shown(const char* name) const {
    QQuickItem* found = item(name);
    return found && found->isVisible();
  }
  void save(const std::string& file) {
    // Handles pending events and then lets 100 ms pass, so that the last changes are drawn before
    // the picture is taken.
    QCoreApplication::processEvents();
    test::spin(100);
    EXPECT_TRUE(window()->grabWindow().save(QStringLiteral(TAVERO_TEST_ARTIFACTS "/") + QString::fromStdString(file)));
  }

  /// Opens the dialog on the fake relay.
  void openOn(FakeRelay& relay) {
    // Set before opening, because the dialog starts its session from this configuration and the
    // build has none of its own.
    logic()->setConfig(TvListsConfig::of(relay.base(), kTestTvListsSalt));
    QMetaObject::invokeMethod(dialog(), "open");
  }

  // Members are destroyed from the bottom up: window, engine, localization, then the store it was
  // built on. This matches TearDown().
  MemoryStore l10nStore_;
  std::unique_ptr<L10n> l10n_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QObject> window_;
};

// The alias is what dialog() reads from the window's properties, and the controller is the one
// handed to show().
constexpr const char* kDialog =
    "property alias dialog: dialog\nTvListsDialog { id: dialog; controller: window.controller }\n";

/// The whole phone session in TV mode, in one language (one per process:
/// QML keeps the first language's L10n).
class TvListsSessionViewTest : public TvListsViewTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TvListsSessionViewTest, PhoneSessionShowsCodeConnectionNotesAndExpiryInTvMode) {
  {
    const char* tag = GetParam();
    // The television mode and the language are set before any QML is created, so the dialog is
    // built for them from the start.
    AppMode::configure(false, true);
    language(tag);
    const AppLocalizations l10n = currentL10n();
    FakeIptvPanel panel({.entries = 30});
    ControllerRig rig;
    rig.add(std::make_shared<M3uUrlSource>("OLD0000000000001", "Old list", panel.listUrl()));
    FakeRelay relay;
    show(rig.app.get(), kDialog);
    openOn(relay);

    ASSERT_TRUE(waitFor([&] { return shown("tv-lists-qr"); }));
    EXPECT_EQ(logic()->phase(), TvListsDialogState::Phase::Waiting);
    const QString qr = item("tv-lists-qr")->property("data").toString();
    // The code must carry exactly the session's address, since the simulated phone below gets
    // nothing else from the TV.
    EXPECT_EQ(qr.toStdString(), logic()->session()->qrUrl());
    EXPECT_GT(item("tv-lists-qr")->property("moduleCount").toInt(), 0);
    EXPECT_EQ(text("tv-lists-status").toStdString(), l10n.tvListsWaiting());
    // The remote needs a focused item from the first moment; while waiting, that is the close
    // button, as no other button is shown.
    EXPECT_TRUE(item("tv-lists-close")->hasActiveFocus());
    EXPECT_FALSE(shown("tv-lists-new-code"));
    EXPECT_EQ(relay.openBodies().at(0)["locale"], tag);
    save(std::string("tv-lists-dialog-waiting-") + tag + ".png");

    // Built from the picture's text and the salt alone. Reading "Old list" out of the state the TV
    // sent shows that both sides came to the same keys.
    PhoneSimulator phone(kTestTvListsSalt, qr.toStdString());
    EXPECT_EQ(phone.state(relay.states().at(0))["lists"][0]["name"], "Old list");
    // Tells the TV that a phone is there. This changes the phase and the status text, without any
    // list being touched.
    relay.setPhone(true);
    ASSERT_TRUE(waitFor([&] { return logic()->phase() == TvListsDialogState::Phase::Connected; }));
    EXPECT_EQ(text("tv-lists-status").toStdString(), l10n.tvListsConnected());
    if (std::string_view(tag) == "en") {
      EXPECT_EQ(text("tv-lists-status"), QStringLiteral("Phone connected. Make your changes on your phone."));
    }

    // The add comes before the delete, so the controller has a list at every moment and ends with
    // "Sports" alone.
    relay.enqueue(phone.changes("0a1b2c3d", R"([{"op":"add","list":{"name":"Sports","kind":"m3u","url":)" +
                                                quoted(panel.listUrl()) +
                                                R"(}},{"op":"delete","id":"OLD0000000000001"}])"));
    ASSERT_TRUE(waitFor([&] { return !text("tv-lists-note").isEmpty(); }));
    // One message gives one note with a line for each change, in the order of the operations.
    EXPECT_EQ(text("tv-lists-note").toStdString(),
              l10n.tvListsAdded("Sports") + "\n" + l10n.tvListsDeleted("Old list"));
    if (std::string_view(tag) == "en") {
      EXPECT_EQ(text("tv-lists-note"), QString::fromUtf8("Added “Sports”.\nDeleted “Old list”."));
    }
    ASSERT_EQ(rig.core().sources().size(), 1u);
    EXPECT_EQ(rig.core().sources()[0]->name(), "Sports");
    ASSERT_TRUE(waitFor([&] { return !relay.results().empty(); }));
    EXPECT_EQ(phone.result(relay.results().at(0).blob)["rev"], 2);
    save(std::string("tv-lists-dialog-connected-") + tag + ".png");

    // A message whose operations all fail leaves the notes as they are.
    relay.enqueue(phone.changes("0a1b2c3e", R"([{"op":"delete","id":"NOPE"}])"));
    // The answer to the failed message is the sign that it was processed. The 50 ms after it give
    // a wrongly changed note time to appear, as there is no event to wait for when nothing should
    // happen.
    ASSERT_TRUE(waitFor([&] { return relay.results().size() == 2; }));
    test::spin(50);
    EXPECT_EQ(text("tv-lists-note").toStdString(),
              l10n.tvListsAdded("Sports") + "\n" + l10n.tvListsDeleted("Old list"));

    relay.expire();
    ASSERT_TRUE(waitFor([&] { return logic()->phase() == TvListsDialogState::Phase::Expired; }));
    EXPECT_EQ(text("tv-lists-status").toStdString(), l10n.tvListsExpired());
    EXPECT_FALSE(shown("tv-lists-qr"));
    // The button may not exist yet when the phase changes, so the wait tests for it before asking
    // about focus. Focus must move there, as the code is gone and a new one is the next step.
    ASSERT_TRUE(waitFor([&] { return item("tv-lists-new-code") && item("tv-lists-new-code")->hasActiveFocus(); }));
    save(std::string("tv-lists-dialog-expired-") + tag + ".png");
    // Released while the rig and the relay still exist; both are locals of this block and end with
    // it.
    window_.reset();
  }
}

// The language becomes the end of the test's name, so each can be selected and run in a process of
// its own.
INSTANTIATE_TEST_SUITE_P(Languages, TvListsSessionViewTest, ::testing::Values("en", "ar"),
                         [](const ::testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

TEST_F(TvListsViewTest, RefusedOpenIsUnavailableAndNewCodeStartsAgainWhileClosingClosesTheSession) {
  AppMode::configure(false, true);
  language("en");
  ControllerRig rig;
  FakeRelay relay;
  // Set before the dialog opens, so the very first request is refused and no code is ever shown in
  // this state.
  relay.setOpenAnswer(FakeRelay::OpenAnswer::busy503);
  show(rig.app.get(), kDialog);
  openOn(relay);
  ASSERT_TRUE(waitFor([&] { return logic()->phase() == TvListsDialogState::Phase::Unavailable; }));
  EXPECT_EQ(text("tv-lists-status"),
            QStringLiteral("Couldn't connect. Try again or type the playlist with your remote."));
  EXPECT_FALSE(shown("tv-lists-qr"));
  ASSERT_TRUE(waitFor([&] { return item("tv-lists-new-code")->hasActiveFocus(); }));
  save("tv-lists-dialog-unavailable-en.png");

  // The relay answers again: a new code, with new keys.
  relay.setOpenAnswer(FakeRelay::OpenAnswer::normal);
  // Emits the button's signal directly, which tests what the button does without depending on
  // pointer positions.
  QMetaObject::invokeMethod(item("tv-lists-new-code"), "clicked");
  ASSERT_TRUE(waitFor([&] { return shown("tv-lists-qr"); }));
  ASSERT_EQ(relay.openBodies().size(), 2u);
  // The second open must not reuse the first session: another id goes out with it.
  EXPECT_NE(relay.openBodies()[0]["id"], relay.openBodies()[1]["id"]);
  // Makes sure that polling has begun. Otherwise the check that it stops after closing would pass
  // without proving anything.
  ASSERT_TRUE(waitFor([&] { return relay.polls() >= 1; }));

  QMetaObject::invokeMethod(item("tv-lists-close"), "clicked");
  ASSERT_TRUE(waitFor([&] { return relay.closes() == 1; }));
  EXPECT_EQ(logic()->session(), nullptr);
  const auto polls = relay.polls();
  // For 1.5 seconds the number of polls has to stand still, and the close must not be sent a
  // second time.
  test::spin(1500);
  EXPECT_EQ(relay.polls(), polls);
  EXPECT_EQ(relay.closes(), 1u);
  window_.reset();  // before the controller it shows
}

// The welcome screen offers the phone button while no list is saved; the
// phone's first list makes the router replace that screen with the home.
// The dialog opened from it stays open through that: the rest of the phone's
// message is applied, its result reaches the phone and the notes show.
TEST_F(TvListsViewTest, DialogOpenedOnTheWelcomeScreenOutlivesItWhenThePhoneAddsTheFirstList) {
  AppMode::configure(false, true);
  language("en");
  FakeIptvPanel panel({.entries = 10});
  ControllerRig rig;
  FakeRelay relay;
  show(rig.app.get(), R"(
      TaveroTvApp {
          id: app
          anchors.fill: parent
          shell: null; library: null; parental: null; mediaInfo: null; forcedUpdate: null
          controller: window.controller
      })");
  ASSERT_NE(item("welcome-setup-card"), nullptr);
  QQuickItem* slot = item("tv-lists-phone-slot");
  ASSERT_NE(slot, nullptr);
  slot->setProperty("available", true);  // this build ships no salt
  // The slot opens the dialog before it has a configuration. That is why the configuration is set
  // by hand afterwards and start() is called directly, not through openOn().
  QMetaObject::invokeMethod(slot, "show");
  // A guarded pointer, because the dialog's lifetime is what this test is about: it turns null
  // when the object is destroyed. It must still be set after the screen changed and become null
  // after closing.
  const QPointer<QObject> popup = window_->findChild<QObject*>(QStringLiteral("tv-lists-dialog"));
  ASSERT_FALSE(popup.isNull());
  auto* logic = qobject_cast<TvListsDialogState*>(popup->property("logic").value<QObject*>());
  ASSERT_NE(logic, nullptr);
  logic->setConfig(TvListsConfig::of(relay.base(), kTestTvListsSalt));
  logic->start();
  ASSERT_TRUE(waitFor([&] { return logic->phase() == TvListsDialogState::Phase::Waiting; }));
  PhoneSimulator phone(kTestTvListsSalt, logic->session()->qrUrl());

  // Three lists, so that two operations are still to come when the first one makes the router
  // change screens. The added parameters keep the three links different.
  relay.enqueue(phone.changes("0a1b2c3d", R"([{"op":"add","list":{"name":"One","kind":"m3u","url":)" +
                                              quoted(panel.listUrl()) + R"(}},
      {"op":"add","list":{"name":"Two","kind":"m3u","url":)" +
                                              quoted(panel.listUrl() + "&two=1") +
                                              R"(}},
      {"op":"add","list":{"name":"Three","kind":"m3u","url":)" +
                                              quoted(panel.listUrl() + "&three=1") + R"(}}])"));
  ASSERT_TRUE(waitFor([&] { return !relay.results().empty(); }));
  // All three succeeded, and the ids the phone gets back are those of the stored sources, in the
  // same order.
  EXPECT_EQ(dumpJson(phone.result(relay.results().at(0).blob)["results"]),
            R"([{"ok":true,"id":")" + rig.core().sources().at(0)->id() + R"("},{"ok":true,"id":")" +
                rig.core().sources().at(1)->id() + R"("},{"ok":true,"id":")" + rig.core().sources().at(2)->id() +
                R"("}])");
  std::vector<std::string> names;
  for (const SourcePtr& source : rig.core().sources()) names.push_back(source->name());
  EXPECT_EQ(names, (std::vector<std::string>{"One", "Two", "Three"}));
  test::spin(100);
  EXPECT_EQ(item("welcome-setup-card"), nullptr);  // the home replaced the welcome screen
  ASSERT_FALSE(popup.isNull());
  EXPECT_TRUE(popup->property("opened").toBool());
  EXPECT_EQ(relay.closes(), 0u);
  EXPECT_EQ(text("tv-lists-note").toStdString(), currentL10n().tvListsAdded("One") + "\n" +
                                                     currentL10n().tvListsAdded("Two") + "\n" +
                                                     currentL10n().tvListsAdded("Three"));
  // The status still says waiting because the relay was not told of a phone here; changes are
  // applied all the same.
  EXPECT_EQ(text("tv-lists-status").toStdString(), currentL10n().tvListsWaiting());
  // The home built under the dialog focuses its first card; the remote's
  // keys stay with the dialog all the same.
  const auto focusInDialog = [&] {
    // Walks from the focused item up through its parents. Reaching a popup item means the focus is
    // inside the dialog; ending at null means it is on the page below, or nowhere.
    for (QQuickItem* up = window()->activeFocusItem(); up != nullptr; up = up->parentItem()) {
      if (up->inherits("QQuickPopupItem")) return true;
    }
    return false;
  };
  EXPECT_TRUE(waitFor(focusInDialog)) << "the focus stayed on the home under the dialog";
  save("tv-lists-dialog-over-home-en.png");

  // Closing it still closes the session, and the dialog goes.
  QMetaObject::invokeMethod(item("tv-lists-close"), "clicked");
  // The popup pointer turning null shows that the dialog was destroyed and not just hidden, once
  // its session was closed.
  ASSERT_TRUE(waitFor([&] { return relay.closes() == 1 && popup.isNull(); }));
  window_.reset();  // before the controller it shows
}

TEST_F(TvListsViewTest, PhoneButtonTakesNoSpaceOnTheDesktopOrWithoutConfiguration) {
  language("en");
  // The second round is in TV mode and still shows nothing, because the build has no salt. Either
  // condition alone is enough to hide the button.
  for (const bool television : {false, true}) {
    AppMode::configure(false, television);
    ControllerRig rig;
    show(rig.app.get(), R"(
        Row {
            objectName: "row"
            Rectangle { width: 40; height: 40 }
            TvListsPhoneButton { objectName: "phone-slot"; controller: window.controller }
            Rectangle { objectName: "after"; width: 40; height: 40 }
        })");
    QQuickItem* slot = item("phone-slot");
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(slot->isVisible()) << television;
    EXPECT_EQ(slot->implicitWidth(), 0) << television;
    EXPECT_EQ(slot->implicitHeight(), 0) << television;
    EXPECT_EQ(item("tv-lists-phone"), nullptr) << television;
    // A Row gives no place to invisible items, so the second rectangle follows directly at 40 and
    // the row is 40 + 40 = 80 wide. An empty but visible slot would not prove that.
    EXPECT_EQ(item("after")->x(), 40) << television;
    EXPECT_EQ(item("row")->width(), 80) << television;
    // Each round has its own controller, which ends with the loop body, so the window goes first.
    window_.reset();
  }
  // Offered (TV mode with a configured build), it is an outlined button.
  AppMode::configure(false, true);
  ControllerRig rig;
  // Setting "available" by hand stands in for the configuration, so the button's look can be
  // checked in a build without a salt.
  show(rig.app.get(), R"(
      Row {
          TvListsPhoneButton { objectName: "phone-slot"; available: true; controller: window.controller }
      })");
  ASSERT_NE(item("tv-lists-phone"), nullptr);
  EXPECT_EQ(text("tv-lists-phone"), QString::fromUtf8("\u25A6  From your phone"));
  EXPECT_GT(item("phone-slot")->implicitWidth(), 100);
  window_.reset();  // before the controller it shows
}

}  // namespace
}  // namespace tavero

/*
 * Runs the app's start-up wiring against a fake account service and a scripted HTTP server, and
 * checks when a run gets accounts at all, what a sign-out deletes, and how a device's last use is
 * dated. The tests that sign in share one order: point TAVERO_TEST_SERVER_URL at the fake service,
 * fill the MemoryStore where lists are needed, call wireStartup and then buildMainObjects, and
 * sign in through signInAs. Saved lists go into the store first so that the objects find them when
 * they are built. Results arrive asynchronously, so the tests poll with waitFor and then look at
 * the live objects and the raw store values.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/account_controller.h"
#include "app/accounts_config.h"
#include "app/app_controller_object.h"
#include "app/app_startup.h"
#include "app/library_controller_object.h"
#include "l10n/app_language.h"
#include "l10n/l10n.h"
#include "l10n/locale_resolution.h"
#include "sources/playlist_source.h"
#include "store/key_value_store.h"
#include "store/store_keys.h"
#include "support/fake_account_service.h"
#include "support/qt_wait.h"
#include "support/scripted_http_server.h"
#include "util/json.h"

namespace tavero {
namespace {

using test::waitFor;

// Sets or unsets one environment variable for a scope and puts the earlier state back on
// destruction. The environment is process-wide, so without the restore one test's server address
// would reach the tests that run after it in the same process.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    // A later setenv may invalidate the pointer getenv returns, so the old value is copied before
    // anything changes.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // No old value means the variable did not exist, so it is removed again rather than left as an
    // empty string.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Kept as a bare pointer, so the name must outlive the object; the callers pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Signs the account in with the code the fake service sent, as the dialog
// would, and waits for its devices.
void signInAs(AccountController& account, const test::FakeAccountService& service, const std::string& email) {
  std::optional<AccountCodeRequest> request;
  account.startSignIn(email, [&](AccountReply<AccountCodeRequest> r) { request = r.value; });
  ASSERT_TRUE(waitFor([&] { return request.has_value(); }));
  // The challenge comes out of the reply and goes back with the code, so verify can only follow an
  // answered startSignIn. The wait below watches the controller's own state for the result.
  account.verify(std::get<AccountCodeSent>(*request).challenge.challenge, service.code(), {});
  // The device list is waited for as well, because the date test reads it straight after this
  // helper.
  ASSERT_TRUE(waitFor([&] { return account.signedIn() && account.devices().has_value(); }));
}

// This build has no server address: only a loopback test address gives
// the run an account server.
TEST(AccountStartup, TestServerAddressIsHonouredOnlyForLoopbackHttp) {
  // Precondition for the table: if the build had its own address, the rows that expect no accounts
  // would prove nothing about the variable.
  ASSERT_FALSE(AccountsConfig::fromEnvironment().has_value());
  struct Case {
    std::optional<std::string> value;
    bool accounts;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false},
      {"http://127.0.0.1:4567", true},
      {"http://127.0.0.1:4567/some/path?q", true},
      {"http://localhost:4567", false},
      {"http://10.0.0.2:80", false},
      {"https://accounts.example.com", false},
      {"ftp://127.0.0.1:21", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Prints "(unset)" for the missing value, so that a failure there can be told from one in the
    // empty-string row.
    SCOPED_TRACE(c.value.value_or("(unset)"));
    ScopedEnv env("TAVERO_TEST_SERVER_URL", c.value);
    const auto config = accountsConfigForRun();
    EXPECT_EQ(config.has_value(), c.accounts);
    if (config) {
      EXPECT_EQ(config->serverBase.toString(), "http://127.0.0.1:4567");
    }
  }
}

// Start-up wires the account to the lists: a sign-out on this device deletes
// every source and the library; a session the server refuses keeps both.
TEST(AccountStartup, SignOutDeletesListsAndLibraryButARefusalKeepsThem) {
  test::ScriptedHttpServer lists;
  lists.route("/list.m3u", test::Route::text(200, "#EXTM3U\n#EXTINF:-1,One\nhttp://127.0.0.1:1/one.ts\n"));
  lists.start();
  test::FakeAccountService service;
  service.addAccount("lu@example.com");
  // Must be set before the wiring below and stays until the test ends, since this build has no
  // server address of its own.
  ScopedEnv env("TAVERO_TEST_SERVER_URL", service.baseUrl());

  // Both passes share the servers and the account but get a new store and new objects, so what the
  // sign-out pass deletes cannot affect the refusal pass.
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "signed out");
    MemoryStore store;
    OrderedJson sources = OrderedJson::array();
    sources.push_back(M3uUrlSource("AAAA0001", "Mine", lists.url("/list.m3u")).toJson());
    store.setString(storekeys::sources, dumpJson(sources));
    // Only the presence of this key is checked later, not its content.
    store.setString(storekeys::libraryFavorites, R"({"v":1})");
    // Store, wiring and objects are declared in this order so that they are destroyed in reverse,
    // the objects before the store they were built on.
    StartupWiring wiring = wireStartup(store, false, std::nullopt);
    MainObjects objects = buildMainObjects(store, wiring);
    ASSERT_TRUE(objects.account != nullptr);
    AccountController& account = objects.account->core();
    signInAs(account, service, "lu@example.com");
    // A failed ASSERT inside signInAs returns from that helper only, so the test has to stop here
    // by itself.
    if (testing::Test::HasFatalFailure()) return;
    // Shows that the list is there first; otherwise the check that it is gone could pass without
    // anything being deleted.
    EXPECT_TRUE(objects.controller->hasSources());

    if (refused) {
      // With its tokens revoked the service refuses the session, and refresh() makes the
      // controller ask and meet that refusal.
      for (const auto& token : service.tokensOf("lu@example.com")) service.revoke(token);
      account.refresh();
      ASSERT_TRUE(waitFor([&] { return !account.signedIn(); }));
      EXPECT_TRUE(objects.account->removedNotice());
      EXPECT_TRUE(objects.controller->hasSources());
      EXPECT_TRUE(store.getString(storekeys::libraryFavorites).has_value());
    } else {
      // A successful sign-out reports an empty key, so the start value must be something else:
      // with an empty one the test could not tell success from no answer yet.
      QString finished = QStringLiteral("pending");
      QObject::connect(objects.account.get(), &AccountControllerObject::signOutFinished,
                       [&](const QString& key) { finished = key; });
      objects.account->signOut(false);
      ASSERT_TRUE(waitFor([&] { return finished != QStringLiteral("pending"); }));
      EXPECT_EQ(finished, QString());
      EXPECT_FALSE(account.signedIn());
      EXPECT_FALSE(objects.controller->hasSources());
      // The store is checked besides the live objects, because data cleared only in memory would
      // come back at the next start.
      EXPECT_FALSE(store.getString(storekeys::libraryFavorites).has_value());
      EXPECT_FALSE(store.getString(storekeys::accountSession).has_value());
    }
  }
}

// A saved list this version cannot read (one a later version wrote) goes
// with the others at sign-out: its password is not kept, and it does not
// come back with the next list saved.
TEST(AccountStartup, SignOutAlsoDeletesListsThisVersionCannotRead) {
  test::ScriptedHttpServer lists;
  lists.route("/list.m3u", test::Route::text(200, "#EXTM3U\n#EXTINF:-1,One\nhttp://127.0.0.1:1/one.ts\n"));
  lists.start();
  test::FakeAccountService service;
  service.addAccount("lu@example.com");
  ScopedEnv env("TAVERO_TEST_SERVER_URL", service.baseUrl());

  MemoryStore store;
  OrderedJson sources = OrderedJson::array();
  sources.push_back(M3uUrlSource("AAAA0001", "Mine", lists.url("/list.m3u")).toJson());
  // Stored beside a readable list, so that the controller has a source to load and the sign-out
  // has both kinds to delete.
  OrderedJson later = OrderedJson::object();
  later["type"] = "portal";
  later["id"] = "BBBB0002";
  later["name"] = "Portal";
  later["serverUrl"] = "http://portal.test";
  later["password"] = "secret-of-the-account";
  sources.push_back(later);
  store.setString(storekeys::sources, dumpJson(sources));
  StartupWiring wiring = wireStartup(store, false, std::nullopt);
  MainObjects objects = buildMainObjects(store, wiring);
  ASSERT_TRUE(objects.account != nullptr);
  AccountController& account = objects.account->core();
  signInAs(account, service, "lu@example.com");
  if (testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(objects.controller->hasSources());

  QString finished = QStringLiteral("pending");
  QObject::connect(objects.account.get(), &AccountControllerObject::signOutFinished,
                   [&](const QString& key) { finished = key; });
  objects.account->signOut(false);
  ASSERT_TRUE(waitFor([&] { return finished != QStringLiteral("pending"); }));
  ASSERT_FALSE(account.signedIn());
  EXPECT_FALSE(objects.controller->hasSources());
  const auto stored = store.getString(storekeys::sources);
  // Two outcomes count as deleted: no value under the key, or an empty array.
  EXPECT_TRUE(!stored || parseJson(*stored).value_or(OrderedJson::array()).empty()) << stored.value_or("");

  // The next list saved is the only one.
  bool saved = false;
  QObject::connect(objects.controller.get(), &AppControllerObject::sourceSaved, [&](int) { saved = true; });
  // Saving a new list rewrites the stored sources, which is the moment an unreadable entry still
  // held somewhere would return.
  objects.controller->addM3uSource(QStringLiteral("Next"), QString::fromStdString(lists.url("/list.m3u")));
  ASSERT_TRUE(waitFor([&] { return saved; }));
  const std::optional<OrderedJson> after = parseJson(store.getString(storekeys::sources).value_or(""));
  ASSERT_TRUE(after && after->is_array());
  // A size of 2 would mean that the portal entry was written back. The search of the raw text
  // after it also catches the password surviving inside another entry.
  EXPECT_EQ(after->size(), 1u) << dumpJson(*after);
  EXPECT_EQ(dumpJson(*after).find("secret-of-the-account"), std::string::npos);
}

// A list still loading when the user signs out is not added afterwards: the
// signed-out device keeps no list of the account it left.
TEST(AccountStartup, AListStillLoadingAtSignOutIsNotKept) {
  test::ScriptedHttpServer lists;
  lists.route("/list.m3u", test::Route::text(200, "#EXTM3U\n#EXTINF:-1,One\nhttp://127.0.0.1:1/one.ts\n"));
  test::Route slow = test::Route::text(200, "#EXTM3U\n#EXTINF:-1,Two\nhttp://127.0.0.1:1/two.ts\n");
  // Holds the answer back for 1.5 seconds, so that the sign-out can run while the load is still
  // open.
  slow.headDelay = std::chrono::milliseconds(1'500);
  lists.route("/slow.m3u", slow);
  lists.start();
  test::FakeAccountService service;
  service.addAccount("lu@example.com");
  ScopedEnv env("TAVERO_TEST_SERVER_URL", service.baseUrl());

  MemoryStore store;
  OrderedJson sources = OrderedJson::array();
  sources.push_back(M3uUrlSource("AAAA0001", "Mine", lists.url("/list.m3u")).toJson());
  store.setString(storekeys::sources, dumpJson(sources));
  StartupWiring wiring = wireStartup(store, false, std::nullopt);
  MainObjects objects = buildMainObjects(store, wiring);
  ASSERT_TRUE(objects.account != nullptr);
  AccountController& account = objects.account->core();
  signInAs(account, service, "lu@example.com");
  if (testing::Test::HasFatalFailure()) return;

  // Counts either outcome, so the test can wait for the end of the load without assuming which
  // signal brings it.
  int answered = 0;
  bool saved = false;
  QObject::connect(objects.controller.get(), &AppControllerObject::sourceSaved, [&](int) {
    ++answered;
    saved = true;
  });
  QObject::connect(objects.controller.get(), &AppControllerObject::sourceFailed,
                   [&](int, const QString&) { ++answered; });
  objects.controller->addM3uSource(QStringLiteral("Slow"), QString::fromStdString(lists.url("/slow.m3u")));
  // Waits until the server has seen the request. An earlier sign-out could meet a load that had
  // not begun, which is a different case.
  ASSERT_TRUE(waitFor([&] {
    for (const auto& r : lists.requests()) {
      if (r.path == "/slow.m3u") return true;
    }
    return false;
  }));

  QString finished = QStringLiteral("pending");
  QObject::connect(objects.account.get(), &AccountControllerObject::signOutFinished,
                   [&](const QString& key) { finished = key; });
  objects.account->signOut(false);
  ASSERT_TRUE(waitFor([&] { return finished != QStringLiteral("pending"); }));
  ASSERT_FALSE(account.signedIn());
  ASSERT_FALSE(objects.controller->hasSources());

  // The load must still be answered after the sign-out. Without this wait the checks below could
  // pass merely because the slow reply had not been handled yet.
  ASSERT_TRUE(waitFor([&] { return answered == 1; }));
  EXPECT_FALSE(saved);
  EXPECT_FALSE(objects.controller->hasSources());
  const auto stored = store.getString(storekeys::sources);
  EXPECT_TRUE(!stored || parseJson(*stored).value_or(OrderedJson::array()).empty()) << stored.value_or("");
}

// The device list tells the last use as the interface language's long date,
// the same calendar day every other view shows: no weekday, and Latin
// digits in Arabic like every other number of the Arabic texts.
TEST(AccountStartup, DeviceLastUsedIsTheLongDateOfTheInterfaceLanguage) {
  test::FakeAccountService service;
  service.addAccount("lu@example.com");
  ScopedEnv env("TAVERO_TEST_SERVER_URL", service.baseUrl());
  MemoryStore store;
  StartupWiring wiring = wireStartup(store, false, std::nullopt);
  MainObjects objects = buildMainObjects(store, wiring);
  ASSERT_TRUE(objects.account != nullptr);
  signInAs(objects.account->core(), service, "lu@example.com");
  if (testing::Test::HasFatalFailure()) return;

  // The interface language is process-wide: the test leaves it as it was.
  const std::string_view languageBefore = languageCode(currentAppLanguage());
  // A store of its own keeps whatever L10n saves out of the store the account objects use.
  MemoryStore languageStore;
  L10n l10n(languageStore, [] { return std::vector<std::string>{"en-US"}; });
  // Restoring from a destructor also covers a failed ASSERT_EQ in the loop, which returns from the
  // test. The object is declared after l10n and so destroyed before it, while the reference is
  // still valid.
  struct RestoreLanguage {
    L10n& l10n;
    // An owned copy, made with the view's explicit length because a string_view need not end in a
    // null character.
    QString code;
    ~RestoreLanguage() { l10n.choose(code); }
  } restoreLanguage{l10n, QString::fromLatin1(languageBefore.data(), static_cast<qsizetype>(languageBefore.size()))};
  struct Case {
    const char* language;
    const char* lastUsed;  // the day the fake service gives this device, 2026-12-15
  };
  // The same day in four shapes: month first with a comma in English, a point after the day in
  // German, neither in Turkish, and Latin 15 and 2026 in Arabic.
  const Case cases[] = {
      {"en", "December 15, 2026"},
      {"de", "15. Dezember 2026"},
      {"tr", "15 Aralık 2026"},
      {"ar", "15 ديسمبر 2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    l10n.choose(QString::fromLatin1(c.language));
    // Read anew after each choose(), since the date text follows the language current at the time
    // of the call.
    const QVariantList devices = objects.account->devices();
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].toMap().value(QStringLiteral("lastUsed")).toString(), QString::fromUtf8(c.lastUsed));
  }
}

}  // namespace
}  // namespace tavero

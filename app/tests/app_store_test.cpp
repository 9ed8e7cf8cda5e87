// The settings store against the desktop's real secret service:
// scripts/test.sh runs these tests inside a D-Bus session with an unlocked
// throw-away gnome-keyring. Without any session bus they are skipped.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_data.h"
#include "app/app_startup.h"
#include "app/app_store.h"
#include "app/secret_service_key_provider.h"
#include "l10n/l10n.h"
#include "l10n/locale_resolution.h"
#include "store/app_directories.h"
#include "store/cache_seal.h"
#include "store/key_value_store.h"
#include "store/sealed_settings.h"
#include "store/store_exception.h"
#include "store/store_key.h"
#include "support/qt_wait.h"
#include "support/temp_dir.h"
#include "util/random.h"

namespace tavero {
namespace {

using test::waitFor;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kKeychainTimeout = 10s;
// Set in the child process of the "no secret service" test.
constexpr const char* kChildRoleVariable = "TAVERO_STORE_TEST_ROLE";
constexpr const char* kChildDirVariable = "TAVERO_STORE_TEST_DIR";

std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

QString currentTestFilter() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return QStringLiteral("--gtest_filter=") + QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') +
         QString::fromLatin1(info->name());
}

// Runs a child process (this test binary or a shell around it) and checks
// that the one selected test passed there.
void expectChildPassed(QProcess& child) {
  ASSERT_TRUE(child.waitForFinished(60'000));
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

bool hasSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address != nullptr && *address != '\0';
}

class AppStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hasSessionBus()) GTEST_SKIP() << "no D-Bus session bus: run through scripts/test.sh";
  }

  void TearDown() override {
    if (!hasSessionBus()) return;
    try {
      keys_.remove();
    } catch (const StoreException&) {
      // The child test points this process at no bus; nothing to clean then.
    }
  }

  test::TempDir dir_;
  fs::path file_ = dir_ / "Tavero.TV" / "settings.sealed";
  // A service name of its own, so tests running in parallel never meet.
  QString service_ = QStringLiteral("Tavero.TV test ") + QString::fromStdString(randomHex(8));
  SecretServiceKeyProvider keys_{service_, QStringLiteral("settings-store-key"), kKeychainTimeout};
};

TEST_F(AppStoreTest, KeepsValuesSealedUnderAKeyHeldByTheKeyring) {
  const std::string password = "pw-del-panel-Ñandú-42";
  {
    auto app = openAppStore(file_, keys_);
    EXPECT_TRUE(app->persistent());
    EXPECT_EQ(app->notice(), AppStore::Notice::None);
    EXPECT_TRUE(app->noticeText().isEmpty());
    app->store().setString("sources", R"([{"id":"A1","password":")" + password + R"("}])");
    app->store().setString("selected_source", "A1");
    app->store().setString("lite_mode", "on");
    app->store().remove("lite_mode");
    EXPECT_EQ(app->store().getString("selected_source"), "A1");
    EXPECT_EQ(app->store().getString("lite_mode"), std::nullopt);
    EXPECT_TRUE(app->store().flush());
  }
  // The only copy of the key is the keyring item, and it opens the file.
  const std::optional<std::string> keyText = keys_.lookup();
  ASSERT_TRUE(keyText.has_value());
  const std::optional<StoreKey> key = decodeStoreKey(*keyText);
  ASSERT_TRUE(key.has_value());
  const std::string bytes = readBytes(file_);
  EXPECT_EQ(openSealedSettings(bytes, *key).at("selected_source"), "A1");
  for (const std::string& plain : {password, std::string("selected_source"), *keyText}) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(bytes.find(plain), std::string::npos);
  }

  auto reopened = openAppStore(file_, keys_);
  EXPECT_EQ(reopened->notice(), AppStore::Notice::None);
  // Cache files are sealed under the same keyring key: what the store's
  // seal writes opens with a seal made from the key, and with no other.
  ASSERT_NE(reopened->cacheSeal(), nullptr);
  std::string sealedCache = reopened->cacheSeal()->seal("cache bytes");
  std::string wrongKey = sealedCache;
  EXPECT_FALSE(CacheSeal(generateStoreKey()).openInPlace(wrongKey.data(), wrongKey.size()));
  EXPECT_EQ(CacheSeal(*key).openInPlace(sealedCache.data(), sealedCache.size()), "cache bytes");
  EXPECT_EQ(reopened->store().getString("selected_source"), "A1");
  EXPECT_EQ(reopened->store().getString("sources"), R"([{"id":"A1","password":")" + password + R"("}])");
  EXPECT_EQ(reopened->store().getString("lite_mode"), std::nullopt);
  EXPECT_EQ(keys_.lookup(), keyText) << "reopening must not replace the key";
}

// Start-up sends the keyring's read ahead and opens the store with its
// answer: the lookup that follows takes that read's answer, even when the
// item changed after it went out, and the next lookup reads afresh.
TEST_F(AppStoreTest, AReadSentAheadAnswersTheLookupThatFollows) {
  keys_.startLookup();
  keys_.startLookup();
  EXPECT_EQ(keys_.lookup(), std::nullopt);

  keys_.save("first");
  keys_.startLookup();
  keys_.save("second");
  EXPECT_EQ(keys_.lookup(), "first");
  EXPECT_EQ(keys_.lookup(), "second");
  keys_.remove();

  // The way start-up opens it: a new store, then the same store again.
  for (const bool first : {true, false}) {
    keys_.startLookup();
    auto app = openAppStore(file_, keys_);
    ASSERT_TRUE(app->persistent());
    EXPECT_EQ(app->notice(), AppStore::Notice::None);
    if (first) {
      EXPECT_EQ(app->store().getString("selected_source"), std::nullopt);
      app->store().setString("selected_source", "A1");
      EXPECT_TRUE(app->store().flush());
    } else {
      EXPECT_EQ(app->store().getString("selected_source"), "A1");
    }
  }
}

TEST_F(AppStoreTest, AFileTheKeyringKeyCannotOpenIsMovedAsideAndReported) {
  struct Row {
    const char* name;
    bool replaceKey;  // false: delete the keyring item instead
  };
  for (const Row& row : {Row{"another key in the keyring", true}, Row{"keyring item gone", false}}) {
    SCOPED_TRACE(row.name);
    test::TempDir dir;
    const fs::path file = dir / "settings.sealed";
    {
      auto app = openAppStore(file, keys_);
      app->store().setString("device_id", "0123456789ABCDEF");
    }
    const std::string before = readBytes(file);
    if (row.replaceKey) {
      keys_.save(encodeStoreKey(generateStoreKey()));
    } else {
      keys_.remove();
    }

    auto app = openAppStore(file, keys_);
    EXPECT_TRUE(app->persistent());
    EXPECT_EQ(app->notice(), AppStore::Notice::FileMovedAside);
    EXPECT_FALSE(app->noticeText().isEmpty());
    const fs::path aside = app->movedAsidePath().toStdString();
    EXPECT_EQ(aside.parent_path(), dir.path());
    EXPECT_EQ(aside.filename().string().rfind("settings.sealed.unreadable-", 0), 0u) << aside;
    EXPECT_EQ(readBytes(aside), before) << "the unreadable file is kept byte for byte";
    EXPECT_EQ(app->store().getString("device_id"), std::nullopt);

    // The new store works and is kept under the keyring's key from now on.
    app->store().setString("device_id", "FEDCBA9876543210");
    ASSERT_TRUE(app->store().flush());
    app.reset();
    auto reopened = openAppStore(file, keys_);
    EXPECT_EQ(reopened->notice(), AppStore::Notice::None);
    EXPECT_EQ(reopened->store().getString("device_id"), "FEDCBA9876543210");
    EXPECT_EQ(namesIn(dir.path()).size(), 2u);
  }
}

// Runs in a child process whose session bus address leads nowhere (the
// D-Bus libraries keep one connection per process, so the parent's working
// bus could not be swapped out in place).
void openWithoutASecretService(const fs::path& dir) {
  const fs::path file = dir / "settings.sealed";
  SecretServiceKeyProvider keys(QStringLiteral("Tavero.TV no bus"), QStringLiteral("settings-store-key"),
                                kKeychainTimeout);
  auto app = openAppStore(file, keys);
  EXPECT_FALSE(app->persistent());
  EXPECT_EQ(app->cacheSeal(), nullptr);  // no cache file may hold credentials
  EXPECT_EQ(app->notice(), AppStore::Notice::NoSecretService);
  setCurrentLocale(AppLanguage::en);  // whatever the environment's language
  EXPECT_TRUE(app->noticeText().contains(QStringLiteral("not be kept")));
  app->store().setString("sources", R"([{"password":"secreto"}])");
  EXPECT_EQ(app->store().getString("sources"), R"([{"password":"secreto"}])");
  EXPECT_TRUE(app->store().flush());
}

TEST_F(AppStoreTest, NoReachableSecretServiceRunsOnMemoryAndSaysSo) {
  if (const char* childDir = std::getenv(kChildDirVariable);
      childDir != nullptr && qEnvironmentVariable(kChildRoleVariable) == QStringLiteral("no-bus")) {
    openWithoutASecretService(childDir);
    return;
  }
  // An earlier sealed file must survive untouched, and nothing may be added.
  {
    auto app = openAppStore(dir_ / "settings.sealed", keys_);
    app->store().setString("selected_source", "A1");
  }
  const std::string before = readBytes(dir_ / "settings.sealed");

  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
             QStringLiteral("unix:path=") + QString::fromStdString((dir_ / "no-bus-here").string()));
  env.insert(QString::fromLatin1(kChildRoleVariable), QStringLiteral("no-bus"));
  env.insert(QString::fromLatin1(kChildDirVariable), QString::fromStdString(dir_.path().string()));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {currentTestFilter()});
  expectChildPassed(child);
  EXPECT_EQ(readBytes(dir_ / "settings.sealed"), before);
  EXPECT_EQ(namesIn(dir_.path()), std::set<std::string>{"settings.sealed"});
}

// A keyring that exists but stays locked, with no display for the unlock
// prompt: gnome-keyring refuses to create the key item. It runs in a D-Bus
// session and home of its own, where the keyring was created with another
// password than the one offered to unlock it.
void openWithALockedKeyring(const fs::path& dir) {
  SecretServiceKeyProvider keys(QStringLiteral("Tavero.TV locked"), QStringLiteral("settings-store-key"),
                                kKeychainTimeout);
  auto app = openAppStore(dir / "settings.sealed", keys);
  EXPECT_FALSE(app->persistent());
  EXPECT_EQ(app->cacheSeal(), nullptr);
  EXPECT_EQ(app->notice(), AppStore::Notice::SecretServiceRefused);
  setCurrentLocale(AppLanguage::en);  // whatever the environment's language
  EXPECT_TRUE(app->noticeText().contains(QStringLiteral("not be kept")));
  app->store().setString("account_session", R"({"token":"t"})");
  EXPECT_EQ(app->store().getString("account_session"), R"({"token":"t"})");
  EXPECT_FALSE(fs::exists(dir / "settings.sealed"));
}

// The environment of a child test process with a home of its own, off this
// session's bus and display: the child starts its own D-Bus session and
// keyring there.
QProcessEnvironment keyringChildEnvironment(const fs::path& home) {
  fs::create_directories(home / ".local" / "share");
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "GNOME_KEYRING_CONTROL"}) {
    env.remove(QString::fromLatin1(name));
  }
  env.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
  env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((home / ".local" / "share").string()));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((home / "run").string()));
  return env;
}

TEST_F(AppStoreTest, ALockedKeyringThatRefusesRunsOnMemoryAndSaysSo) {
  if (const char* childDir = std::getenv(kChildDirVariable);
      childDir != nullptr && qEnvironmentVariable(kChildRoleVariable) == QStringLiteral("locked")) {
    openWithALockedKeyring(childDir);
    return;
  }
  QProcessEnvironment env = keyringChildEnvironment(dir_ / "home");
  env.insert(QString::fromLatin1(kChildRoleVariable), QStringLiteral("locked"));
  env.insert(QString::fromLatin1(kChildDirVariable), QString::fromStdString(dir_.path().string()));
  QProcess child;
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  // The first session creates the login keyring; the second offers a wrong
  // password, so the keyring stays locked while the test runs.
  const QString script = QStringLiteral(
      "dbus-run-session -- sh -c 'printf %s first | gnome-keyring-daemon --unlock --components=secrets' "
      ">/dev/null 2>&1 && "
      "exec dbus-run-session -- sh -c 'printf %s second | gnome-keyring-daemon --unlock --components=secrets "
      ">/dev/null 2>&1; exec \"$0\" \"$1\"' \"$0\" \"$1\"");
  child.start(QStringLiteral("sh"),
              {QStringLiteral("-c"), script, QCoreApplication::applicationFilePath(), currentTestFilter()});
  expectChildPassed(child);
}

// A keyring that holds the store key but is locked, and whose unlock prompt
// was dismissed: the secret service reports the item as not found. That is
// not "no key yet": a new key would replace the one the settings are sealed
// with as soon as the keyring is unlocked, and the settings would be lost.
// The first session seals a value under a key item; the second offers a
// wrong password, so the keyring stays locked.
const QString kLockedKeyService = QStringLiteral("Tavero.TV locked key");

void sealAValueUnderAKeyringKey(const fs::path& dir) {
  SecretServiceKeyProvider keys(kLockedKeyService, QStringLiteral("settings-store-key"), kKeychainTimeout);
  auto app = openAppStore(dir / "settings.sealed", keys);
  ASSERT_TRUE(app->persistent());
  app->store().setString("sources", R"([{"id":"A1","password":"secreto"}])");
  ASSERT_TRUE(app->store().flush());
  ASSERT_TRUE(keys.lookup().has_value());
}

void openWithTheKeyItemLocked(const fs::path& dir) {
  const std::string before = readBytes(dir / "settings.sealed");
  ASSERT_FALSE(before.empty());
  SecretServiceKeyProvider keys(kLockedKeyService, QStringLiteral("settings-store-key"), kKeychainTimeout);
  try {
    const std::optional<std::string> found = keys.lookup();
    ADD_FAILURE() << "a locked key item was read as " << (found ? "a key" : "no key");
  } catch (const StoreException& e) {
    EXPECT_EQ(e.kind(), StoreException::Kind::keyRefused) << e.what();
  }
  auto app = openAppStore(dir / "settings.sealed", keys);
  EXPECT_FALSE(app->persistent());
  EXPECT_EQ(app->notice(), AppStore::Notice::SecretServiceRefused);
  EXPECT_EQ(readBytes(dir / "settings.sealed"), before);
  EXPECT_EQ(namesIn(dir), std::set<std::string>{"settings.sealed"});
}

TEST_F(AppStoreTest, ALockedKeyringHoldingTheKeyIsNotTakenForAMissingKey) {
  if (const char* childDir = std::getenv(kChildDirVariable); childDir != nullptr) {
    const QString role = qEnvironmentVariable(kChildRoleVariable);
    if (role == QStringLiteral("seal-under-key")) {
      sealAValueUnderAKeyringKey(childDir);
      return;
    }
    if (role == QStringLiteral("key-locked")) {
      openWithTheKeyItemLocked(childDir);
      return;
    }
  }
  const fs::path data = dir_ / "data";
  fs::create_directories(data);
  QProcessEnvironment env = keyringChildEnvironment(dir_ / "home");
  env.insert(QString::fromLatin1(kChildDirVariable), QString::fromStdString(data.string()));
  // Both sessions run the test binary: the first with the keyring unlocked
  // by its password, the second with a wrong one.
  const QString session = QStringLiteral(
      "exec dbus-run-session -- sh -c 'printf %s %1 | gnome-keyring-daemon --unlock --components=secrets "
      ">/dev/null 2>&1; exec \"$0\" \"$1\"' \"$0\" \"$1\"");
  for (const auto& [role, password] : {std::pair{QStringLiteral("seal-under-key"), QStringLiteral("first")},
                                       std::pair{QStringLiteral("key-locked"), QStringLiteral("second")}}) {
    SCOPED_TRACE(role.toStdString());
    env.insert(QString::fromLatin1(kChildRoleVariable), role);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("sh"), {QStringLiteral("-c"), session.arg(password),
                                       QCoreApplication::applicationFilePath(), currentTestFilter()});
    expectChildPassed(child);
  }
}

TEST_F(AppStoreTest, AFailingWriteShowsInTheNoticeUntilAWriteSucceeds) {
  auto app = openAppStore(file_, keys_);
  int changed = 0;
  QObject::connect(app.get(), &AppStore::noticeChanged, [&] { ++changed; });
  app->store().setString("home_view", "classic");
  ASSERT_TRUE(app->store().flush());

  const fs::path folder = file_.parent_path();
  const fs::path away = dir_ / "away";
  fs::rename(folder, away);
  std::ofstream(folder) << "not a folder";
  app->store().setString("home_view", "enhanced");
  EXPECT_FALSE(app->store().flush());
  ASSERT_TRUE(waitFor([&] { return app->notice() == AppStore::Notice::WriteFailed; }));
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(app->store().getString("home_view"), "enhanced");

  fs::remove(folder);
  fs::rename(away, folder);
  EXPECT_TRUE(app->store().flush());
  ASSERT_TRUE(waitFor([&] { return app->notice() == AppStore::Notice::None; }));
  EXPECT_EQ(changed, 2);
}

// The notice texts come from the message table of the interface language.
// These need no keyring: the store is opened as start-up would have left it.
class AppStoreNoticeText : public ::testing::Test {
 protected:
  // The interface language is process-wide: each test leaves it as it was.
  void TearDown() override { setCurrentLocale(languageBefore_); }

  static std::unique_ptr<AppStore> storeWith(StoreNotice notice) {
    OpenedStore opened;
    opened.store = std::make_unique<MemoryStore>();
    opened.notice = notice;
    return std::make_unique<AppStore>(std::move(opened));
  }

  AppLanguage languageBefore_ = currentAppLanguage();
};

TEST_F(AppStoreNoticeText, EachNoticeReadsInTheInterfaceLanguage) {
  struct Row {
    StoreNotice opened;
    AppStore::Notice notice;
    const char* english;
    const char* spanish;
  };
  const Row rows[] = {
      {StoreNotice::none, AppStore::Notice::None, "", ""},
      {StoreNotice::noSecretService, AppStore::Notice::NoSecretService,
       "No keyring service is available, so your settings and sources will not be kept after closing the player.",
       "No hay ningún servicio de llavero disponible, así que tus ajustes y listas no se conservarán al cerrar la "
       "app."},
      {StoreNotice::secretServiceRefused, AppStore::Notice::SecretServiceRefused,
       "The keyring refused access, so your settings and sources will not be kept after closing the player.",
       "El llavero denegó el acceso, así que tus ajustes y listas no se conservarán al cerrar la app."},
      {StoreNotice::storageUnusable, AppStore::Notice::StorageUnusable,
       "The settings folder cannot be used, so your settings and sources will not be kept after closing the "
       "player.",
       "No se puede usar la carpeta de ajustes, así que tus ajustes y listas no se conservarán al cerrar la app."},
      {StoreNotice::writeFailed, AppStore::Notice::WriteFailed, "Your latest settings could not be saved.",
       "No se pudieron guardar tus últimos ajustes."},
      {StoreNotice::fileMovedAside, AppStore::Notice::FileMovedAside,
       "Your earlier settings could not be read. They were set aside and the player started with empty settings.",
       "No se pudieron leer tus ajustes anteriores. Se guardaron aparte y la app se inició con ajustes vacíos."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.english);
    auto app = storeWith(row.opened);
    EXPECT_EQ(app->notice(), row.notice);
    setCurrentLocale(AppLanguage::en);
    EXPECT_EQ(app->noticeText(), QString::fromUtf8(row.english));
    // The same object reads the new language's text: nothing is kept from
    // the language it was made in.
    setCurrentLocale(AppLanguage::es);
    EXPECT_EQ(app->noticeText(), QString::fromUtf8(row.spanish));
  }
}

// Start-up's wiring: the language's change reaches the notice's text, and
// the shell passes it on without raising the notice again (a dismissed
// dialog stays closed).
TEST_F(AppStoreNoticeText, ASwitchOfLanguageAnnouncesTheNewTextOnly) {
  MemoryStore settings;
  L10n l10n(settings, [] { return std::vector<std::string>{"en-US"}; });
  ASSERT_EQ(currentAppLanguage(), AppLanguage::en);
  struct Row {
    StoreNotice opened;
    int textSignals;  // per switch of language
  };
  for (const Row& row : {Row{StoreNotice::noSecretService, 1}, Row{StoreNotice::none, 0}}) {
    SCOPED_TRACE(static_cast<int>(row.opened));
    l10n.choose(QStringLiteral("en"));
    auto app = storeWith(row.opened);
    QObject::connect(&l10n, &L10n::languageChanged, app.get(), &AppStore::languageChanged);
    ShellContext shell(StartupWiring{}, *app);
    int textChanged = 0, noticeChanged = 0, shellText = 0, shellRaised = 0;
    QObject::connect(app.get(), &AppStore::noticeTextChanged, [&] { ++textChanged; });
    QObject::connect(app.get(), &AppStore::noticeChanged, [&] { ++noticeChanged; });
    QObject::connect(&shell, &ShellContext::storeNoticeChanged, [&] { ++shellText; });
    QObject::connect(&shell, &ShellContext::storeNoticeRaised, [&] { ++shellRaised; });
    const QString english = shell.storeNotice();

    l10n.choose(QStringLiteral("es"));
    EXPECT_EQ(textChanged, row.textSignals);
    EXPECT_EQ(shellText, row.textSignals);
    EXPECT_EQ(noticeChanged, 0);
    EXPECT_EQ(shellRaised, 0);
    EXPECT_EQ(shell.storeNotice(), app->noticeText());
    if (row.opened == StoreNotice::none) {
      EXPECT_TRUE(shell.storeNotice().isEmpty());
    } else {
      EXPECT_TRUE(shell.storeNotice().startsWith(QStringLiteral("No hay ningún servicio de llavero")))
          << shell.storeNotice().toStdString();
      EXPECT_NE(shell.storeNotice(), english);
    }
    // Choosing the language in use again changes nothing.
    l10n.choose(QStringLiteral("es"));
    EXPECT_EQ(textChanged, row.textSignals);
  }
}

// A bus that accepts the connection and then never says a word, the way a
// keyring waiting on an invisible prompt behaves: every call gives up after
// the time-out instead of hanging the player. Runs in a child process, which
// points its D-Bus address at a socket nobody serves.
void callASilentService(const fs::path& dir) {
  const fs::path socketPath = dir / "silent-bus";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + QByteArray::fromStdString(socketPath.string()));

  SecretServiceKeyProvider keys(QStringLiteral("Tavero.TV silent"), QStringLiteral("settings-store-key"), 300ms);
  QElapsedTimer timer;
  timer.start();
  try {
    keys.lookup();
    ADD_FAILURE() << "a silent service answered";
  } catch (const StoreException& e) {
    EXPECT_EQ(e.kind(), StoreException::Kind::keyUnavailable) << e.what();
  }
  auto app = openAppStore(dir / "settings.sealed", keys);
  EXPECT_EQ(app->notice(), AppStore::Notice::NoSecretService);
  EXPECT_LT(timer.elapsed(), 5000);
  // A read sent ahead counts its time-out from when it went out: a lookup
  // made after that gives up at once instead of waiting a time-out more.
  SecretServiceKeyProvider ahead(QStringLiteral("Tavero.TV silent"), QStringLiteral("settings-store-key"), 300ms);
  ahead.startLookup();
  QThread::msleep(450);
  QElapsedTimer late;
  late.start();
  try {
    ahead.lookup();
    ADD_FAILURE() << "a silent service answered a read sent ahead";
  } catch (const StoreException& e) {
    EXPECT_EQ(e.kind(), StoreException::Kind::keyUnavailable) << e.what();
  }
  EXPECT_LT(late.elapsed(), 250);
  ::close(listener);
}

TEST(SecretServiceKeyProvider, ASilentServiceTimesOut) {
  if (const char* childDir = std::getenv(kChildDirVariable);
      childDir != nullptr && qEnvironmentVariable(kChildRoleVariable) == QStringLiteral("silent")) {
    callASilentService(childDir);
    return;
  }
  test::TempDir dir;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kChildRoleVariable), QStringLiteral("silent"));
  env.insert(QString::fromLatin1(kChildDirVariable), QString::fromStdString(dir.path().string()));
  QProcess child;
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {currentTestFilter()});
  expectChildPassed(child);
  EXPECT_FALSE(fs::exists(dir / "settings.sealed"));
}

TEST(AppData, FoldersFollowTheXdgVariables) {
  test::TempDir dir;
  const QByteArray oldData = qgetenv("XDG_DATA_HOME");
  const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
  const QString oldOrganization = QCoreApplication::organizationName();
  const QString oldApplication = QCoreApplication::applicationName();
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "data").string()));
  qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((dir / "cache").string()));
  QCoreApplication::setOrganizationName(QStringLiteral("Tavero"));
  QCoreApplication::setApplicationName(QStringLiteral("Tavero.TV"));

  const AppData data = AppData::open();
  const fs::path support = dir / "data" / "Tavero" / "Tavero.TV";
  EXPECT_EQ(data.supportDir, support);
  EXPECT_EQ(data.dataDir, support);
  EXPECT_EQ(data.store, support / "settings.sealed");
  EXPECT_FALSE(fs::exists(dir / "data")) << "resolving creates nothing";
  const std::optional<fs::path> cache = applicationCacheDir();
  ASSERT_TRUE(cache.has_value());
  EXPECT_EQ(*cache, dir / "cache" / "Tavero" / "Tavero.TV");
  EXPECT_EQ(playlistSnapshotsDir(*cache), *cache / "playlists");
  EXPECT_EQ(guideSnapshotsDir(*cache), *cache / "epg");
  EXPECT_EQ(panelCategoriesDir(*cache), *cache / "categories");
  EXPECT_EQ(mediaInfoDir(*cache), *cache / "media");
  EXPECT_EQ(defaultDownloadsDir(data.dataDir), support / "downloads");
  EXPECT_EQ(conversionEngineDir(data.dataDir), support / "engine");

  QCoreApplication::setOrganizationName(oldOrganization);
  QCoreApplication::setApplicationName(oldApplication);
  qputenv("XDG_DATA_HOME", oldData);
  qputenv("XDG_CACHE_HOME", oldCache);
}

}  // namespace
}  // namespace tavero

// Start-up's wiring of the real main objects over a sealed settings store:
// the player settings the home's player uses outlive a restart, lite mode
// bounds the picture cache and empties it on the desktop's memory warnings,
// the application clock moves by whole hours, and a store that refuses
// writes does not stop start-up when a new device id cannot be kept.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QImage>
#include <QProcess>
#include <QQmlEngine>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_controller_object.h"
#include "app/app_startup.h"
#include "app/app_store.h"
#include "app/application_player_setup.h"
#include "app/memory_pressure.h"
#include "app/net_image_provider.h"
#include "device/performance_tier.h"
#include "player/player_controller_object.h"
#include "screens/home_screen_state.h"
#include "store/store_key.h"
#include "store/store_keys.h"
#include "support/qt_wait.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "util/log.h"

namespace tavero {
namespace {

namespace fs = std::filesystem;
using test::waitFor;

// The store key in memory, standing in for the desktop's secret service: the
// sealed file on disk is the real one.
class MemoryKeyProvider final : public StoreKeyProvider {
 public:
  std::optional<std::string> lookup() override { return text_; }
  void save(const std::string& text) override { text_ = text; }

 private:
  std::optional<std::string> text_;
};

// Warnings raised by the test instead of the desktop.
class FakePressureSource final : public MemoryPressureSource {
 public:
  explicit FakePressureSource(std::function<void()>* raise) : raise_(raise) {}
  void start(std::function<void()> onPressure) override { *raise_ = std::move(onPressure); }

 private:
  std::function<void()>* raise_;
};

// Log lines written while it lives.
class LogCapture {
 public:
  LogCapture() {
    previous_ = setLogSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { setLogSink(previous_); }
  bool has(std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  LogSink previous_;
};

class StartupWiringTest : public ::testing::Test {
 protected:
  void TearDown() override {
    limitApplicationImageCache({});
    setApplicationPlayerSetup({});
  }
  std::unique_ptr<AppStore> openStore() { return openAppStore(file_, keys_); }
  MainObjects build(KeyValueStore& store, std::optional<std::string> machineId = "0f3c5e7a9b1d2f4e6a8c0e2a4c6e8a0b") {
    MainObjectsPlatform platform;
    platform.readHardwareId = [machineId] { return machineId; };
    return buildMainObjects(store, wireStartup(store, false, dir_ / "cache"), platform);
  }

  test::TempDir dir_;
  fs::path file_ = dir_ / "Tavero.TV" / "settings.sealed";
  MemoryKeyProvider keys_;
};

TEST_F(StartupWiringTest, ThePlayerSettingsOfTheHomesPlayerOutliveARestart) {
  {
    auto store = openStore();
    ASSERT_TRUE(store->persistent());
    // Seeded before the first start: the subtitle choice and a learned host.
    store->store().setString(storekeys::playerSubtitleLanguage, "off");
    store->store().setString(storekeys::playerMpvHosts, "cdn.example");
    MainObjects objects = build(store->store());
    ASSERT_TRUE(objects.preferences);
    HomeScreenState home;
    PlayerControllerObject* player = home.playback()->player();
    // The home's player runs on start-up's settings, not on its own.
    EXPECT_EQ(&player->core().preferences(), objects.preferences.get());
    EXPECT_EQ(player->fit(), PlayerControllerObject::Fit::Original);
    EXPECT_TRUE(player->autoplayNext());
    player->setVideoFit(PlayerControllerObject::Fit::Zoom);
    player->setAutoplayNext(false);
    // What choosing a German audio track stores (the track menu needs a
    // stream; the GUI test does that part).
    objects.preferences->setAudioLanguage("de");
    objects.preferences->setMpvFirst("live.example", true);
    ASSERT_TRUE(store->store().flush());
  }
  // The second start reads the same file.
  auto store = openStore();
  ASSERT_TRUE(store->persistent());
  MainObjects objects = build(store->store());
  HomeScreenState home;
  PlayerControllerObject* player = home.playback()->player();
  EXPECT_EQ(&player->core().preferences(), objects.preferences.get());
  EXPECT_EQ(player->fit(), PlayerControllerObject::Fit::Zoom);
  EXPECT_FALSE(player->autoplayNext());
  PlayerPreferences& preferences = player->core().preferences();
  EXPECT_EQ(preferences.audioLanguage(), std::optional<std::string>("de"));
  EXPECT_EQ(preferences.subtitleLanguage(), std::optional<std::string>("off"));
  EXPECT_EQ(preferences.mpvFirstHosts(), (std::vector<std::string>{"cdn.example", "live.example"}));
}

TEST_F(StartupWiringTest, TheHomesPlayerTakesTheLiteFlagAndTheSetupEndsWithTheObjects) {
  for (const bool lite : {false, true}) {
    SCOPED_TRACE(lite ? "lite" : "normal");
    auto store = openStore();
    saveLiteModeSetting(store->store(), lite ? LiteModeSetting::on : LiteModeSetting::off);
    std::optional<MainObjects> objects(build(store->store()));
    EXPECT_EQ(applicationPlayerSetup().lite, lite);
    {
      HomeScreenState home;
      EXPECT_EQ(home.playback()->player()->core().lite(), lite);
    }  // The home goes before the objects it uses, as the views do in the application.
    objects.reset();
    EXPECT_EQ(applicationPlayerSetup().preferences, nullptr);
  }
  // Objects replaced by others (a test's or a restart's) end their setup
  // too; the new ones then publish their own.
  auto store = openStore();
  MainObjects objects = build(store->store());
  ASSERT_NE(objects.preferences, nullptr);
  EXPECT_EQ(applicationPlayerSetup().preferences, objects.preferences.get());
  objects = MainObjects();
  EXPECT_EQ(objects.preferences, nullptr);
  EXPECT_EQ(applicationPlayerSetup().preferences, nullptr);
  objects = build(store->store());
  EXPECT_EQ(applicationPlayerSetup().preferences, objects.preferences.get());
}

std::string png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(30, 120, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

TEST_F(StartupWiringTest, LiteModeBoundsThePictureCacheAndAMemoryWarningEmptiesIt) {
  test::ScriptedHttpServer server;
  test::Route picture;
  picture.headers = {{"Content-Type", "image/png"}};
  picture.body = png(16, 16);
  picture.prefix = true;
  server.route("/logo/", picture);
  server.start();

  struct Row {
    const char* setting;
    bool lite;
    ImageCacheLimits limits;
  };
  const Row rows[] = {{"off", false, ImageCacheLimits{}}, {"on", true, ImageCacheLimits{25'165'824, 120}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.setting);
    MemoryStore store;
    store.setString(storekeys::liteMode, row.setting);
    const StartupWiring wiring = wireStartup(store, false, std::nullopt);
    ASSERT_EQ(wiring.lite, row.lite);
    MemoryPressureGuard guard;
    std::function<void()> raise;
    int sourcesMade = 0;
    const auto makeSource = [&] {
      ++sourcesMade;
      return std::make_unique<FakePressureSource>(&raise);
    };
    applyLiteMode(wiring.lite, guard, makeSource);
    EXPECT_EQ(guard.installed(), row.lite);
    EXPECT_EQ(applicationImageCacheLimits(), row.limits);

    // The views' loader keeps the limits of the run.
    QQmlEngine engine;
    NetImageLoader* loader = NetImageProvider::installOn(&engine);
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->cacheBytesLimit(), row.limits.bytes);
    EXPECT_EQ(loader->cacheImagesLimit(), row.limits.images);
    int done = 0;
    for (int i = 0; i < 125; ++i) {
      loader->load(QUrl(QString::fromStdString(server.url("/logo/" + std::to_string(i) + ".png"))), 16,
                   [&](QImage image) {
                     EXPECT_FALSE(image.isNull());
                     ++done;
                   });
    }
    ASSERT_TRUE(waitFor([&] { return done == 125; }));
    EXPECT_EQ(loader->cachedImages(), row.lite ? 120 : 125);

    if (row.lite) {
      // The desktop's warning (here the fake source's) empties the cache.
      ASSERT_TRUE(raise);
      raise();
      EXPECT_EQ(loader->cachedImages(), 0);
      EXPECT_EQ(loader->cachedBytes(), 0);
      EXPECT_EQ(guard.pressureCount(), 1);
      // Installing again registers nothing more.
      EXPECT_FALSE(guard.install(makeSource));
      EXPECT_EQ(sourcesMade, 1);
    } else {
      // Without the guard nothing listens to the desktop at all.
      EXPECT_EQ(sourcesMade, 0);
      EXPECT_FALSE(raise);
    }
    limitApplicationImageCache({});
  }
}

TEST_F(StartupWiringTest, AStoreThatRefusesWritesAndNoMachineIdStillStart) {
  auto store = openStore();
  ASSERT_TRUE(store->persistent());
  ASSERT_TRUE(store->store().flush());
  // The settings folder turns into a file: no write can reach the disk any more.
  const fs::path folder = file_.parent_path();
  fs::rename(folder, dir_ / "away");
  std::ofstream(folder) << "not a folder";

  LogCapture log;
  std::optional<MainObjects> objects;
  ASSERT_NO_THROW(objects.emplace(build(store->store(), std::nullopt)));
  ASSERT_TRUE(objects->controller);
  // A random id for this run, kept in memory only and said to be unstable.
  const QString id = objects->controller->deviceId();
  EXPECT_EQ(id.size(), 19);
  EXPECT_FALSE(objects->controller->deviceIdIsStable());
  EXPECT_TRUE(log.has("No se pudo guardar el identificador del dispositivo"));
  EXPECT_TRUE(log.has("(estable: false)"));
  // The store's notice tells the user that settings are not being saved.
  EXPECT_TRUE(waitFor([&] { return store->notice() == AppStore::Notice::WriteFailed; }));
  EXPECT_FALSE(store->noticeText().isEmpty());
  // The rest of start-up was built.
  EXPECT_TRUE(objects->library && objects->preferences && objects->parental && objects->mediaInfo &&
              objects->forcedUpdate);
}

TEST_F(StartupWiringTest, TheApplicationClockMovesByWholeHours) {
  for (const int hours : {0, 3, -2}) {
    SCOPED_TRACE(hours);
    LogCapture log;
    MemoryStore store;
    MainObjectsPlatform platform;
    platform.readHardwareId = [] { return std::optional<std::string>("0f3c5e7a9b1d2f4e6a8c0e2a4c6e8a0b"); };
    platform.clockOffsetHours = hours;
    MainObjects objects = buildMainObjects(store, wireStartup(store, false, std::nullopt), platform);
    const qint64 skewSeconds = QDateTime::currentDateTimeUtc().secsTo(objects.controller->now());
    EXPECT_NEAR(static_cast<double>(skewSeconds), hours * 3600.0, 5.0);
    EXPECT_EQ(log.has("VALIDACIÓN: reloj de la app desplazado " + std::to_string(hours) + " h"), hours != 0);
  }
}

}  // namespace
}  // namespace tavero

namespace tavero {
namespace {

// The desktop's low-memory monitor service on a private bus that stands in
// for the system bus: GIO's memory monitor hears its warning and the guard
// empties the views' picture cache.
TEST_F(StartupWiringTest, TheDesktopsLowMemoryWarningReachesTheGuardThroughGio) {
  QProcess bus;
  bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                            QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
  if (!bus.waitForStarted(5000)) GTEST_SKIP() << "no dbus-daemon";
  ASSERT_TRUE(waitFor([&] { return bus.canReadLine(); }, 5000));
  const QString address = QString::fromUtf8(bus.readLine()).trimmed();
  struct Stop {
    QProcess& process;
    ~Stop() {
      process.kill();
      process.waitForFinished(2000);
    }
  } stop{bus};
  // GIO asks for the system bus when the monitor is made, not before. Its
  // connection is one per process (held here for the process's life, so it
  // stays that one): the bus going away at the end of the test must not end
  // this process.
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
  GDBusConnection* systemBus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  ASSERT_NE(systemBus, nullptr);
  g_dbus_connection_set_exit_on_close(systemBus, FALSE);
  QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("fake-low-memory-monitor"));
  ASSERT_TRUE(service.isConnected());
  ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.LowMemoryMonitor")));

  test::ScriptedHttpServer server;
  test::Route picture;
  picture.headers = {{"Content-Type", "image/png"}};
  picture.body = png(16, 16);
  server.route("/logo.png", picture);
  server.start();
  QQmlEngine engine;
  NetImageLoader* loader = NetImageProvider::installOn(&engine);
  bool loaded = false;
  loader->load(QUrl(QString::fromStdString(server.url("/logo.png"))), 16, [&](QImage) { loaded = true; });
  ASSERT_TRUE(waitFor([&] { return loaded; }));
  ASSERT_EQ(loader->cachedImages(), 1);

  MemoryPressureGuard guard;
  ASSERT_TRUE(guard.install([] { return makeDesktopMemoryMonitor(); }));
  // The monitor finds the service on its own time: warn until it listens.
  const bool heard = waitFor(
      [&] {
        QDBusMessage warning = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/LowMemoryMonitor"),
                                                          QStringLiteral("org.freedesktop.LowMemoryMonitor"),
                                                          QStringLiteral("LowMemoryWarning"));
        warning << QVariant::fromValue(static_cast<uchar>(50));
        service.send(warning);
        test::spin(100);
        return guard.pressureCount() > 0;
      },
      10'000);
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-low-memory-monitor"));
  qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  ASSERT_TRUE(heard);
  EXPECT_EQ(loader->cachedImages(), 0);
}

}  // namespace
}  // namespace tavero

#include "app/app_startup.h"

#include <QDir>
#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <utility>

#include "app/app_controller_object.h"
#include "app/app_data.h"
#include "app/app_mode.h"
#include "app/application_player_setup.h"
#include "app/conversion_component.h"
#include "app/desktop_motion.h"
#include "app/download_controller.h"
#include "app/forced_update.h"
#include "app/graphics_warm_up.h"
#include "app/home_index_build.h"
#include "app/account_controller.h"
#include "app/accounts_config.h"
#include "app/library_controller_object.h"
#include "device/device_fingerprint.h"
#include "app/media_info_controller_object.h"
#include "app/net_image_provider.h"
#include "app/parental_controller.h"
#include "app/secret_service_key_provider.h"
#include "app/startup_marks.h"
#include "app/update_controller.h"
#include "build_settings.h"
#include "device/device_identity_provider.h"
#include "device/performance_tier.h"
#include "l10n/l10n.h"
#include "shell/app_clock.h"
#include "shell/credential_caches.h"
#include "shell/playlist_services.h"
#include "sources/media_info_cache.h"
#include "sources/media_info_loader.h"
#include "store/store_exception.h"
#include "store/store_keys.h"
#include "theme/app_theme.h"
#include "util/atomic_file.h"
#include "util/log.h"

namespace tavero {

std::optional<std::filesystem::path> usableCacheDir(const std::optional<std::filesystem::path>& base,
                                                    std::string_view name) {
  if (!base || base->empty()) return std::nullopt;
  std::error_code error;
  const std::filesystem::path dir = *base / std::string(name);
  // Missing parents are made private too; the application's own cache
  // folder is narrowed when it exists wider.
  try {
    ensurePrivateDir(dir);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!std::filesystem::is_directory(dir, error)) return std::nullopt;
  std::filesystem::permissions(*base, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, error);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, error);
  // Writable for real (a read-only mount passes the checks above).
  const std::filesystem::path probe = dir / ".probe";
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (!out) return std::nullopt;
  }
  std::filesystem::remove(probe, error);
  return dir;
}

StartupWiring wireStartup(const KeyValueStore& store, bool television,
                          const std::optional<std::filesystem::path>& cacheBase) {
  StartupWiring wiring;
  wiring.television = television;
  wiring.lite = detectPerformanceTier(readLiteModeSetting(store), television) == PerformanceTier::lite;
  debugLog(std::string("Modo ligero: ") + (wiring.lite ? "true" : "false"));
  debugLog(std::string("startup: lite mode ") + (wiring.lite ? "on" : "off"));
  wiring.epgEnabled = !wiring.lite;
  wiring.homeViewChoiceEnabled = !television && !wiring.lite;
  wiring.playlistCache = usableCacheDir(cacheBase, "playlists");
  wiring.epgCache = usableCacheDir(cacheBase, "epg");
  wiring.categoriesCache = usableCacheDir(cacheBase, "categories");
  wiring.mediaCache = usableCacheDir(cacheBase, "media");
  return wiring;
}

void sealCredentialCaches(StartupWiring& wiring, const KeyValueStore& store, std::shared_ptr<const CacheSeal> seal) {
  wiring.cacheSeal = std::move(seal);
  pruneCredentialCaches(store, wiring.playlistCache, wiring.epgCache, wiring.cacheSeal.get());
}

void applyLiteMode(bool lite, MemoryPressureGuard& guard, const MemoryPressureGuard::SourceFactory& makeSource) {
  if (!lite) return;
  limitApplicationImageCache(kLiteImageCacheLimits);
  guard.install(makeSource);
}

std::string runningVersionCode() { return composeVersionCode(TAVERO_BUILD_VERSION, TAVERO_BUILD_NUMBER); }

std::shared_ptr<MotionPolicy> initializeMotion(KeyValueStore& store, bool lite, bool disableAnimations,
                                               std::string versionCode) {
  auto policy = MotionPolicy::initialize(
      [&](const std::optional<std::string>& stored) {
        MotionInputs inputs;
        inputs.disableAnimations = disableAnimations;
        inputs.lite = lite;
        inputs.stored = stored;
        inputs.versionCode = versionCode;
        return inputs;
      },
      store, versionCode);
  debugLog("Animación de la bienvenida: " + std::string(motionReasonName(policy->reason())));
  return policy;
}

namespace {

// How long after the views loaded the work for after start-up runs when no
// route marked its first frame before.
constexpr std::chrono::milliseconds kAfterStartupAtTheLatest{5000};

// The identity start-up hands to the application controller: the
// platform's, except that a new random id which the store refuses to keep
// does not end start-up. The id then lives for this run only (the store
// keeps it in memory), and the store's own notice tells the user that
// settings are not being saved.
class StartupIdentityProvider final : public DeviceIdentityProvider {
 public:
  StartupIdentityProvider(KeyValueStore& store, PlatformDeviceIdentityProvider::HardwareIdReader readHardwareId)
      : store_(store), platform_(store, std::move(readHardwareId)) {}

  DeviceIdentity resolve() override {
    try {
      return platform_.resolve();
    } catch (const StoreException& e) {
      debugLog(std::string("No se pudo guardar el identificador del dispositivo; vale solo en esta sesión: ") +
               e.what());
    }
    if (auto kept = DeviceId::tryParse(store_.getString(storekeys::deviceId).value_or(""))) {
      return DeviceIdentity{*kept, DeviceIdSource::generated};
    }
    return DeviceIdentity{DeviceId::generate(), DeviceIdSource::generated};
  }

 private:
  KeyValueStore& store_;
  PlatformDeviceIdentityProvider platform_;
};

}  // namespace

MainObjects::MainObjects() = default;
MainObjects::MainObjects(MainObjects&&) noexcept = default;
// The objects held before go first, as the destructor lets go of them: a
// member-wise move would drop them in declaration order and keep the
// player setup pointing at the old, deleted preferences.
static_assert(sizeof(MainObjects) == 11 * sizeof(void*), "a new member of MainObjects is moved and released here too");
MainObjects& MainObjects::operator=(MainObjects&& other) noexcept {
  if (this == &other) return *this;
  release();
  updates = std::move(other.updates);
  controller = std::move(other.controller);
  library = std::move(other.library);
  preferences = std::move(other.preferences);
  parental = std::move(other.parental);
  mediaInfo = std::move(other.mediaInfo);
  engine = std::move(other.engine);
  conversion = std::move(other.conversion);
  downloads = std::move(other.downloads);
  forcedUpdate = std::move(other.forcedUpdate);
  account = std::move(other.account);
  return *this;
}

MainObjects::~MainObjects() { release(); }

// Reverse order of building: nothing built later outlives what it may use.
void MainObjects::release() noexcept {
  account.reset();
  forcedUpdate.reset();
  downloads.reset();
  conversion.reset();
  engine.reset();
  mediaInfo.reset();
  parental.reset();
  if (preferences && applicationPlayerSetup().preferences == preferences.get()) setApplicationPlayerSetup({});
  preferences.reset();
  library.reset();
  controller.reset();
  updates.reset();
}

MainObjects buildMainObjects(KeyValueStore& store, const StartupWiring& wiring, const MainObjectsPlatform& platform) {
  MainObjects out;
  out.updates = std::make_unique<UpdateController>(runningAppVersion(), store,
                                                   UpdateController::defaultSettings(platform.updateSite));
  PlatformDeviceIdentityProvider::HardwareIdReader readHardwareId = platform.readHardwareId;
  if (!readHardwareId) readHardwareId = [] { return PlatformDeviceIdentityProvider::readPlatformHardwareId(); };
  auto identity = std::make_shared<StartupIdentityProvider>(store, std::move(readHardwareId));
  AppControllerCacheDirs cacheDirs;
  cacheDirs.playlists = wiring.playlistCache;
  cacheDirs.epg = wiring.epgCache;
  cacheDirs.categories = wiring.categoriesCache;
  cacheDirs.seal = wiring.cacheSeal;
  // The categories load reads each panel's series list; the details take it
  // from there instead of asking the panel again.
  auto seriesShelf = std::make_shared<PanelSeriesShelf>();
  AppControllerParts parts = defaultAppControllerParts(store, std::move(identity), cacheDirs, wiring.epgEnabled,
                                                       wiring.homeViewChoiceEnabled, seriesShelf);
  parts.clock = appClock(platform.clockOffsetHours);
  if (platform.savedListRead) {
    parts.snapshots = std::make_shared<HandingSnapshotStore>(parts.snapshots, platform.savedListRead);
  }
  out.controller = std::make_unique<AppControllerObject>(std::move(parts));
  out.controller->setUpdates(out.updates.get());
  out.controller->init();
  // Not awaited: the check runs beside the rest of start-up.
  out.updates->checkIfDue();
  debugLog("ID " + out.controller->deviceId().toStdString() +
           " (estable: " + (out.controller->deviceIdIsStable() ? "true" : "false") + ")");
  out.library = std::make_unique<LibraryControllerObject>(store);
  // One set of player settings over the store for every player the home
  // makes, so the user's fit, languages, autoplay choice and the hosts
  // learned for libmpv outlive the process.
  out.preferences = std::make_unique<PlayerPreferences>(&store);
  setApplicationPlayerSetup({out.preferences.get(), wiring.lite, out.controller->core().adGate()});
  out.parental = std::make_unique<ParentalController>(store);
  std::shared_ptr<const MediaInfoCache> mediaCache;
  if (wiring.mediaCache) {
    mediaCache = std::make_shared<FileMediaInfoCache>(*wiring.mediaCache);
  } else {
    mediaCache = std::make_shared<NoMediaInfoCache>();
  }
  out.mediaInfo = std::make_unique<MediaInfoControllerObject>(
      std::make_shared<HttpMediaInfoLoader>(HttpMediaInfoLoader::Options{}, std::move(seriesShelf)),
      std::move(mediaCache));
  if (platform.supportDir) {
    out.engine = std::make_unique<ConversionEngine>(ConversionComponent::settingsFor(*platform.supportDir));
    out.conversion = std::make_unique<ConversionComponent>(ConversionComponent::operationsOf(*out.engine));
    DownloadControllerParts downloads;
    downloads.store = &store;
    downloads.defaultFolder = QString::fromStdString((*platform.supportDir / "downloads").string());
    downloads.component = out.conversion.get();
    downloads.convert =
        downloadConverterOver([engine = out.engine.get()](const std::string& input, const std::string& output,
                                                          const ConvertProgress& onProgress, ConvertAbort* abort) {
          return EngineConverter(*engine).convert(input, output, onProgress, abort);
        });
    out.downloads = std::make_unique<DownloadController>(std::move(downloads));
  }
  out.forcedUpdate = std::make_unique<ForcedUpdateController>(
      runningAppVersion(), store, ForcedUpdateController::defaultChecks(platform.updateSite));
  if (auto accounts = accountsConfigForRun()) {
    const std::string device = out.controller->deviceId().toStdString();
    const std::string formFactor = wiring.television ? "tv" : "desktop";
    out.account = std::make_unique<AccountControllerObject>(*accounts, store, [device, formFactor] {
      const std::string word = detectAccountPlatform();
      return AccountDeviceFields{device, readDeviceFingerprint().get(), word, formFactor,
                                 defaultDeviceName(formFactor, word)};
    });
    out.account->core().load();
    AppControllerObject* controller = out.controller.get();
    LibraryControllerObject* library = out.library.get();
    AccountController& account = out.account->core();
    // A sign-out on this device leaves no list and no library data behind;
    // a session the server refused is only dropped (its lists stay).
    account.setOnSessionChanged([controller, library, &account] {
      if (account.signedIn()) return;
      // A list still loading would otherwise be added after the others went.
      controller->core().cancelEdits();
      std::vector<std::string> ids;
      for (const auto& source : controller->core().sources()) ids.push_back(source->id());
      for (const auto& id : ids) controller->core().removeSource(id);
      controller->core().forgetUnreadSources();
      library->clearAll();
    });
    account.probe();
  }
  return out;
}

MainWindowGuard::MainWindowGuard(const std::filesystem::path& supportDir)
    : lock_(QString::fromStdString((supportDir / "main-window.lock").string())) {
  // A lock left by a crashed process is taken over (QLockFile checks that its
  // owner is gone); a live owner is never considered stale.
  lock_.setStaleLockTime(0);
}

bool MainWindowGuard::acquire() { return lock_.tryLock(0); }

ShellContext::ShellContext(const StartupWiring& wiring, AppStore& store, MainObjects* objects, QObject* parent)
    : QObject(parent), wiring_(wiring), store_(store), objects_(objects) {
  connect(&store_, &AppStore::noticeTextChanged, this, &ShellContext::storeNoticeChanged);
  connect(&store_, &AppStore::noticeChanged, this, &ShellContext::storeNoticeRaised);
}

QObject* ShellContext::controller() const { return objects_ ? objects_->controller.get() : nullptr; }
QObject* ShellContext::library() const { return objects_ ? objects_->library.get() : nullptr; }
QObject* ShellContext::parental() const { return objects_ ? objects_->parental.get() : nullptr; }
QObject* ShellContext::mediaInfo() const { return objects_ ? objects_->mediaInfo.get() : nullptr; }
QObject* ShellContext::forcedUpdate() const { return objects_ ? objects_->forcedUpdate.get() : nullptr; }
QObject* ShellContext::account() const { return objects_ ? objects_->account.get() : nullptr; }
QObject* ShellContext::downloads() const { return objects_ ? objects_->downloads.get() : nullptr; }

QString ShellContext::versionLabel() const { return QString::fromStdString(loadVersionLabel().value_or("")); }

void ShellContext::routeShown(const QString& route) const {
  debugLog("ruta: " + route.toStdString());
  debugLog("shell: route " + route.toStdString());
  if (marks_ && route == QLatin1String("welcome")) marks_->markNextFrame(QStringLiteral("welcome_frame"));
}

void ShellContext::homeRowsShown() const {
  if (marks_) marks_->markNextFrame(QStringLiteral("home_frame"));
}

int runMainWindow(QGuiApplication& app, bool television, std::function<void()> afterStartup,
                  const std::function<void()>& beforeFirstWindow) {
  logStartupMark("main_window");
  const AppData data = AppData::open();
  try {
    ensurePrivateDir(data.supportDir);
  } catch (const std::exception&) {
    // The store reports an unusable folder.
  }
  MainWindowGuard guard(data.supportDir);
  if (!guard.acquire()) {
    std::fprintf(stderr,
                 "Tavero.TV is already open. Only one main window can run at a time, because two would overwrite "
                 "each other's saved settings.\n");
    return 2;
  }

  // The views' types (their compiled units, the imports and Qt's QML
  // plugins) load on the engine's loader thread while this thread opens the
  // store, asks the keyring for its key and builds the controllers; the
  // load below then finds them ready. Nothing here creates an object yet.
  // The root view loads its route's screen by address, so the welcome
  // screen's types come apart from the home's: a start without a source
  // waits only for the root's and the welcome screen's, and the home's load
  // after its first frame, for the first source added.
  const QUrl mainView(QStringLiteral("qrc:/Tavero/main/Main.qml"));
  const QUrl welcomeView(QStringLiteral("qrc:/Tavero/screens/WelcomeScreen.qml"));
  const QUrl homeView(QStringLiteral("qrc:/Tavero/screens/HomeScreen.qml"));
  auto engine = std::make_unique<QQmlApplicationEngine>();
  // The "Tavero" module lives at qrc:/Tavero.
  engine->addImportPath(QStringLiteral("qrc:/"));
  auto viewTypes = std::make_unique<QQmlComponent>(engine.get(), mainView, QQmlComponent::Asynchronous);
  QObject::connect(viewTypes.get(), &QQmlComponent::statusChanged, viewTypes.get(), [](QQmlComponent::Status status) {
    if (status == QQmlComponent::Ready) logStartupMark("view_types");
  });
  // Kept to the end of the run: the loaded types stay in the engine's cache
  // for the route that asks for them later.
  auto welcomeTypes = std::make_unique<QQmlComponent>(engine.get(), welcomeView, QQmlComponent::Asynchronous);
  std::unique_ptr<QQmlComponent> homeTypes;
  const auto loadHomeTypes = [&engine, &homeTypes, homeView] {
    if (!homeTypes) homeTypes = std::make_unique<QQmlComponent>(engine.get(), homeView, QQmlComponent::Asynchronous);
  };

  // The keyring's read goes out first; this thread's share of the first
  // window's set-up then runs from the event loop that waits for the answer.
  SecretServiceKeyProvider keys;
  keys.startLookup();
  QMetaObject::invokeMethod(
      &app, [] { prepareFirstWindowOnGuiThread(); }, Qt::QueuedConnection);
  std::unique_ptr<AppStore> store = openAppStore(data.store, keys);
  logStartupMark("store_open");
  L10n l10n(store->store());
  L10n::setInstance(&l10n);
  QObject::connect(&l10n, &L10n::languageChanged, store.get(), &AppStore::languageChanged);

  StartupWiring wiring = wireStartup(store->store(), television, applicationCacheDir());
  sealCredentialCaches(wiring, store->store(), store->cacheSeal());
  applyLiteMode(wiring.lite, MemoryPressureGuard::instance(), [] { return makeDesktopMemoryMonitor(); });
  initializeMotion(store->store(), wiring.lite, desktopDisablesAnimations(), runningVersionCode());
  MainObjectsPlatform platform;
  platform.clockOffsetHours = TAVERO_CLOCK_OFFSET_HOURS;
  platform.updateSite = updateSiteUrl(TAVERO_SITE_URL, std::getenv("TAVERO_TEST_SITE_URL"));
  platform.supportDir = data.supportDir;
  // The home's index of the list start-up reads is built while the views
  // are made, not after; later reads (another source chosen) leave it to the
  // home.
  platform.savedListRead = [labels = homeIndexLabels(),
                            first = std::make_shared<std::atomic_flag>()](const Playlist& playlist) {
    if (first->test_and_set()) return;
    try {
      EarlyHomeIndex::start(playlist, labels);
    } catch (const std::exception& e) {
      debugLog(std::string("home: no early index: ") + e.what());
    }
  };
  MainObjects objects = buildMainObjects(store->store(), wiring, platform);
  logStartupMark("controllers");
  const bool homeFirst = objects.controller->hasSources();
  if (homeFirst) loadHomeTypes();
  FirstFrameMarks frameMarks;
  ShellContext shell(wiring, *store, &objects);
  shell.setFrameMarks(&frameMarks);
  // The views read the modes from the first frame on.
  AppMode::configure(wiring.lite, wiring.television);
  AppTheme::configureTelevision(wiring.television);

  // The root view holds the controllers, the shell and the frame marks:
  // it goes before any of them does.
  // The screens' types go just before it (they belong to its cache).
  struct EngineGoesFirst {
    std::unique_ptr<QQmlApplicationEngine>& engine;
    std::unique_ptr<QQmlComponent>& welcomeTypes;
    std::unique_ptr<QQmlComponent>& homeTypes;
    ~EngineGoesFirst() {
      homeTypes.reset();
      welcomeTypes.reset();
      engine.reset();
    }
  } engineGoesFirst{engine, welcomeTypes, homeTypes};
  NetImageProvider::installOn(engine.get());
  QObject::connect(
      engine.get(), &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
      Qt::QueuedConnection);
  auto asObject = [](QObject* object) { return QVariant::fromValue(object); };
  engine->setInitialProperties({
      {QStringLiteral("shell"), asObject(&shell)},
      {QStringLiteral("controller"), asObject(objects.controller.get())},
      {QStringLiteral("library"), asObject(objects.library.get())},
      {QStringLiteral("parental"), asObject(objects.parental.get())},
      {QStringLiteral("mediaInfo"), asObject(objects.mediaInfo.get())},
      {QStringLiteral("forcedUpdate"), asObject(objects.forcedUpdate.get())},
      {QStringLiteral("downloads"), asObject(objects.downloads.get())},
  });
  // The load below must find the types complete: a load that finds them
  // still in progress would end without a window and finish later. The
  // route's screen is made with the root, so its types are waited for too.
  const auto waitForTypes = [](QQmlComponent& types) {
    if (!types.isLoading()) return;
    QEventLoop wait;
    QObject::connect(&types, &QQmlComponent::statusChanged, &wait, &QEventLoop::quit);
    if (types.isLoading()) wait.exec(QEventLoop::ExcludeUserInputEvents);
  };
  waitForTypes(*viewTypes);
  waitForTypes(homeFirst ? *homeTypes : *welcomeTypes);
  if (beforeFirstWindow) beforeFirstWindow();
  engine->load(mainView);
  viewTypes.reset();
  if (engine->rootObjects().isEmpty()) {
    std::fprintf(stderr, "[Tavero] No se pudo cargar la vista principal\n");
    return 1;
  }
  logStartupMark("components");
  frameMarks.setWindow(qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst()));
  // After the first frame: libmpv's load and, on the welcome screen, the
  // home's types.
  auto work = std::make_shared<std::function<void()>>([afterStartup = std::move(afterStartup), loadHomeTypes] {
    if (afterStartup) afterStartup();
    loadHomeTypes();
  });
  auto runOnce = [work] {
    if (auto then = std::exchange(*work, {})) then();
  };
  frameMarks.afterFirstMark(runOnce);
  // A start whose route never marks (a home whose list brings no rows)
  // gets it all the same, a little later.
  QTimer::singleShot(kAfterStartupAtTheLatest, &app, runOnce);
  const int code = QGuiApplication::exec();
  // Progress not yet written goes out before the store closes.
  objects.library->flushProgress();
  return code;
}

}  // namespace tavero

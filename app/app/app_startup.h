#pragma once

// Start of the main window: opens the settings store, decides the
// performance tier and the switches that follow from it, resolves the cache
// folders (each falling back to "no cache" on any failure), guards against a
// second main window, and shows the root view. main() calls runMainWindow()
// after it has dealt with pop-out requests, so nothing here runs in a
// pop-out process.

#include <QtQml/qqmlregistration.h>
#include <QGuiApplication>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_store.h"
#include "app/memory_pressure.h"
#include "app/net_image_provider.h"
#include "device/device_identity_provider.h"
#include "device/motion_policy.h"
#include "player/player_preferences.h"

namespace tavero {

class KeyValueStore;
class Playlist;
class AppControllerObject;
class LibraryControllerObject;
class ParentalController;
class MediaInfoControllerObject;
class ForcedUpdateController;
class UpdateController;
class AccountControllerObject;
class FirstFrameMarks;
class ConversionEngine;
class ConversionComponent;
class DownloadController;

/// A cache folder below the application cache folder, or nothing when it
/// cannot be used (no base folder, cannot be created, not writable). Each
/// cache of the application asks on its own; a cache without a folder is
/// the no-op cache (nothing read, nothing written).
std::optional<std::filesystem::path> usableCacheDir(const std::optional<std::filesystem::path>& base,
                                                    std::string_view name);

/// What start-up decides before the controllers are built.
struct StartupWiring {
  bool television = false;
  bool lite = false;
  bool epgEnabled = true;
  bool homeViewChoiceEnabled = true;
  std::optional<std::filesystem::path> playlistCache;
  std::optional<std::filesystem::path> epgCache;
  std::optional<std::filesystem::path> categoriesCache;
  std::optional<std::filesystem::path> mediaCache;
  /// The seal of the caches that hold credentials (playlist and guide
  /// snapshots); null when the settings live in memory, and those caches
  /// then keep nothing.
  std::shared_ptr<const CacheSeal> cacheSeal;
};

/// The headless part of start-up, in its fixed order: tier from the stored
/// lite-mode setting and the TV flag, then the cache folders below cacheBase.
StartupWiring wireStartup(const KeyValueStore& store, bool television,
                          const std::optional<std::filesystem::path>& cacheBase);

/// Takes the seal of the credential caches and, before any controller reads
/// or writes them, deletes their files that store does not account for
/// (pruneCredentialCaches).
void sealCredentialCaches(StartupWiring& wiring, const KeyValueStore& store, std::shared_ptr<const CacheSeal> seal);

/// The picture cache of lite mode: 24 MiB and 120 pictures.
inline constexpr ImageCacheLimits kLiteImageCacheLimits{25'165'824, 120};

/// Lite mode's start (before the views load): the application's picture
/// cache keeps kLiteImageCacheLimits, and guard is installed over a source
/// from makeSource (the desktop's memory monitor), so that a low-memory
/// warning empties that cache. Does nothing in normal mode.
void applyLiteMode(bool lite, MemoryPressureGuard& guard, const MemoryPressureGuard::SourceFactory& makeSource);

/// The version code of this build (version "+" build number).
[[nodiscard]] std::string runningVersionCode();

/// The motion policy of the process, decided from the stored
/// "welcome_motion_still", the desktop's "no animations" flag, lite mode
/// and versionCode; logs "Animación de la bienvenida: " and the reason.
std::shared_ptr<MotionPolicy> initializeMotion(KeyValueStore& store, bool lite, bool disableAnimations,
                                               std::string versionCode);

/// What buildMainObjects takes from the platform and the build.
struct MainObjectsPlatform {
  /// The machine identifier; empty: the platform's (/etc/machine-id).
  PlatformDeviceIdentityProvider::HardwareIdReader readHardwareId;
  /// The application clock's offset in whole hours (a build setting).
  int clockOffsetHours = 0;
  /// The site the update checks read (updateSiteUrl); "" turns them off.
  std::string updateSite;
  /// The application support folder: the FFmpeg component lives in its
  /// "engine" folder and downloads go to its "downloads" folder until the
  /// user chooses another. Without it there are no downloads.
  std::optional<std::filesystem::path> supportDir;
  /// Handed each saved list the application controller reads, on the worker
  /// that read it, before the controller has it; empty: nothing.
  std::function<void(const Playlist&)> savedListRead;
};

/// The controllers of the main window, built once each in start-up's order:
/// the update controller, the application controller (initialised: saved
/// sources read, the first load started; then the update check starts if
/// one is due), the personal library, the player settings, parental
/// control and the film and series details, the conversion component and
/// the downloads (with a support folder), the minimum-version gate's state
/// and the account controller. They use store and must go before it; the views must go
/// before them.
struct MainObjects {
  MainObjects();
  MainObjects(MainObjects&&) noexcept;
  MainObjects& operator=(MainObjects&&) noexcept;
  ~MainObjects();

  /// Built first; the application controller holds it for the views.
  std::unique_ptr<UpdateController> updates;
  std::unique_ptr<AppControllerObject> controller;
  std::unique_ptr<LibraryControllerObject> library;
  /// Over the store; also the application's player setup (with the lite
  /// flag) for every player the home makes, until these objects go.
  std::unique_ptr<PlayerPreferences> preferences;
  std::unique_ptr<ParentalController> parental;
  std::unique_ptr<MediaInfoControllerObject> mediaInfo;
  /// The FFmpeg component and the download queue that converts with it;
  /// null without a support folder.
  std::unique_ptr<ConversionEngine> engine;
  std::unique_ptr<ConversionComponent> conversion;
  std::unique_ptr<DownloadController> downloads;
  std::unique_ptr<ForcedUpdateController> forcedUpdate;
  /// Only when this run has an account server (accountsConfigForRun); its
  /// stored session is loaded and the server probed. Every sign-out on this
  /// device deletes every saved source and the personal library.
  std::unique_ptr<AccountControllerObject> account;

 private:
  /// Lets go of the objects in the reverse order of building, and of the
  /// player setup they published.
  void release() noexcept;
};

/// Builds the main objects with the real loaders and the caches of wiring
/// (a cache without a folder keeps nothing), the application clock with the
/// platform's offset, and publishes the player setup. Logs the device id
/// line. A new device id that the store cannot keep is used for this run
/// only: the store's notice tells the user that settings are not saved.
MainObjects buildMainObjects(KeyValueStore& store, const StartupWiring& wiring,
                             const MainObjectsPlatform& platform = {});

/// Keeps a second main window of the same user from starting: two would
/// overwrite each other's saved settings. Pop-out windows never take it.
class MainWindowGuard {
 public:
  explicit MainWindowGuard(const std::filesystem::path& supportDir);
  /// True when this process is now the only main window.
  bool acquire();

 private:
  QLockFile lock_;
};

/// What the root view reads from start-up (lite, TV flag, the store notice).
class ShellContext : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Start-up makes the shell context")
  Q_PROPERTY(bool lite READ lite CONSTANT)
  Q_PROPERTY(bool television READ television CONSTANT)
  Q_PROPERTY(bool epgEnabled READ epgEnabled CONSTANT)
  Q_PROPERTY(bool homeViewChoiceEnabled READ homeViewChoiceEnabled CONSTANT)
  Q_PROPERTY(QString versionLabel READ versionLabel CONSTANT)
  Q_PROPERTY(QString storeNotice READ storeNotice NOTIFY storeNoticeChanged)
  /// The main objects (null in a run without them); fixed before the views
  /// load.
  Q_PROPERTY(QObject* controller READ controller CONSTANT)
  Q_PROPERTY(QObject* library READ library CONSTANT)
  Q_PROPERTY(QObject* parental READ parental CONSTANT)
  Q_PROPERTY(QObject* mediaInfo READ mediaInfo CONSTANT)
  Q_PROPERTY(QObject* forcedUpdate READ forcedUpdate CONSTANT)
  /// The account controller, null without an account server.
  Q_PROPERTY(QObject* account READ account CONSTANT)
  Q_PROPERTY(QObject* downloads READ downloads CONSTANT)

 public:
  /// objects may be null; when given it must outlive this object.
  ShellContext(const StartupWiring& wiring, AppStore& store, MainObjects* objects = nullptr, QObject* parent = nullptr);
  bool lite() const { return wiring_.lite; }
  bool television() const { return wiring_.television; }
  bool epgEnabled() const { return wiring_.epgEnabled; }
  bool homeViewChoiceEnabled() const { return wiring_.homeViewChoiceEnabled; }
  QString versionLabel() const;
  QString storeNotice() const { return store_.noticeText(); }
  QObject* controller() const;
  QObject* library() const;
  QObject* parental() const;
  QObject* mediaInfo() const;
  QObject* forcedUpdate() const;
  QObject* account() const;
  QObject* downloads() const;
  /// Diagnostic line naming the route the router shows ("welcome", "home");
  /// the welcome route's first frame is marked (setFrameMarks).
  Q_INVOKABLE void routeShown(const QString& route) const;
  /// The home shows the rows of its playlist: its next frame is marked.
  Q_INVOKABLE void homeRowsShown() const;
  /// Where the first frames of the routes are marked; null marks nothing.
  /// marks must outlive this object.
  void setFrameMarks(FirstFrameMarks* marks) { marks_ = marks; }

 Q_SIGNALS:
  /// storeNotice changed: another notice, or the same one in a new language.
  void storeNoticeChanged();
  /// Another notice came up (the root view shows it again); not sent for a
  /// new language alone, so a dismissed notice stays dismissed.
  void storeNoticeRaised();

 private:
  StartupWiring wiring_;
  AppStore& store_;
  MainObjects* objects_ = nullptr;
  FirstFrameMarks* marks_ = nullptr;
};

/// Runs the main window to its end; the process exit code. `television`
/// is the device's TV flag (main: detectTelevision()); it is fixed before
/// the first view loads. `afterStartup`, when given, runs once on the GUI
/// thread right after the first route's first frame is on screen (the
/// welcome, or the home with its rows), or a few seconds after the views
/// loaded when none comes: the place for work needed soon, but not for the
/// first picture. `beforeFirstWindow`, when given, runs on the GUI thread
/// just before the root view makes the window (main: waits for the graphics
/// warm-up, which may be asking Qt about the driver meanwhile).
int runMainWindow(QGuiApplication& app, bool television, std::function<void()> afterStartup = {},
                  const std::function<void()>& beforeFirstWindow = {});

}  // namespace tavero

#pragma once
// Keeps the application up to date: checks the site's update manifest in the
// background at start-up when the last successful check is a day old, and on
// the user's demand; remembers a newer version across restarts
// ("update_latest", "update_checked_at"); and, when the running image can be
// replaced, downloads the signed installer into a private folder, checks its
// signature, size and SHA-256, hands it to the image installer and ends the
// process so that the relaunched new image takes over. Blocking work runs on
// the thread pool; state changes and notifications happen on the GUI thread.
// Failures never reach the caller: they set the status and write log lines.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "update/app_version.h"
#include "update/update_manifest.h"
#include "util/cancel_token.h"

namespace tavero {

class KeyValueStore;

/// The site's base URL for updates ("" turns every update check off): the
/// test override TAVERO_TEST_SITE_URL when it is http://127.0.0.1…, else
/// `buildSite`; kept only when it is a service URL (https, or http to
/// 127.0.0.1), with a trailing "/".
std::string updateSiteUrl(std::string_view buildSite, const char* testOverride);

/// The running build's version code from the build settings: the version,
/// "+" and the build number (the version alone without a build number);
/// nothing when the build carries no version.
std::optional<std::string> loadVersionCode();

/// The running build's version as shown to the user: "v1.4.2", or
/// "v1.4.2 (37)" with a build number; nothing without a version.
std::optional<std::string> loadVersionLabel();

/// What the version card and the home's notice offer, decided from the
/// controller's state (the views only lay the answer out).
struct UpdateOffers {
  bool check = false;           ///< "update-check"
  bool install = false;         ///< "update-install" (filled)
  bool download = false;        ///< "update-download"
  bool downloadFilled = false;  ///< the download button is the main one
};

class UpdateController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Built by start-up")
  Q_PROPERTY(Status status READ status NOTIFY changed)
  /// The status's name ("idle", "checking", "upToDate", "available",
  /// "downloading", "installing", "installFailed", "failed"), for the views.
  Q_PROPERTY(QString statusName READ statusName NOTIFY changed)
  /// Text form of the newer version ("" when none is known).
  Q_PROPERTY(QString latest READ latestText NOTIFY changed)
  Q_PROPERTY(bool hasRelease READ hasRelease NOTIFY changed)
  Q_PROPERTY(bool hasChecked READ hasChecked NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
  /// Whole percent of the download (progress × 100 rounded down).
  Q_PROPERTY(int percent READ percent NOTIFY progressChanged)
  Q_PROPERTY(bool canInstall READ canInstall CONSTANT)
  Q_PROPERTY(QString currentVersion READ currentVersionText CONSTANT)
  /// The version card's buttons for the current state.
  Q_PROPERTY(bool offersCheck READ offersCheck NOTIFY changed)
  Q_PROPERTY(bool offersInstall READ offersInstall NOTIFY changed)
  Q_PROPERTY(bool offersDownload READ offersDownload NOTIFY changed)
  Q_PROPERTY(bool downloadFilled READ downloadFilled NOTIFY changed)
  /// Whether installing in place is possible now (also the root's update
  /// action and the home notice's choice): can install, a newer version is
  /// known, and its release is known or no manifest was read yet.
  Q_PROPERTY(bool installPossible READ installPossible NOTIFY changed)

 public:
  enum class Status { idle, checking, upToDate, available, downloading, installing, installFailed, failed };
  Q_ENUM(Status)

  struct Settings {
    /// The manifest's URL; empty: no check is ever made.
    std::string manifestUrl;
    /// The site's "download/" folder; installers are below it.
    std::string downloadBase;
    PublicKeyTable keys;
    ReleaseTags tags;
    /// Whether the running image can be replaced (decided once).
    bool canInstall = false;
    /// Replaces the image with the downloaded file whose SHA-256 is given and
    /// starts the relaunch; throws on failure. Runs on a worker thread.
    std::function<void(const std::filesystem::path& file, const std::string& sha256)> installer;
    /// Ends the process with exit code 0 (by default through the event loop,
    /// so that start-up's end flushes the stores and stops the players).
    std::function<void()> exit;
    /// The system clock (not the application clock).
    std::function<std::chrono::system_clock::time_point()> clock;
    /// The private download folders are made here.
    std::filesystem::path workRoot;
    std::chrono::milliseconds requestTimeout{10'000};
    std::chrono::milliseconds idleTimeout{600'000};
  };

  /// This build's settings over `site` (an updateSiteUrl; "" turns checks
  /// off): the build's key table, the real installer, QCoreApplication::exit(0),
  /// the system clock and the system's temporary folder.
  static Settings defaultSettings(const std::string& site);

  UpdateController(std::optional<AppVersion> current, KeyValueStore& store, Settings settings,
                   QObject* parent = nullptr);

  Status status() const { return status_; }
  QString statusName() const;
  const std::optional<AppVersion>& latest() const { return latest_; }
  const std::optional<UpdateRelease>& release() const { return release_; }
  QString latestText() const;
  bool hasRelease() const { return release_.has_value(); }
  bool hasChecked() const { return hasChecked_; }
  double progress() const { return progress_; }
  int percent() const;
  bool canInstall() const { return settings_.canInstall; }
  QString currentVersionText() const;
  UpdateOffers offers() const;
  bool offersCheck() const { return offers().check; }
  bool offersInstall() const { return offers().install; }
  bool offersDownload() const { return offers().download; }
  bool downloadFilled() const { return offers().downloadFilled; }
  bool installPossible() const;

  /// The background check of start-up: runs unless the last successful check
  /// is less than 24 hours old (a time in the future does not count).
  Q_INVOKABLE void checkIfDue();
  /// The user's check.
  Q_INVOKABLE void checkNow();
  /// Downloads and installs the newer release (checking first when no
  /// release is known); nothing unless the image can be replaced.
  Q_INVOKABLE void install();

  /// progress × 100 rounded down.
  static int wholePercent(double progress);

 Q_SIGNALS:
  /// After every change of status (and of what comes with it).
  void changed();
  /// During a download, whenever the whole percentage changes.
  void progressChanged();
  /// A check ended (whatever its outcome); for waiting in tests and flows.
  void checkFinished();
  /// An install ended in installFailed (the caller may offer the download
  /// page instead).
  void installAbandoned();

 private:
  void runCheck(bool manual, std::function<void()> then);
  void continueInstall();
  void installDownloaded(std::filesystem::path dir, std::filesystem::path file);
  void failInstall(const std::string& reason);
  void setStatus(Status status);
  std::string userAgent() const;

  std::optional<AppVersion> current_;
  KeyValueStore& store_;
  Settings settings_;
  Status status_ = Status::idle;
  std::optional<AppVersion> latest_;
  std::optional<UpdateRelease> release_;
  bool hasChecked_ = false;
  double progress_ = 0.0;
  // Fires as the controller goes: a check or download still waiting on the
  // site then ends at once instead of keeping the process alive.
  LifetimeCancel stop_;
};

/// The version the home's notice should announce: the newer version while
/// the status is available, unless `announced` says it was announced
/// before; "" otherwise (also without a controller).
QString updateToAnnounce(const UpdateController* updates, const std::function<bool(const QString&)>& announced);

}  // namespace tavero

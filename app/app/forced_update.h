#pragma once

// The minimum-version gate's state: the lowest version the service still
// allows ("forced_update_floor", kept across restarts so that a build known
// to be too old is blocked from its first frame, even offline) and whether
// the running build is below it. check() reads the floor from the site's
// update manifest (at most every 30 minutes unless forced); the floor counts
// only when the same manifest's signed release satisfies it, so an unsigned
// floor no signed build meets never locks anybody out.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "update/app_version.h"
#include "update/release_signature.h"
#include "util/cancel_token.h"

namespace tavero {

class KeyValueStore;

class ForcedUpdateController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Built by start-up")
  Q_PROPERTY(bool mustUpdate READ mustUpdate NOTIFY mustUpdateChanged)
  /// Text forms of the running version and of the floor ("" when unknown).
  Q_PROPERTY(QString installedVersion READ installedVersion CONSTANT)
  Q_PROPERTY(QString minimumVersion READ minimumVersion NOTIFY minimumVersionChanged)

 public:
  /// Where and how check() reads the floor.
  struct Checks {
    /// The manifest's URL; empty: check() does nothing.
    std::string manifestUrl;
    PublicKeyTable keys;
    ReleaseTags tags;
    /// The system clock (not the application clock).
    std::function<std::chrono::system_clock::time_point()> clock;
    std::chrono::milliseconds timeout{8'000};
  };
  /// This build's over `site` (an updateSiteUrl; "" turns checks off): its
  /// manifest and the build's key table.
  static Checks defaultChecks(const std::string& site);

  /// running: the running build's version, or nothing when it cannot be
  /// read (then nothing is ever blocked). store must outlive this object.
  /// Without checks, check() does nothing.
  ForcedUpdateController(std::optional<AppVersion> running, KeyValueStore& store, QObject* parent = nullptr);
  ForcedUpdateController(std::optional<AppVersion> running, KeyValueStore& store, Checks checks,
                         QObject* parent = nullptr);

  /// Reads the manifest and sets the floor from it. Unless forced, nothing
  /// happens within 30 minutes of the last check; the time is taken before
  /// the request, so a failed check counts too. A status other than 200 or
  /// an unknown manifest changes nothing silently; other failures are logged.
  Q_INVOKABLE void check(bool force = false);

  bool mustUpdate() const { return mustUpdate_; }
  QString installedVersion() const;
  QString minimumVersion() const;
  const std::optional<AppVersion>& floor() const { return floor_; }

  /// A floor read from the service: stored (or removed when the service
  /// names none); listeners hear of it only when mustUpdate changes.
  void setFloor(std::optional<AppVersion> floor);

 Q_SIGNALS:
  void mustUpdateChanged();
  /// The floor's text changed (the screen shows the newest one).
  void minimumVersionChanged();
  /// A check that made a request ended (whatever its outcome).
  void checkFinished();

 private:
  Checks checks_;
  std::optional<std::chrono::system_clock::time_point> lastCheck_;
  std::optional<AppVersion> running_;
  KeyValueStore& store_;
  std::optional<AppVersion> floor_;
  bool mustUpdate_ = false;
  // Fires as the controller goes, ending a check still waiting on the site.
  LifetimeCancel stop_;
};

/// The running build's version from the build settings (nothing when the
/// build carries no readable version).
std::optional<AppVersion> runningAppVersion();

}  // namespace tavero

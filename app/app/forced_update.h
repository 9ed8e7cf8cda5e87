#pragma once

// The minimum-version gate's state: the lowest version the service still
// allows ("forced_update_floor", kept across restarts so that a build known
// to be too old is blocked from its first frame, even offline) and whether
// the running build is below it. Reading the floor from the update service
// belongs to the update subsystem, which hands it in through setFloor();
// until one is known nothing is blocked.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <optional>

#include "update/app_version.h"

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
  /// running: the running build's version, or nothing when it cannot be
  /// read (then nothing is ever blocked). store must outlive this object.
  ForcedUpdateController(std::optional<AppVersion> running, KeyValueStore& store, QObject* parent = nullptr);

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

 private:
  std::optional<AppVersion> running_;
  KeyValueStore& store_;
  std::optional<AppVersion> floor_;
  bool mustUpdate_ = false;
};

/// The running build's version from the build settings (nothing when the
/// build carries no readable version).
std::optional<AppVersion> runningAppVersion();

}  // namespace tavero

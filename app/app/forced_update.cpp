#include "app/forced_update.h"

#include "build_settings.h"
#include "store/key_value_store.h"
#include "store/store_keys.h"

namespace tavero {

ForcedUpdateController::ForcedUpdateController(std::optional<AppVersion> running, KeyValueStore& store, QObject* parent)
    : QObject(parent), running_(running), store_(store) {
  const auto stored = store_.getString(storekeys::forcedUpdateFloor);
  floor_ = stored ? AppVersion::tryParse(*stored) : std::nullopt;
  mustUpdate_ = versionIsBelowMinimum(running_, floor_);
}

QString ForcedUpdateController::installedVersion() const {
  return running_ ? QString::fromStdString(running_->toString()) : QString();
}

QString ForcedUpdateController::minimumVersion() const {
  return floor_ ? QString::fromStdString(floor_->toString()) : QString();
}

void ForcedUpdateController::setFloor(std::optional<AppVersion> floor) {
  if (floor) {
    store_.setString(storekeys::forcedUpdateFloor, floor->toString());
  } else {
    store_.remove(storekeys::forcedUpdateFloor);
  }
  const bool floorChanged = floor_ != floor;
  floor_ = floor;
  if (floorChanged) Q_EMIT minimumVersionChanged();
  const bool must = versionIsBelowMinimum(running_, floor_);
  if (must == mustUpdate_) return;
  mustUpdate_ = must;
  Q_EMIT mustUpdateChanged();
}

std::optional<AppVersion> runningAppVersion() { return AppVersion::tryParse(TAVERO_BUILD_VERSION); }

}  // namespace tavero

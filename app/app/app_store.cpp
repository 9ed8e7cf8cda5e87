#include "app/app_store.h"

#include <QMetaObject>

#include <utility>

#include "app/secret_service_key_provider.h"

namespace tavero {

AppStore::Notice toAppStoreNotice(StoreNotice notice) {
  switch (notice) {
    case StoreNotice::none: return AppStore::Notice::None;
    case StoreNotice::noSecretService: return AppStore::Notice::NoSecretService;
    case StoreNotice::secretServiceRefused: return AppStore::Notice::SecretServiceRefused;
    case StoreNotice::storageUnusable: return AppStore::Notice::StorageUnusable;
    case StoreNotice::fileMovedAside: return AppStore::Notice::FileMovedAside;
    case StoreNotice::writeFailed: return AppStore::Notice::WriteFailed;
  }
  return AppStore::Notice::None;
}

AppStore::AppStore(OpenedStore opened, QObject* parent) : QObject(parent), opened_(std::move(opened)) {
  if (opened_.persistent != nullptr) {
    // Called on the store's writer thread; the state changes on ours.
    opened_.persistent->setWriteStateListener([this](bool failing, const std::string&) {
      QMetaObject::invokeMethod(this, [this, failing] { setWriteFailing(failing); }, Qt::QueuedConnection);
    });
  }
}

AppStore::~AppStore() {
  // Waits for a listener call in progress; queued calls die with this object.
  if (opened_.persistent != nullptr) opened_.persistent->setWriteStateListener({});
}

AppStore::Notice AppStore::notice() const {
  if (opened_.persistent == nullptr) return toAppStoreNotice(opened_.notice);
  if (writeFailing_) return Notice::WriteFailed;
  return toAppStoreNotice(opened_.notice);
}

QString AppStore::noticeText() const {
  switch (notice()) {
    case Notice::None:
      return {};
    case Notice::NoSecretService:
      return tr("No keyring service is available, so your settings and sources will not be kept after "
                "closing the player.");
    case Notice::SecretServiceRefused:
      return tr("The keyring refused access, so your settings and sources will not be kept after closing "
                "the player.");
    case Notice::StorageUnusable:
      return tr("The settings folder cannot be used, so your settings and sources will not be kept after "
                "closing the player.");
    case Notice::WriteFailed:
      return tr("Your latest settings could not be saved.");
    case Notice::FileMovedAside:
      return tr("Your earlier settings could not be read. They were set aside and the player started with "
                "empty settings.");
  }
  return {};
}

QString AppStore::movedAsidePath() const { return QString::fromStdString(opened_.movedAsideTo.string()); }

void AppStore::setWriteFailing(bool failing) {
  if (writeFailing_ == failing) return;
  const Notice before = notice();
  writeFailing_ = failing;
  if (notice() != before) Q_EMIT noticeChanged();
}

std::unique_ptr<AppStore> openAppStore(const std::filesystem::path& storeFile, StoreKeyProvider& keys) {
  return std::make_unique<AppStore>(openProtectedStore(storeFile, keys));
}

std::unique_ptr<AppStore> openAppStore(const std::filesystem::path& storeFile) {
  SecretServiceKeyProvider keys;
  return openAppStore(storeFile, keys);
}

}  // namespace tavero

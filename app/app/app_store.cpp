/*
 * Keeps the opened settings store and turns its condition into one notice and a text for it. The
 * notice starts from what opening reported; with a persistent store, later write results arrive
 * from the writer thread, are queued to this object's thread and end in setWriteFailing, which
 * signals only when the visible notice changes. Without a persistent store no listener is set, so
 * the notice from opening stands as long as the object lives.
 */
#include "app/app_store.h"

#include <QMetaObject>

#include <string_view>
#include <utility>

#include "app/secret_service_key_provider.h"
#include "glue/qt_text.h"
#include "l10n/localization_lookup.h"

namespace tavero {

AppStore::Notice toAppStoreNotice(StoreNotice notice) {
  switch (notice) {
    case StoreNotice::none:
      return AppStore::Notice::None;
    case StoreNotice::noSecretService:
      return AppStore::Notice::NoSecretService;
    case StoreNotice::secretServiceRefused:
      return AppStore::Notice::SecretServiceRefused;
    case StoreNotice::storageUnusable:
      return AppStore::Notice::StorageUnusable;
    case StoreNotice::fileMovedAside:
      return AppStore::Notice::FileMovedAside;
    case StoreNotice::writeFailed:
      return AppStore::Notice::WriteFailed;
  }
  // A value that no case names counts as no notice.
  return AppStore::Notice::None;
}

AppStore::AppStore(OpenedStore opened, QObject* parent) : QObject(parent), opened_(std::move(opened)) {
  if (opened_.persistent != nullptr) {
    // Called on the store's writer thread; the state changes on ours.
    opened_.persistent->setWriteStateListener([this](bool failing, const std::string&) {
      QMetaObject::invokeMethod(
          this, [this, failing] { setWriteFailing(failing); }, Qt::QueuedConnection);
    });
  }
}

AppStore::~AppStore() {
  // Waits for a listener call in progress; queued calls die with this object.
  if (opened_.persistent != nullptr) opened_.persistent->setWriteStateListener({});
}

AppStore::Notice AppStore::notice() const {
  if (opened_.persistent == nullptr) return toAppStoreNotice(opened_.notice);
  // Failing writes outrank the notice from opening: a moved-aside file is hidden while they fail
  // and shown again once they succeed.
  if (writeFailing_) return Notice::WriteFailed;
  return toAppStoreNotice(opened_.notice);
}

QString AppStore::noticeText() const {
  // Looked up on every read, so the text follows the interface language.
  const AppLocalizations l10n = currentL10n();
  std::string_view text;
  switch (notice()) {
    case Notice::None:
      return {};
    case Notice::NoSecretService:
      text = l10n.settingsStoreNoKeyring();
      break;
    case Notice::SecretServiceRefused:
      text = l10n.settingsStoreKeyringRefused();
      break;
    case Notice::StorageUnusable:
      text = l10n.settingsStoreFolderUnusable();
      break;
    case Notice::WriteFailed:
      text = l10n.settingsStoreNotSaved();
      break;
    case Notice::FileMovedAside:
      text = l10n.settingsStoreSetAside();
      break;
  }
  return toQString(text);
}

void AppStore::languageChanged() {
  if (notice() != Notice::None) Q_EMIT noticeTextChanged();
}

QString AppStore::movedAsidePath() const { return QString::fromStdString(opened_.movedAsideTo.string()); }

void AppStore::setWriteFailing(bool failing) {
  if (writeFailing_ == failing) return;
  // Must be read before the flag changes, because notice() depends on it. With FileMovedAside from
  // opening, a first failure turns the answer into WriteFailed and both signals go out; if opening
  // already reported writeFailed, the answer stays the same and nothing is sent.
  const Notice before = notice();
  writeFailing_ = failing;
  if (notice() == before) return;
  Q_EMIT noticeChanged();
  Q_EMIT noticeTextChanged();
}

std::unique_ptr<AppStore> openAppStore(const std::filesystem::path& storeFile, StoreKeyProvider& keys) {
  return std::make_unique<AppStore>(openProtectedStore(storeFile, keys));
}

std::unique_ptr<AppStore> openAppStore(const std::filesystem::path& storeFile) {
  // Lives only while the store is being opened and is gone before the caller gets the result.
  SecretServiceKeyProvider keys;
  return openAppStore(storeFile, keys);
}

}  // namespace tavero

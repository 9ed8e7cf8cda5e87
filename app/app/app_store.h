#pragma once
// The settings store of the running player and what the user must be told
// about it. Start-up opens it once (openAppStore) and hands store() to every
// controller; the shell shows `notice` when it is not None.

#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>

#include "store/key_value_store.h"
#include "store/protected_store_opener.h"
#include "store/store_key.h"

namespace tavero {

class AppStore final : public QObject {
  Q_OBJECT
  Q_PROPERTY(Notice notice READ notice NOTIFY noticeChanged)
  Q_PROPERTY(QString noticeText READ noticeText NOTIFY noticeTextChanged)
  Q_PROPERTY(bool persistent READ persistent CONSTANT)
  Q_PROPERTY(QString movedAsidePath READ movedAsidePath CONSTANT)

 public:
  /// What the user should know, most important first: the first three mean
  /// settings live in memory only and are lost at exit.
  enum class Notice {
    None,
    NoSecretService,
    SecretServiceRefused,
    StorageUnusable,
    WriteFailed,
    FileMovedAside,
  };
  Q_ENUM(Notice)

  explicit AppStore(OpenedStore opened, QObject* parent = nullptr);
  ~AppStore() override;

  /// The one store of the process; lives as long as this object.
  KeyValueStore& store() { return *opened_.store; }

  Notice notice() const;
  /// The text for notice in the current interface language (empty for
  /// None). It changes with the notice and with the language (languageChanged).
  QString noticeText() const;
  /// True when values are kept after closing.
  bool persistent() const { return opened_.persistent != nullptr; }
  /// The seal of cache files that hold credentials; null when the settings
  /// live in memory only (then no such file may be written).
  std::shared_ptr<const CacheSeal> cacheSeal() const { return opened_.cacheSeal; }
  /// Where unreadable earlier settings were moved (empty when none were).
  QString movedAsidePath() const;

 public Q_SLOTS:
  /// To be called after the interface language changed (L10n::languageChanged):
  /// announces the new noticeText while there is a notice.
  void languageChanged();

 Q_SIGNALS:
  /// The kind of notice changed (the shell shows the notice again).
  void noticeChanged();
  /// noticeText changed: a new kind or a new language.
  void noticeTextChanged();

 private:
  void setWriteFailing(bool failing);

  OpenedStore opened_;
  bool writeFailing_ = false;
};

/// Maps the core notice to the property's enum.
AppStore::Notice toAppStoreNotice(StoreNotice notice);

/// Opens the settings store in storeFile (AppData::store) with the key kept by
/// keys. Blocks until the key is found or given up on; never fails: without a
/// secret service the store lives in memory and the notice says so.
std::unique_ptr<AppStore> openAppStore(const std::filesystem::path& storeFile, StoreKeyProvider& keys);

/// The same with the desktop's secret service (SecretServiceKeyProvider).
std::unique_ptr<AppStore> openAppStore(const std::filesystem::path& storeFile);

}  // namespace tavero

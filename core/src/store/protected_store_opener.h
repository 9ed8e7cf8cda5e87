#pragma once
// Opening the settings store at start-up: fetch the store key from the secret
// service, open the sealed file with it, and decide what the user must be
// told. The player always gets a working store:
//   - key and file fine (or no file yet): the persistent store;
//   - no key yet: a new key is saved in the secret service first; a file
//     left from before can never be opened again and is moved aside;
//   - file damaged, of an unknown format version, or sealed with another key:
//     it is moved aside (renamed with a time-stamp suffix, never overwritten)
//     and the store starts empty;
//   - secret service unreachable or refusing, or the folder or file unusable:
//     an in-memory store, whose values are lost at exit. The file is left
//     untouched. There is no plaintext fallback.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "store/cache_seal.h"
#include "store/key_value_store.h"
#include "store/protected_file_store.h"
#include "store/store_key.h"

namespace tavero {

/// What the user should be told about the settings store.
enum class StoreNotice {
  none,
  /// No secret service could be reached: settings are not kept after closing.
  noSecretService,
  /// The secret service refused access: settings are not kept after closing.
  secretServiceRefused,
  /// The settings folder or file cannot be used: settings are not kept.
  storageUnusable,
  /// The earlier settings could not be read; they were set aside and the
  /// player started with empty settings, which are kept from now on.
  fileMovedAside,
  /// Saving the settings failed (the store keeps trying on the next change).
  writeFailed,
};

/// The notice's name ("none", "noSecretService", ...), for logs and tests.
std::string_view storeNoticeName(StoreNotice notice);

struct OpenedStore {
  /// The store the whole player uses; never null.
  std::unique_ptr<KeyValueStore> store;
  /// The same object when it is the persistent store; null for the in-memory
  /// fallback.
  ProtectedFileStore* persistent = nullptr;
  /// The seal of the cache files that hold credentials, from the same store
  /// key; null with the in-memory store, which then leaves no such file.
  std::shared_ptr<const CacheSeal> cacheSeal;
  StoreNotice notice = StoreNotice::none;
  /// Where the unreadable file went (fileMovedAside only).
  std::filesystem::path movedAsideTo;
  /// Why, for the log (never a value or the key).
  std::string detail;
};

/// Opens the store on file (its folder is created 0700 when missing) with the
/// key kept by keys. Never throws for a failure of the service, the folder or
/// the file: those give the in-memory store and a notice.
OpenedStore openProtectedStore(const std::filesystem::path& file, StoreKeyProvider& keys,
                               ProtectedFileStore::Options options = {});

/// Renames file to file + ".unreadable-" + the UTC time (YYYYMMDDTHHMMSSZ of
/// the application clock), adding "-2", "-3", ... when that name exists; an
/// existing file is never replaced. Returns the new path; throws
/// StoreException (fileAccess) when the file cannot be moved.
std::filesystem::path moveAside(const std::filesystem::path& file);

}  // namespace tavero

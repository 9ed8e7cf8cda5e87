/*
 * Turns a path, a key provider and options into a usable settings store, in a fixed order: folder,
 * then key, then file. The helpers report failure by throwing, and openProtectedStore turns those
 * exceptions into an in-memory store with a matching notice. When the key cannot open the file,
 * the file is renamed and the store is built a second time on the freed path. The detail text
 * gathered on the way goes both to the log and to the caller.
 */
#include "store/protected_store_opener.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "store/store_exception.h"
#include "util/atomic_file.h"
#include "util/clock.h"
#include "util/log.h"

namespace tavero {
namespace {

std::string utcStamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(appNow());
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  // The stamp is 16 characters plus the terminator for a four-digit year, so it fits; strftime
  // leaves the buffer unspecified when it does not.
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

// Renames without ever replacing an existing target.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These two codes mean the flag or the call is unsupported. Any other one, EEXIST included, goes
  // back to moveAside, which tries its next name on EEXIST.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without RENAME_NOREPLACE: link() fails on an existing target.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  // Until this call both names lead to the same file, so an interruption between the two steps
  // loses no data.
  if (::unlink(from.c_str()) != 0) return errno;
  return 0;
}

// The settings folder is ours alone: a folder that existed before with wider
// permissions is narrowed to 0700.
void restrictFolder(const std::filesystem::path& dir) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) {
    throw StoreException(StoreException::Kind::fileAccess,
                         "cannot inspect " + dir.string() + ": " + std::strerror(errno));
  }
  // Owner bits are kept but not added: 0755 becomes 0700, 0550 becomes 0500, and 0700 is left
  // alone.
  if ((info.st_mode & 0077) != 0 && ::chmod(dir.c_str(), info.st_mode & 0700) != 0) {
    throw StoreException(StoreException::Kind::fileAccess,
                         "cannot restrict " + dir.string() + ": " + std::strerror(errno));
  }
}

OpenedStore inMemory(StoreNotice notice, std::string detail) {
  debugLog("Los ajustes no se guardarán al cerrar: " + detail);
  OpenedStore opened;
  opened.store = std::make_unique<MemoryStore>();
  opened.notice = notice;
  opened.detail = std::move(detail);
  return opened;
}

OpenedStore persistent(std::unique_ptr<ProtectedFileStore> store) {
  OpenedStore opened;
  // Taken before the move, which empties the parameter. The pointer is valid only while
  // opened.store owns the object.
  opened.persistent = store.get();
  opened.store = std::move(store);
  return opened;
}

StoreNotice noticeForKeyFailure(const StoreException& e) {
  return e.kind() == StoreException::Kind::keyRefused ? StoreNotice::secretServiceRefused
                                                      : StoreNotice::noSecretService;
}

// Kinds that concern the file's content. fileAccess is left out, so a file that merely cannot be
// read is not renamed.
bool isUnopenable(StoreException::Kind kind) {
  return kind == StoreException::Kind::damagedFile || kind == StoreException::Kind::unsupportedVersion ||
         kind == StoreException::Kind::wrongKey;
}

}  // namespace

std::string_view storeNoticeName(StoreNotice notice) {
  switch (notice) {
    case StoreNotice::none:
      return "none";
    case StoreNotice::noSecretService:
      return "noSecretService";
    case StoreNotice::secretServiceRefused:
      return "secretServiceRefused";
    case StoreNotice::storageUnusable:
      return "storageUnusable";
    case StoreNotice::fileMovedAside:
      return "fileMovedAside";
    case StoreNotice::writeFailed:
      return "writeFailed";
  }
  return "none";
}

std::filesystem::path moveAside(const std::filesystem::path& file) {
  const std::string base = file.string() + ".unreadable-" + utcStamp();
  // Tries at most 999 names: the bare stamp, then the suffixes -2 to -999. They matter when
  // several moves fall within one second.
  for (int attempt = 1; attempt < 1000; ++attempt) {
    const std::filesystem::path target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    const int error = renameNoReplace(file, target);
    if (error == 0) return target;
    if (error != EEXIST) {
      throw StoreException(StoreException::Kind::fileAccess,
                           "cannot move aside " + file.string() + ": " + std::strerror(error));
    }
  }
  throw StoreException(StoreException::Kind::fileAccess, "cannot move aside " + file.string() + ": too many copies");
}

OpenedStore openProtectedStore(const std::filesystem::path& file, StoreKeyProvider& keys,
                               ProtectedFileStore::Options options) {
  try {
    // The folder must exist before restrictFolder can inspect it.
    ensurePrivateDir(file.parent_path());
    restrictFolder(file.parent_path());
  } catch (const std::exception& e) {
    return inMemory(StoreNotice::storageUnusable, e.what());
  }

  std::optional<std::string> keyText;
  try {
    // A throw is not the same as an empty answer: going on to save a new key here could replace
    // one that still opens the file.
    keyText = keys.lookup();
  } catch (const StoreException& e) {
    return inMemory(noticeForKeyFailure(e), e.what());
  } catch (const std::exception& e) {
    return inMemory(StoreNotice::noSecretService, e.what());
  }

  // Text that does not decode counts as no key, so the save below replaces it.
  std::optional<StoreKey> key = keyText ? decodeStoreKey(*keyText) : std::nullopt;
  std::filesystem::path movedAsideTo;
  std::string detail;
  try {
    if (!key) {
      // First start, or the key item is gone or unusable. Keep the new key in
      // the secret service before touching the file, so a refusal leaves
      // everything as it was.
      const StoreKey fresh = generateStoreKey();
      try {
        keys.save(encodeStoreKey(fresh));
      } catch (const StoreException& e) {
        return inMemory(noticeForKeyFailure(e), e.what());
      } catch (const std::exception& e) {
        return inMemory(StoreNotice::noSecretService, e.what());
      }
      key = fresh;
      std::error_code ec;
      // The link itself is examined, so a dangling symbolic link also counts as existing. A status
      // error does too, and moveAside then reports the failure.
      if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found) {
        detail = "no store key for the existing settings file";
        movedAsideTo = moveAside(file);
      }
    }
    std::unique_ptr<ProtectedFileStore> store;
    try {
      store = std::make_unique<ProtectedFileStore>(file, *key, options);
    } catch (const StoreException& e) {
      if (!isUnopenable(e.kind())) throw;
      detail = e.what();
      movedAsideTo = moveAside(file);
      // The path is free after the rename, so this starts a new store. If it throws as well, the
      // outer handler falls back to memory.
      store = std::make_unique<ProtectedFileStore>(file, *key, options);
    }
    OpenedStore opened = persistent(std::move(store));
    opened.cacheSeal = std::make_shared<const CacheSeal>(*key);
    // A non-empty path marks both routes to a move: no usable key, or a file the key could not
    // open.
    if (!movedAsideTo.empty()) {
      debugLog("Ajustes ilegibles apartados en " + movedAsideTo.string() + ": " + detail);
      opened.notice = StoreNotice::fileMovedAside;
      opened.movedAsideTo = movedAsideTo;
      opened.detail = detail;
    }
    return opened;
  } catch (const std::exception& e) {
    return inMemory(StoreNotice::storageUnusable, e.what());
  }
}

}  // namespace tavero

#include "store/protected_file_store.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <utility>

#include "store/store_exception.h"
#include "util/atomic_file.h"
#include "util/log.h"

namespace tavero {
namespace {

void wipe(std::string& bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace

ProtectedFileStore::ProtectedFileStore(std::filesystem::path file, const StoreKey& key, Options options)
    : file_(std::move(file)), key_(key), options_(std::move(options)) {
  // Writes that died (a crash, kill -9) left their temporary files; those
  // young enough to belong to a write still running elsewhere stay.
  removeStaleTemporaries(file_);
  std::optional<std::string> bytes;
  try {
    bytes = readFileIfExists(file_, kSealedMaxSize);
  } catch (const std::exception& e) {
    throw StoreException(StoreException::Kind::fileAccess, e.what());
  }
  if (bytes) values_ = openSealedSettings(*bytes, key_);
  writer_ = std::thread([this] { writerLoop(); });
}

ProtectedFileStore::~ProtectedFileStore() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  writer_.join();
}

std::optional<std::string> ProtectedFileStore::getString(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void ProtectedFileStore::setString(std::string_view key, std::string_view value) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) {
    values_.emplace(std::string(key), std::string(value));
  } else {
    wipe(it->second);
    it->second.assign(value);
  }
  changed();
}

void ProtectedFileStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return;
  wipe(it->second);
  values_.erase(it);
  changed();
}

void ProtectedFileStore::changed() {
  ++version_;
  wake_.notify_one();
}

bool ProtectedFileStore::flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = version_;
  if (writtenVersion_ >= target) return true;
  const std::uint64_t failuresAtCall = failures_;
  if (!writing_ && attemptedVersion_ >= target) {
    // Everything up to target was tried and failed: try again now.
    retryRequested_ = true;
    wake_.notify_one();
  }
  written_.wait(
      lock, [&] { return writtenVersion_ >= target || (failures_ > failuresAtCall && attemptedVersion_ >= target); });
  return writtenVersion_ >= target;
}

bool ProtectedFileStore::writeFailing() const {
  std::lock_guard lock(mutex_);
  return !lastError_.empty();
}

std::string ProtectedFileStore::lastWriteError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

std::uint64_t ProtectedFileStore::writeCount() const {
  std::lock_guard lock(mutex_);
  return attempts_;
}

void ProtectedFileStore::setWriteStateListener(WriteStateListener listener) {
  std::lock_guard lock(listenerMutex_);
  listener_ = std::move(listener);
}

void ProtectedFileStore::writerLoop() {
  std::unique_lock lock(mutex_);
  // Once the store is closing, changes whose write failed get one more try:
  // the trouble may be over, and nothing else will write them.
  bool triedWhileStopping = false;
  for (;;) {
    wake_.wait(lock, [&] {
      return stopping_ || version_ > attemptedVersion_ || (retryRequested_ && version_ > writtenVersion_);
    });
    const bool lastTry = stopping_ && !triedWhileStopping && version_ > writtenVersion_;
    const bool pending = version_ > attemptedVersion_ || (retryRequested_ && version_ > writtenVersion_) || lastTry;
    retryRequested_ = false;
    if (!pending) {
      if (stopping_) return;
      continue;
    }
    if (stopping_) triedWhileStopping = true;

    // Seal the newest map: every change so far is in this one write.
    SettingsMap snapshot = values_;
    const std::uint64_t version = version_;
    attemptedVersion_ = version;
    writing_ = true;
    ++attempts_;
    lock.unlock();

    if (options_.beforeWrite) options_.beforeWrite();
    std::string error;
    try {
      std::string sealed = sealSettings(snapshot, key_);
      ensurePrivateDir(file_.parent_path());
      writeFileAtomic(file_, sealed);
    } catch (const std::exception& e) {
      error = e.what();
      if (error.empty()) error = "unknown failure";
    } catch (...) {
      error = "unknown failure";
    }
    for (auto& entry : snapshot) wipe(entry.second);

    // The listener hears of a change of state before flush() returns, so a
    // caller that flushed can rely on the state it was told about.
    lock.lock();
    const bool wasFailing = !lastError_.empty();
    lastError_ = error;
    if (wasFailing != !error.empty()) {
      lock.unlock();
      if (!error.empty()) debugLog("No se pudieron guardar los ajustes: " + error);
      {
        std::lock_guard listenerLock(listenerMutex_);
        if (listener_) listener_(!error.empty(), error);
      }
      lock.lock();
    }
    writing_ = false;
    if (error.empty()) {
      writtenVersion_ = std::max(writtenVersion_, version);
    } else {
      ++failures_;
    }
    written_.notify_all();
    if (stopping_ && version_ <= attemptedVersion_ && (error.empty() || triedWhileStopping)) return;
  }
}

}  // namespace tavero

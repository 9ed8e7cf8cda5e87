#pragma once
// The persistent settings store: every value lives in memory and in one
// sealed file (see sealed_settings.h) in a private folder (0700; the file is
// 0600). Nothing is ever written in the clear.
//
// Reads are served from memory. A write or removal changes memory at once;
// one writer thread then seals the whole current map and replaces the file
// through a temporary file and a rename. Changes made while a write is under
// way are coalesced into the next write, so writes happen in call order and a
// newer value is never overwritten by an older one. A failed write is kept as
// the store's error state (writeFailing, the listener) and makes flush()
// return false; the next change, the next flush(), or closing the store
// tries again with the whole map.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "store/key_value_store.h"
#include "store/sealed_settings.h"
#include "store/store_key.h"

namespace tavero {

class ProtectedFileStore final : public KeyValueStore {
 public:
  /// Called on the writer thread when the store starts or stops failing to
  /// persist, before the flush() calls waiting for that write return; the
  /// text says why (never any value). It must not call back into the store's
  /// setWriteStateListener.
  using WriteStateListener = std::function<void(bool failing, const std::string& error)>;

  struct Options {
    /// Runs on the writer thread just before each write (for tests that need
    /// to hold the writer).
    std::function<void()> beforeWrite;
  };

  /// Loads the values of the file sealed with key; a missing file gives an
  /// empty store (the file is created by the first write). Throws
  /// StoreException: damagedFile, unsupportedVersion or wrongKey when the file
  /// cannot be opened with this key (the file is left untouched), fileAccess
  /// when it cannot be read at all (or is larger than kSealedMaxSize).
  /// Stale temporary files of the file's earlier writes are removed first
  /// (see removeStaleTemporaries).
  ProtectedFileStore(std::filesystem::path file, const StoreKey& key, Options options = {});
  /// Persists what is still pending, then stops the writer. Changes whose
  /// write failed are tried once more; if that fails too they are lost.
  ~ProtectedFileStore() override;

  ProtectedFileStore(const ProtectedFileStore&) = delete;
  ProtectedFileStore& operator=(const ProtectedFileStore&) = delete;

  std::optional<std::string> getString(std::string_view key) const override;
  void setString(std::string_view key, std::string_view value) override;
  void remove(std::string_view key) override;
  /// Waits until every change made before the call is persisted; true when it
  /// is. When the last write failed, it tries once more.
  bool flush() override;

  /// True while the last write failed.
  bool writeFailing() const;
  /// Why the last write failed (empty when it did not).
  std::string lastWriteError() const;
  /// Number of write attempts so far.
  std::uint64_t writeCount() const;
  /// Replaces the listener of the failing state (may be empty).
  void setWriteStateListener(WriteStateListener listener);

  const std::filesystem::path& file() const { return file_; }

 private:
  void writerLoop();
  void changed();  // mutex_ held

  const std::filesystem::path file_;
  const StoreKey key_;
  const Options options_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;     // writer waits for work
  std::condition_variable written_;  // flush() waits for attempts
  SettingsMap values_;
  std::uint64_t version_ = 0;           // count of changes to values_
  std::uint64_t attemptedVersion_ = 0;  // version of the last write attempt
  std::uint64_t writtenVersion_ = 0;    // version of the last successful write
  std::uint64_t failures_ = 0;          // count of failed attempts
  std::uint64_t attempts_ = 0;
  bool writing_ = false;
  bool retryRequested_ = false;
  bool stopping_ = false;
  std::string lastError_;
  WriteStateListener listener_;
  std::mutex listenerMutex_;
  std::thread writer_;
};

}  // namespace tavero

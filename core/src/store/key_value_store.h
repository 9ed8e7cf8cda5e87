#pragma once
// The persisted settings store: string values under string keys (lower-case
// words joined by underscores). Structured values are JSON text, dates ISO 8601
// text, flags words such as "on"/"off".
//
// Reads are served from memory and never wait. A write or removal changes the
// in-memory copy at once, so a read right after it sees the new value, and is
// persisted afterwards; implementations apply persistence in call order, so an
// older value can never overwrite a newer one. flush() waits until every
// earlier write is persisted.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "store/store_exception.h"

namespace tavero {

class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;

  /// The stored string, or nothing when the key is absent.
  virtual std::optional<std::string> getString(std::string_view key) const = 0;
  /// Stores value under key, replacing any earlier value.
  virtual void setString(std::string_view key, std::string_view value) = 0;
  /// Deletes the key; removing an absent key is no error.
  virtual void remove(std::string_view key) = 0;
  /// Blocks until every earlier write is persisted. Returns false when
  /// persisting failed (the in-memory values stay as written).
  virtual bool flush() { return true; }
};

/// Stores value under key and waits until it is persisted, for callers that
/// must not go on before the value is safe (a new device id). Throws
/// StoreException (writeFailed) when persisting failed; the in-memory value
/// stays as written either way.
inline void storeStringAndWait(KeyValueStore& store, std::string_view key, std::string_view value) {
  store.setString(key, value);
  if (!store.flush()) {
    throw StoreException(StoreException::Kind::writeFailed,
                         "the settings could not be saved (key " + std::string(key) + ")");
  }
}

/// A store over an in-memory map: empty when created, forgotten at process
/// end. Serves processes that have no persistent store (pop-out players) and
/// tests. Thread-safe.
class MemoryStore final : public KeyValueStore {
 public:
  std::optional<std::string> getString(std::string_view key) const override {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  void setString(std::string_view key, std::string_view value) override {
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), std::string(value));
  }
  void remove(std::string_view key) override {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it != values_.end()) values_.erase(it);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace tavero

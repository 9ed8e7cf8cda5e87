#pragma once
// Failures of the settings store: opening its sealed file, reaching the
// store key, and persisting writes. Messages never carry a stored value or
// the key.

#include <stdexcept>
#include <string>

namespace tavero {

class StoreException : public std::runtime_error {
 public:
  enum class Kind {
    /// The sealed file is not one of ours, is cut short, or fails
    /// authentication (altered bytes).
    damagedFile,
    /// The sealed file was written in a format version this build cannot read.
    unsupportedVersion,
    /// The sealed file was sealed with another store key.
    wrongKey,
    /// The store's folder or file cannot be read, created or moved.
    fileAccess,
    /// Persisting the values failed.
    writeFailed,
    /// No secret service answered (none running, no session bus, time-out).
    keyUnavailable,
    /// The secret service answered but refused access to the store key.
    keyRefused,
  };

  StoreException(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

}  // namespace tavero

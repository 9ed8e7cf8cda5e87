#pragma once
// The device fingerprint sent with the account's device fields: keyed hashes
// of up to three hardware identifiers of this machine, in a fixed order:
//   "linux-machine-id"  the platform's machine identifier
//   "linux-dbus-id"     /var/lib/dbus/machine-id
//   "linux-dmi-uuid"    /sys/class/dmi/id/product_uuid
// Each identifier is used only when HardwareId::isUsable holds. Each hash is
// HMAC-SHA256 under kFingerprintHashKey of name + ":" + the value trimmed and
// lower-cased, as 64 lower-case hexadecimal digits; the name is part of the
// message, so one identifier found in two places gives two hashes.

#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavero {

using Fingerprint = std::vector<std::string>;

struct FingerprintSources {
  /// The platform's machine identifier, or nothing; may throw.
  std::function<std::optional<std::string>()> machineId;
  /// A file's content trimmed, or nothing (missing, unreadable or empty).
  std::function<std::optional<std::string>(const std::filesystem::path&)> readFile;

  /// The sources of this machine.
  static FingerprintSources platform();
};

/// The hash of one entry.
std::string fingerprintHash(std::string_view name, std::string_view value);

/// A file's content as text, trimmed; nothing when it is missing, cannot be
/// read, or is empty once trimmed. Never throws.
std::optional<std::string> readTrimmedFile(const std::filesystem::path& file);

/// Collects the fingerprint now. A failure of a source ends the collection
/// with a log line; the entries found before it are kept. Never throws.
Fingerprint collectDeviceFingerprint(const FingerprintSources& sources);

/// Collects at most once: the first read() starts the collection on its own
/// thread and every later read(), also concurrent ones, gets the same pending
/// or finished result. Thread-safe.
class DeviceFingerprintReader {
 public:
  explicit DeviceFingerprintReader(FingerprintSources sources);
  std::shared_future<Fingerprint> read();

 private:
  FingerprintSources sources_;
  std::mutex mutex_;
  std::shared_future<Fingerprint> result_;
};

/// The fingerprint of this machine, collected once per process.
std::shared_future<Fingerprint> readDeviceFingerprint();

}  // namespace tavero

#pragma once
// Resolving this installation's identity once at start-up.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "device/device_id.h"
#include "store/key_value_store.h"

namespace tavero {

class DeviceIdentityProvider {
 public:
  virtual ~DeviceIdentityProvider() = default;
  /// The identity of this installation. Called once per process.
  virtual DeviceIdentity resolve() = 0;
};

/// The identity from the machine identifier when it is usable; otherwise the
/// random id kept under "device_id" in the store, created and stored on first
/// use (or when the stored text is no id).
class PlatformDeviceIdentityProvider final : public DeviceIdentityProvider {
 public:
  /// Yields the machine identifier, or nothing; may throw.
  using HardwareIdReader = std::function<std::optional<std::string>()>;

  PlatformDeviceIdentityProvider(KeyValueStore& store, HardwareIdReader readHardwareId);

  /// A reader that fails is logged and counts as no identifier. A stored id
  /// that parses is used as it is (never rewritten). Throws StoreException
  /// (writeFailed) when a new random id cannot be persisted.
  DeviceIdentity resolve() override;

  /// The platform's machine identifier: the content of /etc/machine-id.
  static std::optional<std::string> readPlatformHardwareId();
  /// The content of a machine-id file: nothing when it does not exist; throws
  /// when it cannot be read.
  static std::optional<std::string> readHardwareIdFile(const std::filesystem::path& file);

 private:
  KeyValueStore& store_;
  HardwareIdReader readHardwareId_;
};

}  // namespace tavero

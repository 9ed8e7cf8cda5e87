/*
 * Picks the identity in a fixed order: the machine identifier, then the stored random id, then a
 * new one. While the machine identifier is usable, the store is neither read nor changed. The
 * provider keeps only a reference to the store, which must outlive it.
 */
#include "device/device_identity_provider.h"

#include <exception>
#include <utility>

#include "store/store_keys.h"
#include "util/atomic_file.h"
#include "util/log.h"

namespace tavero {

namespace {
// A machine-id is 33 bytes; anything far larger is not one.
constexpr std::size_t kMaxHardwareIdFileSize = 4096;
}  // namespace

PlatformDeviceIdentityProvider::PlatformDeviceIdentityProvider(KeyValueStore& store, HardwareIdReader readHardwareId)
    : store_(store), readHardwareId_(std::move(readHardwareId)) {}

DeviceIdentity PlatformDeviceIdentityProvider::resolve() {
  std::optional<std::string> hardwareId;
  try {
    if (readHardwareId_) hardwareId = readHardwareId_();
  } catch (const std::exception& e) {
    debugLog(std::string("No se pudo leer el identificador del dispositivo: ") + e.what());
  } catch (...) {
    debugLog("No se pudo leer el identificador del dispositivo: error desconocido");
  }
  // Tested first because fromHardwareId throws on an unusable identifier. After a failed read
  // hardwareId is still empty, and the store decides.
  if (hardwareId && HardwareId::isUsable(*hardwareId)) {
    return DeviceIdentity{DeviceId::fromHardwareId(*hardwareId), DeviceIdSource::hardware};
  }

  if (auto stored = DeviceId::tryParse(store_.getString(storekeys::deviceId).value_or(""))) {
    return DeviceIdentity{*stored, DeviceIdSource::generated};
  }
  DeviceId fresh = DeviceId::generate();
  // Waits for the write before returning, so that a new id is handed out only once it is kept for
  // the next start.
  storeStringAndWait(store_, storekeys::deviceId, fresh.value());
  return DeviceIdentity{std::move(fresh), DeviceIdSource::generated};
}

std::optional<std::string> PlatformDeviceIdentityProvider::readPlatformHardwareId() {
  return readHardwareIdFile("/etc/machine-id");
}

std::optional<std::string> PlatformDeviceIdentityProvider::readHardwareIdFile(const std::filesystem::path& file) {
  return readFileIfExists(file, kMaxHardwareIdFileSize);
}

}  // namespace tavero

/*
 * Reads the raw identifiers first and hashes them afterwards; either step keeps what it already
 * has when a standard exception interrupts it. DeviceFingerprintReader runs that work on its own
 * thread and hands out one shared future, and readDeviceFingerprint keeps a single reader for the
 * process.
 */
#include "device/device_fingerprint.h"

#include <exception>
#include <utility>

#include "device/device_id.h"
#include "device/device_identity_provider.h"
#include "device/keyed_hash.h"
#include "util/atomic_file.h"
#include "util/hex.h"
#include "util/log.h"
#include "util/text.h"

namespace tavero {
namespace {
constexpr std::size_t kMaxIdentifierFileSize = 4096;
}  // namespace

FingerprintSources FingerprintSources::platform() {
  return FingerprintSources{&PlatformDeviceIdentityProvider::readPlatformHardwareId, &readTrimmedFile};
}

// The value " 4C4C-AB " under "linux-dmi-uuid" is hashed as "linux-dmi-uuid:4c4c-ab", so case and
// surrounding blanks do not change the result.
std::string fingerprintHash(std::string_view name, std::string_view value) {
  std::string message(name);
  message.push_back(':');
  message.append(toLowerText(trimText(value)));
  const Sha256Digest digest = hmacSha256(kFingerprintHashKey, message);
  return hexEncode(digest);
}

std::optional<std::string> readTrimmedFile(const std::filesystem::path& file) {
  try {
    std::optional<std::string> content = readFileIfExists(file, kMaxIdentifierFileSize);
    if (!content) return std::nullopt;
    std::string trimmed(trimText(*content));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
  } catch (...) {
    return std::nullopt;
  }
}

Fingerprint collectDeviceFingerprint(const FingerprintSources& sources) {
  std::vector<std::pair<std::string_view, std::string>> entries;
  try {
    if (sources.machineId) {
      std::optional<std::string> id = sources.machineId();
      // The platform reader returns its text untrimmed; isUsable and fingerprintHash both trim, so
      // a trailing newline makes no difference.
      if (id && HardwareId::isUsable(*id)) entries.emplace_back("linux-machine-id", std::move(*id));
    }
    if (sources.readFile) {
      std::optional<std::string> dbus = sources.readFile("/var/lib/dbus/machine-id");
      if (dbus && HardwareId::isUsable(*dbus)) entries.emplace_back("linux-dbus-id", std::move(*dbus));
      // Linux normally lets only root read this file. readTrimmedFile turns that failure into
      // nothing, so just this entry is left out.
      std::optional<std::string> dmi = sources.readFile("/sys/class/dmi/id/product_uuid");
      if (dmi && HardwareId::isUsable(*dmi)) entries.emplace_back("linux-dmi-uuid", std::move(*dmi));
    }
  } catch (const std::exception& e) {
    debugLog(std::string("No se pudo leer la huella del equipo: ") + e.what());
  } catch (...) {
    debugLog("No se pudo leer la huella del equipo: error desconocido");
  }
  Fingerprint hashes;
  hashes.reserve(entries.size());
  try {
    for (const auto& [name, value] : entries) hashes.push_back(fingerprintHash(name, value));
  } catch (const std::exception& e) {
    debugLog(std::string("No se pudo leer la huella del equipo: ") + e.what());
  }
  return hashes;
}

DeviceFingerprintReader::DeviceFingerprintReader(FingerprintSources sources) : sources_(std::move(sources)) {}

std::shared_future<Fingerprint> DeviceFingerprintReader::read() {
  std::lock_guard lock(mutex_);
  if (!result_.valid()) {
    // The task works on its own copy of the sources and needs neither the mutex nor the reader. If
    // std::async throws, result_ stays invalid and the next read() tries again.
    result_ =
        std::async(std::launch::async, [sources = sources_] { return collectDeviceFingerprint(sources); }).share();
  }
  return result_;
}

std::shared_future<Fingerprint> readDeviceFingerprint() {
  // Built on first use. The future comes from std::async, so destroying its last copy, for example
  // at process exit, waits for a collection still running.
  static DeviceFingerprintReader reader(FingerprintSources::platform());
  return reader.read();
}

}  // namespace tavero

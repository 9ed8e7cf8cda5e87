// Fuzzes what the settings store and the device identity read from disk and
// from the store: the sealed settings file (header checks, and the payload
// decoder through a seal/open round trip) and device-id and machine-id texts.
// The first byte selects the target.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "device/device_id.h"
#include "store/sealed_settings.h"
#include "store/store_exception.h"
#include "store/store_key.h"

namespace {

const tavero::StoreKey& fixedKey() {
  static const tavero::StoreKey key = [] {
    tavero::StoreKey k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<unsigned char>(i * 37 + 11);
    return k;
  }();
  return key;
}

void openFile(std::string_view bytes) {
  try {
    (void)tavero::openSealedSettings(bytes, fixedKey());
  } catch (const tavero::StoreException&) {}
}

// Splits the input at 0xFF bytes into key, value, key, value, ... and checks
// that sealing and opening gives the same map back.
void roundTrip(std::string_view bytes) {
  tavero::SettingsMap values;
  std::string key;
  bool haveKey = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && static_cast<unsigned char>(bytes[i]) != 0xFF) continue;
    std::string part(bytes.substr(start, i - start));
    if (haveKey) {
      values.insert_or_assign(key, part);
    } else {
      key = part;
    }
    haveKey = !haveKey;
    start = i + 1;
  }
  if (tavero::openSealedSettings(tavero::sealSettings(values, fixedKey()), fixedKey()) != values) std::abort();
}

void deviceTexts(std::string_view text) {
  if (auto id = tavero::DeviceId::tryParse(text)) {
    if (id->value().size() != 16 || tavero::DeviceId::tryParse(id->display()) != id) std::abort();
  }
  if (tavero::HardwareId::isUsable(text)) {
    if (tavero::DeviceId::fromHardwareId(text).value().size() != 16) std::abort();
  } else {
    try {
      (void)tavero::DeviceId::fromHardwareId(text);
      std::abort();
    } catch (const tavero::HardwareIdException&) {}
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      openFile(rest);
      break;
    case 1:
      roundTrip(rest);
      break;
    default:
      deviceTexts(rest);
      break;
  }
  return 0;
}

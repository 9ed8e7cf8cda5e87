#pragma once
// The sealed settings file: every value of the store in one file, encrypted
// and authenticated with AES-256-GCM under the store key.
//
// Layout (integers big-endian):
//   offset  size  field
//   0       8     magic "TAVEROKV"
//   8       2     format version (1)
//   10      8     key check: first 8 bytes of HMAC-SHA256(store key,
//                 "tavero settings key check"), tells a wrong key from damage
//   18      12    nonce, fresh from the secure random source for every seal
//   30      n     ciphertext of the payload
//   30+n    16    GCM tag
// Bytes 0..29 (the whole header) are the GCM additional authenticated data,
// so the version and key check cannot be altered without detection.
//
// Payload (before encryption): u32 entry count, then for each entry in
// ascending key order u32 key length, key bytes, u32 value length, value
// bytes. Keys and values are arbitrary bytes; nothing is re-encoded.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "store/store_key.h"

namespace tavero {

using SettingsMap = std::map<std::string, std::string, std::less<>>;

inline constexpr std::string_view kSealedMagic = "TAVEROKV";
inline constexpr std::uint16_t kSealedFormatVersion = 1;
inline constexpr std::size_t kSealedHeaderSize = 30;
inline constexpr std::size_t kSealedTagSize = 16;
/// Larger files are not read (treated as damaged): settings are a few MiB at most.
inline constexpr std::size_t kSealedMaxSize = std::size_t{512} << 20;

/// The sealed form of values. Throws std::runtime_error when the random source
/// or the cipher fails, or the sealed form would exceed kSealedMaxSize.
std::string sealSettings(const SettingsMap& values, const StoreKey& key);

/// The values of a sealed file. Throws StoreException with kind damagedFile
/// (not a sealed file, cut short, altered, malformed payload),
/// unsupportedVersion, or wrongKey.
SettingsMap openSealedSettings(std::string_view sealed, const StoreKey& key);

}  // namespace tavero

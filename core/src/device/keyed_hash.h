#pragma once
// HMAC-SHA256 and the two fixed keys of the device identity.
//
// The keys are public constants, the same in every installation: they are
// not secrets and protect nothing. They only separate our hashes from any
// other use of the same machine identifiers, so the raw identifiers never
// leave the machine. Never use them for authentication or encryption.
// Changing either key changes every installation's device id or fingerprint.

#include <array>
#include <string>
#include <string_view>

namespace tavero {

/// Key of the device id derivation (32 ASCII characters).
inline constexpr std::string_view kDeviceIdHashKey = "TaveroTV device-id derivation v1";
static_assert(kDeviceIdHashKey.size() == 32);

/// Key of the fingerprint hashes (34 ASCII characters).
inline constexpr std::string_view kFingerprintHashKey = "TaveroTV device fingerprint key v1";
static_assert(kFingerprintHashKey.size() == 34);

using Sha256Digest = std::array<unsigned char, 32>;

/// HMAC-SHA256 of message under key. Throws std::runtime_error only when
/// OpenSSL fails.
Sha256Digest hmacSha256(std::string_view key, std::string_view message);

}  // namespace tavero

/*
 * Computes HMAC-SHA256 in one OpenSSL call.
 */
#include "device/keyed_hash.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace tavero {

Sha256Digest hmacSha256(std::string_view key, std::string_view message) {
  Sha256Digest digest{};
  std::size_t length = 0;
  // A null result or a length other than 32 throws, so no caller receives the zero-filled or a
  // partial digest.
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
                reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(), digest.size(),
                &length) == nullptr ||
      length != digest.size()) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  return digest;
}

}  // namespace tavero

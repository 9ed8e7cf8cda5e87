#include "util/digest.h"

#include <openssl/evp.h>

#include <span>
#include <stdexcept>

#include "util/hex.h"

namespace tavero {

namespace {

std::string digestHex(std::string_view bytes, const EVP_MD* kind, const char* failure) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, kind, nullptr) != 1) {
    throw std::runtime_error(failure);
  }
  return hexEncode(std::span<const unsigned char>(digest, length));
}

}  // namespace

std::string sha1Hex(std::string_view bytes) { return digestHex(bytes, EVP_sha1(), "SHA-1 failed"); }

std::string sha256Hex(std::string_view bytes) { return digestHex(bytes, EVP_sha256(), "SHA-256 failed"); }

}  // namespace tavero

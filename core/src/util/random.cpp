/*
 * Draws random bytes from OpenSSL, raw or as hexadecimal text.
 */
#include "util/random.h"

#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

#include "util/hex.h"

namespace tavero {

std::vector<unsigned char> secureRandomBytes(std::size_t n) {
  std::vector<unsigned char> bytes(n);
  // RAND_bytes takes an int length, so larger counts throw; zero returns an empty vector without
  // calling it.
  if (n > static_cast<std::size_t>(INT_MAX) || (n > 0 && RAND_bytes(bytes.data(), static_cast<int>(n)) != 1)) {
    throw std::runtime_error("secure random source failed");
  }
  return bytes;
}

std::string randomHex(std::size_t n) { return hexEncode(secureRandomBytes(n), HexCase::upper); }

}  // namespace tavero

#include "util/random.h"

#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace tavero {

std::vector<unsigned char> secureRandomBytes(std::size_t n) {
  std::vector<unsigned char> bytes(n);
  if (n > static_cast<std::size_t>(INT_MAX) ||
      (n > 0 && RAND_bytes(bytes.data(), static_cast<int>(n)) != 1)) {
    throw std::runtime_error("secure random source failed");
  }
  return bytes;
}

std::string randomHex(std::size_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto bytes = secureRandomBytes(n);
  std::string out;
  out.reserve(2 * n);
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace tavero

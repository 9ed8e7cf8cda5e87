#pragma once
// Secure random values (OpenSSL's generator).

#include <cstddef>
#include <string>
#include <vector>

namespace tavero {

/// n bytes from the secure random source. Throws std::runtime_error when the
/// generator fails (never returns predictable bytes).
std::vector<unsigned char> secureRandomBytes(std::size_t n);

/// 2n upper-case hexadecimal digits from n secure random bytes.
std::string randomHex(std::size_t n);

}  // namespace tavero

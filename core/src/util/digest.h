#pragma once
// Message digests written as lower-case hexadecimal digits, for names and
// fingerprints of files (not for secrets).

#include <string>
#include <string_view>

namespace tavero {

/// SHA-1 of the bytes, 40 hex digits. Throws std::runtime_error only when
/// OpenSSL fails.
[[nodiscard]] std::string sha1Hex(std::string_view bytes);

/// SHA-256 of the bytes, 64 hex digits. Throws std::runtime_error only when
/// OpenSSL fails.
[[nodiscard]] std::string sha256Hex(std::string_view bytes);

}  // namespace tavero

#pragma once
// Hexadecimal digits: bytes written as two digits each, and digits read back.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavero {

enum class HexCase { lower, upper };

/// The digit of a value 0..15.
[[nodiscard]] constexpr char hexDigit(unsigned value, HexCase letters = HexCase::lower) noexcept {
  return (letters == HexCase::upper ? "0123456789ABCDEF" : "0123456789abcdef")[value & 0xF];
}

/// The value of a hexadecimal digit in either case, or -1 for any other byte.
[[nodiscard]] constexpr int hexDigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// Appends the two digits of a byte, high half first.
inline void appendHexByte(std::string& out, unsigned char byte, HexCase letters = HexCase::lower) {
  out.push_back(hexDigit(byte >> 4, letters));
  out.push_back(hexDigit(byte & 0xF, letters));
}

/// The bytes as two digits each.
[[nodiscard]] std::string hexEncode(std::span<const unsigned char> bytes, HexCase letters = HexCase::lower);

/// The bytes of an even number of digits in either case; nothing for any
/// other text.
[[nodiscard]] std::optional<std::vector<unsigned char>> hexDecode(std::string_view text);

}  // namespace tavero

#pragma once
// ASCII character classes and case mapping, independent of the C locale
// (unlike <cctype>), for parsers of protocol and file-format text.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavero {

[[nodiscard]] constexpr bool isAsciiDigit(char c) noexcept { return c >= '0' && c <= '9'; }
[[nodiscard]] constexpr bool isAsciiUpper(char c) noexcept { return c >= 'A' && c <= 'Z'; }
[[nodiscard]] constexpr bool isAsciiLower(char c) noexcept { return c >= 'a' && c <= 'z'; }
[[nodiscard]] constexpr bool isAsciiAlpha(char c) noexcept { return isAsciiUpper(c) || isAsciiLower(c); }
[[nodiscard]] constexpr bool isAsciiAlnum(char c) noexcept { return isAsciiAlpha(c) || isAsciiDigit(c); }

/// c with A-Z mapped to a-z; every other byte unchanged.
[[nodiscard]] constexpr char asciiLower(char c) noexcept {
  return isAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
/// c with a-z mapped to A-Z; every other byte unchanged.
[[nodiscard]] constexpr char asciiUpper(char c) noexcept {
  return isAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

/// Whether text equals lowerWord once A-Z in text are lowered; lowerWord is
/// expected in lower case.
[[nodiscard]] constexpr bool asciiEqualsLower(std::string_view text, std::string_view lowerWord) noexcept {
  if (text.size() != lowerWord.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (asciiLower(text[i]) != lowerWord[i]) return false;
  }
  return true;
}

/// Whether text starts with lowerPrefix once A-Z in text are lowered.
[[nodiscard]] constexpr bool asciiStartsWithLower(std::string_view text, std::string_view lowerPrefix) noexcept {
  return text.size() >= lowerPrefix.size() && asciiEqualsLower(text.substr(0, lowerPrefix.size()), lowerPrefix);
}

/// text with A-Z mapped to a-z; other bytes (UTF-8 sequences too) unchanged.
[[nodiscard]] inline std::string asciiLowerText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

}  // namespace tavero

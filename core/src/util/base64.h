#pragma once
// Base64 (RFC 4648, section 4) and its URL-safe alphabet (section 5).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavero {

/// The standard alphabet ("+" and "/"), padded with "=".
[[nodiscard]] std::string base64Encode(std::span<const unsigned char> bytes);

/// The URL-safe alphabet ("-" and "_"), without "=" padding.
[[nodiscard]] std::string base64UrlEncodeUnpadded(std::span<const unsigned char> bytes);

/// Strict decoding that takes either alphabet and supplies missing padding:
/// "-" and "_" count as "+" and "/", and a text whose length is not a
/// multiple of four gets the "=" it lacks. Nothing when, after that, the
/// length is not a multiple of four, a character is outside the alphabet,
/// "=" stands anywhere but at the end (at most two), or the bits that the
/// padding drops are not zero. No white space is skipped.
[[nodiscard]] std::optional<std::vector<unsigned char>> base64DecodeStrict(std::string_view text);

}  // namespace tavero

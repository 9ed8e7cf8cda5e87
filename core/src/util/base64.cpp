/*
 * Turns bytes into Base64 text and back. Both encoders share one routine that packs three bytes
 * into 24 bits and cuts them into four 6-bit indexes, differing only in alphabet and padding. The
 * decoder measures the padding first, then rebuilds bytes through a lookup table that merges both
 * alphabets, so a text may even mix them.
 */
#include "util/base64.h"

#include <array>
#include <cstdint>

namespace tavero {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encodeWith(std::span<const unsigned char> bytes, std::string_view alphabet, bool pad) {
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes reserve 8. Without padding the
  // result may stay shorter.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // The missing low bits count as zero: 0x4D gives indexes 19 and 16, so "TQ", then "==" when
    // padded.
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    if (pad) out.append("==");
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    if (pad) out.push_back('=');
  }
  return out;
}

/// The value of every byte in either alphabet; -1 for any other byte.
constexpr std::array<std::int8_t, 256> kValues = [] {
  // The alphabets differ only at 62 and 63, so the second assignment merely repeats the first for
  // the other indexes.
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < kStandard.size(); ++i) {
    values[static_cast<unsigned char>(kStandard[i])] = static_cast<std::int8_t>(i);
    values[static_cast<unsigned char>(kUrlSafe[i])] = static_cast<std::int8_t>(i);
  }
  return values;
}();

}  // namespace

std::string base64Encode(std::span<const unsigned char> bytes) { return encodeWith(bytes, kStandard, true); }

std::string base64UrlEncodeUnpadded(std::span<const unsigned char> bytes) { return encodeWith(bytes, kUrlSafe, false); }

std::optional<std::vector<unsigned char>> base64DecodeStrict(std::string_view text) {
  // Padding already written counts; the missing part is supplied. A text of
  // 4k + 1 characters cannot be completed.
  std::size_t padding = 0;
  while (padding < text.size() && padding < 3 && text[text.size() - 1 - padding] == '=') ++padding;
  // The count stops at three, enough to refuse longer runs; an "=" further in stays in body and
  // fails the lookup.
  if (padding > 2) return std::nullopt;
  const std::string_view body = text.substr(0, text.size() - padding);
  const std::size_t tail = body.size() % 4;
  if (tail == 1) return std::nullopt;
  // With padding written, it must complete the last group exactly.
  if (padding > 0 && (body.size() + padding) % 4 != 0) return std::nullopt;

  // The exact size, as a tail of two characters holds one byte and a tail of three holds two: 7
  // characters give 3 + 2 = 5.
  std::vector<unsigned char> out(body.size() / 4 * 3 + (tail == 0 ? 0 : tail - 1));
  const auto value = [](char c) { return kValues[static_cast<unsigned char>(c)]; };
  std::size_t at = 0;
  std::size_t i = 0;
  // Whole groups of four characters: three bytes each.
  for (; i + 4 <= body.size(); i += 4) {
    const int a = value(body[i]), b = value(body[i + 1]), c = value(body[i + 2]), d = value(body[i + 3]);
    // Valid values are 0 to 63, so the OR is negative exactly when at least one is -1. This must
    // precede the shifts.
    if ((a | b | c | d) < 0) return std::nullopt;
    const auto v = static_cast<std::uint32_t>((a << 18) | (b << 12) | (c << 6) | d);
    out[at++] = static_cast<unsigned char>(v >> 16);
    out[at++] = static_cast<unsigned char>(v >> 8);
    out[at++] = static_cast<unsigned char>(v);
  }
  // The last two or three characters; the bits the padding drops must be
  // zero (only one encoding per byte string).
  if (tail != 0) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < tail; ++k) {
      const int x = value(body[i + k]);
      if (x < 0) return std::nullopt;
      v = (v << 6) | static_cast<std::uint32_t>(x);
    }
    if (tail == 2) {
      // Two characters carry 12 bits, four of them spare: "TQ" is 0x4D0 and gives 0x4D, while "TR"
      // is 0x4D1 and is refused.
      if ((v & 0xF) != 0) return std::nullopt;
      out[at++] = static_cast<unsigned char>(v >> 4);
    } else {
      // Three characters carry 18 bits: two whole bytes and two spare bits.
      if ((v & 0x3) != 0) return std::nullopt;
      out[at++] = static_cast<unsigned char>(v >> 10);
      out[at++] = static_cast<unsigned char>(v >> 2);
    }
  }
  return out;
}

}  // namespace tavero

/*
 * Turns bytes into hex text and back, building on the digit helpers of the header.
 */
#include "util/hex.h"

namespace tavero {

std::string hexEncode(std::span<const unsigned char> bytes, HexCase letters) {
  std::string out;
  out.reserve(2 * bytes.size());
  for (const unsigned char b : bytes) appendHexByte(out, b, letters);
  return out;
}

std::optional<std::vector<unsigned char>> hexDecode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<unsigned char> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexDigitValue(text[i]);
    const int low = hexDigitValue(text[i + 1]);
    // One bad digit discards the whole result. For "4f", 4 << 4 | 15 gives 79.
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<unsigned char>(high << 4 | low));
  }
  return bytes;
}

}  // namespace tavero

#include "store/store_key.h"

#include <algorithm>

#include "util/random.h"

namespace tavero {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

StoreKey generateStoreKey() {
  const auto bytes = secureRandomBytes(StoreKey().size());
  StoreKey key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

std::string encodeStoreKey(const StoreKey& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * key.size());
  for (unsigned char b : key) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0F]);
  }
  return text;
}

std::optional<StoreKey> decodeStoreKey(std::string_view text) {
  StoreKey key{};
  if (text.size() != 2 * key.size()) return std::nullopt;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = hexValue(text[2 * i]);
    const int low = hexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    key[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return key;
}

}  // namespace tavero

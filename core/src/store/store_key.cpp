/*
 * Creates store keys from random bytes and converts them to and from hexadecimal text.
 */
#include "store/store_key.h"

#include <algorithm>

#include "util/hex.h"
#include "util/random.h"

namespace tavero {
StoreKey generateStoreKey() {
  const auto bytes = secureRandomBytes(StoreKey().size());
  StoreKey key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

std::string encodeStoreKey(const StoreKey& key) { return hexEncode(key); }

std::optional<StoreKey> decodeStoreKey(std::string_view text) {
  StoreKey key{};
  // Checked before decoding so the copy below fits: 64 digits give 32 bytes, while 66 would
  // overrun the array.
  if (text.size() != 2 * key.size()) return std::nullopt;
  const auto bytes = hexDecode(text);
  if (!bytes) return std::nullopt;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

}  // namespace tavero

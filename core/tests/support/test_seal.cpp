/*
 * Provides two shared seals with different keys, each built once on its first call, even with
 * several threads, and reused afterwards.
 */
#include "support/test_seal.h"

namespace tavero::test {

namespace {
StoreKey filledKey(unsigned char byte) {
  StoreKey key{};
  key.fill(byte);
  return key;
}
}  // namespace

const std::shared_ptr<const CacheSeal>& testSeal() {
  static const auto seal = std::make_shared<const CacheSeal>(filledKey(0x5A));
  return seal;
}

const std::shared_ptr<const CacheSeal>& otherTestSeal() {
  static const auto seal = std::make_shared<const CacheSeal>(filledKey(0xA5));
  return seal;
}

}  // namespace tavero::test

#pragma once
// Cache seals for tests: fixed store keys, so that files written by one part
// of a test can be read by another, and a second key that cannot open them.

#include <memory>

#include "store/cache_seal.h"

namespace tavero::test {

/// The seal of a fixed store key (the same object on every call).
const std::shared_ptr<const CacheSeal>& testSeal();

/// The seal of another fixed store key.
const std::shared_ptr<const CacheSeal>& otherTestSeal();

}  // namespace tavero::test

/*
 * Wraps the plain-text catalog comparison in a non-fatal GoogleTest expectation, so a failure
 * prints the first difference.
 */
#include "support/catalog_compare.h"

#include <gtest/gtest.h>

#include "support/catalog_difference.h"

namespace tavero::test {

void expectSameCatalog(const Catalog& a, const Catalog& b) {
  const std::string difference = catalogDifference(a, b);
  EXPECT_TRUE(difference.empty()) << difference;
}

}  // namespace tavero::test

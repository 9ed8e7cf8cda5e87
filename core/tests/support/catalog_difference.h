#pragma once
// Comparing two catalogs built over equal lists, without a test framework, so
// the fuzz targets can use it too.

#include <string>

#include "models/catalog.h"

namespace tavero::test {

/// The first place where the two catalogs, each over its own list (equal
/// entry by entry), differ, as a line of text; empty when they hold the same
/// entries at the same places: live and film lists, their categories, the
/// series with their titles, logos, groups and episodes, and the series
/// categories.
std::string catalogDifference(const Catalog& a, const Catalog& b);

}  // namespace tavero::test

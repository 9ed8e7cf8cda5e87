#pragma once
// Comparing two catalogs built over equal lists, in GoogleTest assertions.

#include "models/catalog.h"

namespace tavero::test {

/// Expects the two catalogs, each over its own list (equal entry by entry),
/// to hold the same entries at the same places: live and film lists, their
/// categories, the series with their titles, logos, groups and episodes,
/// and the series categories.
void expectSameCatalog(const Catalog& a, const Catalog& b);

}  // namespace tavero::test

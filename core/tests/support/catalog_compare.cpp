#include "support/catalog_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

namespace tavero::test {
namespace {

// Positions in each catalog's own list: the lists are equal entry by entry,
// so equal catalogs point at the same positions.
std::vector<std::size_t> positions(const Catalog& catalog, std::span<const Channel* const> items) {
  std::vector<std::size_t> out;
  for (const Channel* c : items) out.push_back(catalog.indexOf(c));
  return out;
}

void expectSameCategories(const Catalog& a, const std::vector<ChannelCategory>& ca, const Catalog& b,
                          const std::vector<ChannelCategory>& cb) {
  ASSERT_EQ(ca.size(), cb.size());
  for (std::size_t i = 0; i < ca.size(); ++i) {
    EXPECT_EQ(ca[i].name, cb[i].name) << "category " << i;
    EXPECT_EQ(positions(a, ca[i].items), positions(b, cb[i].items)) << "category " << i;
  }
}

}  // namespace

void expectSameCatalog(const Catalog& a, const Catalog& b) {
  EXPECT_EQ(positions(a, a.live()), positions(b, b.live()));
  EXPECT_EQ(positions(a, a.movies()), positions(b, b.movies()));
  expectSameCategories(a, a.liveCategories(), b, b.liveCategories());
  expectSameCategories(a, a.movieCategories(), b, b.movieCategories());
  ASSERT_EQ(a.series().size(), b.series().size());
  for (std::size_t i = 0; i < a.series().size(); ++i) {
    const Series& sa = a.series()[i];
    const Series& sb = b.series()[i];
    SCOPED_TRACE(testing::Message() << "series " << i << " '" << sb.title() << "'");
    EXPECT_EQ(sa.title(), sb.title());
    EXPECT_EQ(sa.logo(), sb.logo());
    EXPECT_TRUE(std::equal(sa.groups().begin(), sa.groups().end(), sb.groups().begin(), sb.groups().end()));
    ASSERT_EQ(sa.episodes().size(), sb.episodes().size());
    for (std::size_t e = 0; e < sa.episodes().size(); ++e) {
      EXPECT_EQ(a.indexOf(sa.episodes()[e].channel), b.indexOf(sb.episodes()[e].channel));
      EXPECT_EQ(sa.episodes()[e].season, sb.episodes()[e].season);
      EXPECT_EQ(sa.episodes()[e].episode, sb.episodes()[e].episode);
    }
  }
  ASSERT_EQ(a.seriesCategories().size(), b.seriesCategories().size());
  for (std::size_t i = 0; i < a.seriesCategories().size(); ++i) {
    const SeriesCategory& ca = a.seriesCategories()[i];
    const SeriesCategory& cb = b.seriesCategories()[i];
    EXPECT_EQ(ca.name, cb.name);
    ASSERT_EQ(ca.items.size(), cb.items.size());
    for (std::size_t k = 0; k < ca.items.size(); ++k) {
      EXPECT_EQ(ca.items[k] - a.series().data(), cb.items[k] - b.series().data()) << "series category " << i;
    }
  }
}

}  // namespace tavero::test

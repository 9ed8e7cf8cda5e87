/*
 * Compares two catalogs and describes the first mismatch as text, with an empty string meaning
 * equal. Entries are compared by their index in each catalog's own list, since pointers into two
 * separate lists differ even when the catalogs agree. The checks run from the flat lists through
 * categories and series to series categories, and stop at the first finding. Sizes are compared
 * before elements, so the loops can index both sides with one counter.
 */
#include "support/catalog_difference.h"

#include <algorithm>
#include <span>
#include <vector>

namespace tavero::test {
namespace {

// Positions in each catalog's own list: the lists are equal entry by entry,
// so equal catalogs point at the same positions.
std::vector<std::size_t> positions(const Catalog& catalog, std::span<const Channel* const> items) {
  std::vector<std::size_t> out;
  out.reserve(items.size());
  for (const Channel* c : items) out.push_back(catalog.indexOf(c));
  return out;
}

// The caller's label starts the message, so live and film categories share this code: sizes 3 and
// 4 give "live category: 3 against 4".
std::string categoriesDifference(const char* what, const Catalog& a, const std::vector<ChannelCategory>& ca,
                                 const Catalog& b, const std::vector<ChannelCategory>& cb) {
  if (ca.size() != cb.size()) {
    return std::string(what) + ": " + std::to_string(ca.size()) + " against " + std::to_string(cb.size());
  }
  for (std::size_t i = 0; i < ca.size(); ++i) {
    if (ca[i].name != cb[i].name) return std::string(what) + " " + std::to_string(i) + ": names differ";
    if (positions(a, ca[i].items) != positions(b, cb[i].items)) {
      return std::string(what) + " " + std::to_string(i) + " '" + cb[i].name.value_or("") + "': items differ";
    }
  }
  return {};
}

// Needs i to be below the series count of both catalogs; catalogDifference checks that the counts
// match before calling.
std::string seriesDifference(const Catalog& a, const Catalog& b, std::size_t i) {
  const Series& sa = a.series()[i];
  const Series& sb = b.series()[i];
  const std::string where = "series " + std::to_string(i) + " '" + std::string(sb.title()) + "'";
  if (sa.title() != sb.title()) return where + ": titles differ ('" + std::string(sa.title()) + "')";
  if (sa.logo() != sb.logo()) return where + ": logos differ";
  // The four-iterator form also compares lengths, so a group list that is only a prefix of the
  // other counts as different.
  if (!std::equal(sa.groups().begin(), sa.groups().end(), sb.groups().begin(), sb.groups().end())) {
    return where + ": groups differ";
  }
  if (sa.episodes().size() != sb.episodes().size()) {
    return where + ": " + std::to_string(sa.episodes().size()) + " episodes against " +
           std::to_string(sb.episodes().size());
  }
  for (std::size_t e = 0; e < sa.episodes().size(); ++e) {
    const Episode& ea = sa.episodes()[e];
    const Episode& eb = sb.episodes()[e];
    if (a.indexOf(ea.channel) != b.indexOf(eb.channel) || ea.season != eb.season || ea.episode != eb.episode) {
      return where + ": episode " + std::to_string(e) + " differs";
    }
  }
  return {};
}

}  // namespace

std::string catalogDifference(const Catalog& a, const Catalog& b) {
  if (positions(a, a.live()) != positions(b, b.live())) return "live lists differ";
  if (positions(a, a.movies()) != positions(b, b.movies())) return "film lists differ";
  std::string found = categoriesDifference("live category", a, a.liveCategories(), b, b.liveCategories());
  // Runs only when the live categories matched, so an earlier finding is not overwritten.
  if (found.empty()) found = categoriesDifference("film category", a, a.movieCategories(), b, b.movieCategories());
  if (!found.empty()) return found;
  if (a.series().size() != b.series().size()) {
    return std::to_string(a.series().size()) + " series against " + std::to_string(b.series().size());
  }
  for (std::size_t i = 0; i < a.series().size(); ++i) {
    found = seriesDifference(a, b, i);
    if (!found.empty()) return found;
  }
  if (a.seriesCategories().size() != b.seriesCategories().size()) return "series categories differ in number";
  for (std::size_t i = 0; i < a.seriesCategories().size(); ++i) {
    const SeriesCategory& ca = a.seriesCategories()[i];
    const SeriesCategory& cb = b.seriesCategories()[i];
    const std::string where = "series category " + std::to_string(i) + " '" + cb.name.value_or("") + "'";
    if (ca.name != cb.name) return where + ": names differ";
    if (ca.items.size() != cb.items.size()) return where + ": sizes differ";
    for (std::size_t k = 0; k < ca.items.size(); ++k) {
      // Items point into their own catalog's series storage, so subtracting the start gives an
      // index. An item for the third series gives 2 in both catalogs, although the addresses
      // differ.
      if (ca.items[k] - a.series().data() != cb.items[k] - b.series().data()) {
        return where + ": item " + std::to_string(k) + " differs";
      }
    }
  }
  return {};
}

}  // namespace tavero::test

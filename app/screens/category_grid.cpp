#include "screens/category_grid.h"

#include <algorithm>
#include <numeric>

#include <QChar>

#include "util/text.h"
#include "util/utf8.h"

namespace tavero {

namespace {

// Lower-cases code point by code point (the simple mapping: one code point
// stays one) straight into the UTF-16 buffer; no allocation per title.
void appendLowerUtf16(std::u16string& out, std::string_view title) {
  std::size_t pos = 0;
  char32_t cp = 0;
  while (pos < title.size()) {
    const auto byte = static_cast<unsigned char>(title[pos]);
    if (byte < 0x80) {
      out.push_back(static_cast<char16_t>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte));
      ++pos;
      continue;
    }
    if (!nextCodePoint(title, pos, cp)) break;
    cp = QChar::toLower(cp);
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
}

std::vector<std::uint32_t> identity(std::size_t n) {
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  return order;
}

}  // namespace

GridSortKeys::GridSortKeys(std::size_t count, const std::function<Item(std::size_t)>& item) {
  offsets_.reserve(count + 1);
  prefixes_.reserve(count);
  rating_.reserve(count);
  added_.reserve(count);
  names_.reserve(count * 24);
  for (std::size_t i = 0; i < count; ++i) {
    const Item it = item(i);
    const std::size_t start = names_.size();
    appendLowerUtf16(names_, it.title);
    offsets_.push_back(static_cast<std::uint32_t>(names_.size()));
    std::uint64_t prefix = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      prefix = (prefix << 16) | (start + k < names_.size() ? names_[start + k] : 0u);
    }
    prefixes_.push_back(prefix);
    rating_.push_back(it.rating.value_or(0.0));
    added_.push_back(it.added.value_or(0));
    anyRating_ = anyRating_ || it.rating.has_value();
    anyAdded_ = anyAdded_ || it.added.has_value();
  }
}

std::vector<std::uint32_t> gridOrder(const GridSortKeys& keys, GridSort sort) {
  std::vector<std::uint32_t> order = identity(keys.size());
  switch (sort) {
    case GridSort::original:
      break;
    case GridSort::nameAsc:
    case GridSort::nameDesc: {
      // Pairs of prefix and index sort in one contiguous array; only equal
      // prefixes read the names.
      std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(order.size());
      for (std::uint32_t i = 0; i < keyed.size(); ++i) keyed[i] = {keys.prefixes_[i], i};
      const bool desc = sort == GridSort::nameDesc;
      std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return desc ? b.first < a.first : a.first < b.first;
        return desc ? keys.name(b.second) < keys.name(a.second) : keys.name(a.second) < keys.name(b.second);
      });
      for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].second;
      break;
    }
    case GridSort::recent:
      std::sort(order.begin(), order.end(),
                [&](std::uint32_t a, std::uint32_t b) { return keys.added(b) < keys.added(a); });
      break;
    case GridSort::rating:
      std::sort(order.begin(), order.end(),
                [&](std::uint32_t a, std::uint32_t b) { return keys.rating(b) < keys.rating(a); });
      break;
  }
  return order;
}

GridOrders GridOrders::make(std::size_t count, const std::function<GridSortKeys::Item(std::size_t)>& item) {
  GridOrders orders;
  orders.keys = GridSortKeys(count, item);
  orders.byName = gridOrder(orders.keys, GridSort::nameAsc);
  // Orders the menu does not offer are never asked for.
  if (orders.keys.anyAdded()) orders.byRecent = gridOrder(orders.keys, GridSort::recent);
  if (orders.keys.anyRating()) orders.byRating = gridOrder(orders.keys, GridSort::rating);
  return orders;
}

GridSortKeys::Item gridKeyOfChannel(const Channel& channel, const XtreamCategories* categories) {
  GridSortKeys::Item item{channel.name(), std::nullopt, std::nullopt};
  if (categories == nullptr || channel.kind() != ContentKind::movie) return item;
  if (categories->vodRatings().empty() && categories->vodAdded().empty()) return item;
  // The stream id once for both values.
  const auto stream = panelStreamOfUrl(channel.url());
  if (!stream) return item;
  if (const auto it = categories->vodRatings().find(stream->streamId); it != categories->vodRatings().end()) {
    item.rating = it->second;
  }
  if (const auto it = categories->vodAdded().find(stream->streamId); it != categories->vodAdded().end()) {
    item.added = it->second;
  }
  return item;
}

GridSortKeys::Item gridKeyOfSeries(const Series& series, const XtreamCategories* categories) {
  GridSortKeys::Item item{series.title(), std::nullopt, std::nullopt};
  if (categories == nullptr) return item;
  item.rating = categories->ratingOfSeries(series.title());
  item.added = categories->addedOfSeries(series.title());
  return item;
}

std::vector<GridSort> gridSortsOffered(bool anyAdded, bool anyRating) {
  std::vector<GridSort> sorts{GridSort::original, GridSort::nameAsc, GridSort::nameDesc};
  if (anyAdded) sorts.push_back(GridSort::recent);
  if (anyRating) sorts.push_back(GridSort::rating);
  return sorts;
}

std::vector<std::uint32_t> gridShown(std::size_t viewSize, const std::vector<std::uint32_t>* matches, GridSort sort,
                                     const GridOrders* orders) {
  const std::vector<std::uint32_t>* order = nullptr;
  bool backwards = false;
  if (orders != nullptr && orders->keys.size() == viewSize) {
    switch (sort) {
      case GridSort::original:
        break;
      case GridSort::nameAsc:
        order = &orders->byName;
        break;
      case GridSort::nameDesc:
        order = &orders->byName;
        backwards = true;
        break;
      case GridSort::recent:
        order = &orders->byRecent;
        break;
      case GridSort::rating:
        order = &orders->byRating;
        break;
    }
    if (order != nullptr && order->size() != viewSize) order = nullptr;  // not offered: the view's order
  }
  if (order == nullptr) return matches != nullptr ? *matches : identity(viewSize);
  if (matches == nullptr) {
    return backwards ? std::vector<std::uint32_t>(order->rbegin(), order->rend()) : *order;
  }
  // The matches in the order: a walk of the whole order over a mark per
  // item, linear whatever the number of matches.
  std::vector<char> matched(viewSize, 0);
  for (const std::uint32_t i : *matches) {
    if (i < viewSize) matched[i] = 1;
  }
  std::vector<std::uint32_t> shown;
  shown.reserve(matches->size());
  auto keep = [&](std::uint32_t i) {
    if (matched[i] != 0) shown.push_back(i);
  };
  if (backwards) {
    std::for_each(order->rbegin(), order->rend(), keep);
  } else {
    std::for_each(order->begin(), order->end(), keep);
  }
  return shown;
}

std::optional<std::size_t> gridSelectedRow(std::span<const std::uint32_t> shown, std::optional<std::uint32_t> stored) {
  if (shown.empty()) return std::nullopt;
  if (stored) {
    const auto it = std::find(shown.begin(), shown.end(), *stored);
    if (it != shown.end()) return static_cast<std::size_t>(it - shown.begin());
  }
  return 0;
}

GridMessage gridMessage(std::size_t viewSize, std::size_t shownCount, std::string_view query) {
  if (shownCount > 0) return GridMessage::none;
  return viewSize > 0 && !gridQuery(query).empty() ? GridMessage::noMatch : GridMessage::empty;
}

std::string gridQuery(std::string_view typed) { return std::string(trimText(typed)); }

}  // namespace tavero

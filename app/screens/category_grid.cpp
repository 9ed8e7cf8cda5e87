#include "screens/category_grid.h"

#include <algorithm>
#include <numeric>

#include "util/text.h"
#include "util/utf8.h"

namespace tavero {

namespace {

void appendLowerUtf16(std::u16string& out, std::string_view title) {
  const std::string lower = toLowerText(title);
  std::size_t pos = 0;
  char32_t cp = 0;
  while (nextCodePoint(lower, pos, cp)) {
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
  rating_.reserve(count);
  added_.reserve(count);
  names_.reserve(count * 24);
  for (std::size_t i = 0; i < count; ++i) {
    const Item it = item(i);
    appendLowerUtf16(names_, it.title);
    offsets_.push_back(static_cast<std::uint32_t>(names_.size()));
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
      std::sort(order.begin(), order.end(),
                [&](std::uint32_t a, std::uint32_t b) { return keys.name(a) < keys.name(b); });
      break;
    case GridSort::nameDesc:
      std::sort(order.begin(), order.end(),
                [&](std::uint32_t a, std::uint32_t b) { return keys.name(b) < keys.name(a); });
      break;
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

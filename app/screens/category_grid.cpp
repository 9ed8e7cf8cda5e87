#include "screens/category_grid.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <thread>

#include <QChar>

#include "util/parallel.h"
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

// Views smaller than this are keyed and sorted on the calling thread: a
// thread costs more than it saves there.
constexpr std::size_t kParallelFrom = 16'384;

// How many parts a view of n items is split into: up to four threads, each
// with at least half the threshold's items.
std::size_t partsFor(std::size_t n) {
  if (n < kParallelFrom) return 1;
  const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
  return std::max<std::size_t>(1, std::min<std::size_t>({cores, 4, n / (kParallelFrom / 2)}));
}

// Runs work(part) for every part in [0, parts), the first on this thread,
// the others on threads of their own; returns once all are done.
void forEachPart(std::size_t parts, const std::function<void(std::size_t)>& work) {
  if (parts <= 1) {
    work(0);
    return;
  }
  TaskThreads threads;
  for (std::size_t p = 1; p < parts; ++p) threads.start([&work, p] { work(p); });
  work(0);
  threads.rethrow();
}

// std::sort in parts on a few threads, then the sorted runs merged pairwise
// (each round's merges also in parallel).
template <typename T, typename Less>
void parallelSort(std::vector<T>& items, Less less) {
  const std::size_t parts = partsFor(items.size());
  if (parts <= 1) {
    std::sort(items.begin(), items.end(), less);
    return;
  }
  std::vector<std::size_t> bounds(parts + 1);
  for (std::size_t p = 0; p <= parts; ++p) bounds[p] = items.size() * p / parts;
  forEachPart(parts, [&](std::size_t p) {
    std::sort(items.begin() + static_cast<std::ptrdiff_t>(bounds[p]),
              items.begin() + static_cast<std::ptrdiff_t>(bounds[p + 1]), less);
  });
  std::vector<T> merged(items.size());
  while (bounds.size() > 2) {
    const std::size_t runs = bounds.size() - 1;
    forEachPart((runs + 1) / 2, [&](std::size_t pair) {
      const std::size_t first = bounds[2 * pair];
      const std::size_t middle = bounds[std::min(2 * pair + 1, runs)];
      const std::size_t last = bounds[std::min(2 * pair + 2, runs)];
      const auto at = [](std::vector<T>& v, std::size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
      std::merge(at(items, first), at(items, middle), at(items, middle), at(items, last), at(merged, first), less);
    });
    items.swap(merged);
    std::vector<std::size_t> next;
    for (std::size_t i = 0; i < bounds.size(); i += 2) next.push_back(bounds[i]);
    if (next.back() != bounds.back()) next.push_back(bounds.back());
    bounds = std::move(next);
  }
}

// The indexes of n items, largest value first: values and indexes sort
// together, so a comparison reads no other array.
template <typename ValueOf>
std::vector<std::uint32_t> largestFirst(std::size_t n, ValueOf valueOf) {
  using Value = decltype(valueOf(std::uint32_t{0}));
  std::vector<std::pair<Value, std::uint32_t>> keyed(n);
  for (std::uint32_t i = 0; i < n; ++i) keyed[i] = {valueOf(i), i};
  parallelSort(keyed, [](const auto& a, const auto& b) { return b.first < a.first; });
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = keyed[i].second;
  return order;
}

}  // namespace

GridSortKeys::GridSortKeys(std::size_t count, const std::function<Item(std::size_t)>& item)
    : offsets_(count + 1, 0), prefixes_(count), rating_(count), added_(count) {
  // Each part lower-cases its titles into a buffer of its own (offsets
  // relative to it); the buffers are joined afterwards.
  const std::size_t parts = partsFor(count);
  std::vector<std::u16string> names(parts);
  std::vector<char> anyRating(parts, 0);
  std::vector<char> anyAdded(parts, 0);
  const auto bound = [&](std::size_t p) { return count * p / parts; };
  forEachPart(parts, [&](std::size_t p) {
    std::u16string& buffer = names[p];
    buffer.reserve((bound(p + 1) - bound(p)) * 24);
    for (std::size_t i = bound(p); i < bound(p + 1); ++i) {
      const Item it = item(i);
      const std::size_t start = buffer.size();
      appendLowerUtf16(buffer, it.title);
      offsets_[i + 1] = static_cast<std::uint32_t>(buffer.size());
      std::uint64_t words[2] = {0, 0};
      for (std::size_t k = 0; k < 8; ++k) {
        const std::uint64_t unit = start + k < buffer.size() ? buffer[start + k] : 0U;
        words[k / 4] = (words[k / 4] << 16) | unit;
      }
      prefixes_[i] = Prefix{words[0], words[1]};
      // A rating that is no number would break the order's comparisons.
      const double rating = it.rating.value_or(0.0);
      rating_[i] = std::isnan(rating) ? 0.0 : rating;
      added_[i] = it.added.value_or(0);
      anyRating[p] = anyRating[p] != 0 || it.rating.has_value() ? 1 : 0;
      anyAdded[p] = anyAdded[p] != 0 || it.added.has_value() ? 1 : 0;
    }
  });
  std::size_t total = 0;
  for (const std::u16string& buffer : names) total += buffer.size();
  names_.reserve(total);
  for (std::size_t p = 0; p < parts; ++p) {
    const auto base = static_cast<std::uint32_t>(names_.size());
    names_ += names[p];
    for (std::size_t i = bound(p); i < bound(p + 1); ++i) offsets_[i + 1] += base;
    anyRating_ = anyRating_ || anyRating[p] != 0;
    anyAdded_ = anyAdded_ || anyAdded[p] != 0;
  }
}

std::vector<std::uint32_t> gridOrder(const GridSortKeys& keys, GridSort sort) {
  const std::size_t n = keys.size();
  switch (sort) {
    case GridSort::original:
      return identity(n);
    case GridSort::nameAsc:
    case GridSort::nameDesc: {
      // Prefixes and indexes sort in one contiguous array; only equal
      // prefixes read the names.
      struct Keyed {
        std::uint64_t high;
        std::uint64_t low;
        std::uint32_t index;
      };
      std::vector<Keyed> keyed(n);
      for (std::uint32_t i = 0; i < n; ++i) keyed[i] = {keys.prefixes_[i].high, keys.prefixes_[i].low, i};
      const auto less = [&keys](const Keyed& a, const Keyed& b) {
        if (a.high != b.high) return a.high < b.high;
        if (a.low != b.low) return a.low < b.low;
        return keys.name(a.index) < keys.name(b.index);
      };
      if (sort == GridSort::nameAsc) {
        parallelSort(keyed, less);
      } else {
        parallelSort(keyed, [&less](const Keyed& a, const Keyed& b) { return less(b, a); });
      }
      std::vector<std::uint32_t> order(n);
      for (std::size_t i = 0; i < n; ++i) order[i] = keyed[i].index;
      return order;
    }
    case GridSort::recent:
      return largestFirst(n, [&keys](std::uint32_t i) { return keys.added(i); });
    case GridSort::rating:
      return largestFirst(n, [&keys](std::uint32_t i) { return keys.rating(i); });
  }
  return identity(n);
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

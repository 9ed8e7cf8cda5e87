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

// The indexes 0 … n-1 in the order `less`, sorted on a few threads. Each
// index is dealt into a part by splitters drawn from a sample of coarse keys
// (`keyOf`, ordered by `keyLess`), so every part holds a range of the order
// and is sorted in place on its own: no merge and no second buffer. The only
// memory touched afresh is the order itself, which matters: first writes to
// new pages are slow (a fault each) next to the sort, and the coarse keys
// and names they compare are already in memory.
// `less` must agree with the coarse keys: keyLess(key(a), key(b)) implies
// less(a, b), and equal coarse keys leave the decision to `less`.
template <typename KeyOf, typename KeyLess, typename Less>
std::vector<std::uint32_t> sortedIndexes(std::size_t n, KeyOf keyOf, KeyLess keyLess, Less less) {
  std::vector<std::uint32_t> order(n);
  const std::size_t parts = partsFor(n);
  if (parts <= 1) {
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    std::sort(order.begin(), order.end(), less);
    return order;
  }
  using Key = decltype(keyOf(std::uint32_t{0}));
  // A sample spread evenly over the view; its quantiles split the parts.
  const std::size_t sampleCount = std::min<std::size_t>(n, parts * 256);
  std::vector<Key> sample(sampleCount);
  for (std::size_t k = 0; k < sampleCount; ++k) sample[k] = keyOf(static_cast<std::uint32_t>(k * n / sampleCount));
  std::sort(sample.begin(), sample.end(), keyLess);
  std::vector<Key> splitters(parts - 1);
  for (std::size_t p = 1; p < parts; ++p) splitters[p - 1] = sample[p * sampleCount / parts];
  // Equal coarse keys always land in the same part.
  const auto partOf = [&](std::uint32_t i) {
    return static_cast<std::size_t>(std::upper_bound(splitters.begin(), splitters.end(), keyOf(i), keyLess) -
                                    splitters.begin());
  };
  // Each thread counts, then places, the indexes of its own slice of the
  // view; counts[slice][part] gives every slice a disjoint place per part.
  const auto sliceBound = [&](std::size_t slice) { return n * slice / parts; };
  std::vector<std::vector<std::size_t>> counts(parts, std::vector<std::size_t>(parts, 0));
  forEachPart(parts, [&](std::size_t slice) {
    for (std::size_t i = sliceBound(slice); i < sliceBound(slice + 1); ++i) {
      ++counts[slice][partOf(static_cast<std::uint32_t>(i))];
    }
  });
  std::vector<std::size_t> partStart(parts + 1, 0);
  std::vector<std::vector<std::size_t>> next(parts, std::vector<std::size_t>(parts, 0));
  std::size_t at = 0;
  for (std::size_t part = 0; part < parts; ++part) {
    partStart[part] = at;
    for (std::size_t slice = 0; slice < parts; ++slice) {
      next[slice][part] = at;
      at += counts[slice][part];
    }
  }
  partStart[parts] = at;
  forEachPart(parts, [&](std::size_t slice) {
    std::vector<std::size_t>& place = next[slice];
    for (std::size_t i = sliceBound(slice); i < sliceBound(slice + 1); ++i) {
      const auto index = static_cast<std::uint32_t>(i);
      order[place[partOf(index)]++] = index;
    }
  });
  forEachPart(parts, [&](std::size_t part) {
    std::sort(order.begin() + static_cast<std::ptrdiff_t>(partStart[part]),
              order.begin() + static_cast<std::ptrdiff_t>(partStart[part + 1]), less);
  });
  return order;
}

// The indexes of n items, largest value first.
template <typename ValueOf>
std::vector<std::uint32_t> largestFirst(std::size_t n, ValueOf valueOf) {
  using Value = decltype(valueOf(std::uint32_t{0}));
  const auto larger = [](Value a, Value b) { return b < a; };
  return sortedIndexes(n, valueOf, larger, [&](std::uint32_t a, std::uint32_t b) { return valueOf(b) < valueOf(a); });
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
      // The packed prefixes decide nearly every comparison; only equal
      // prefixes read the names.
      using Prefix = GridSortKeys::Prefix;
      const auto prefixLess = [](const Prefix& a, const Prefix& b) {
        return a.high != b.high ? a.high < b.high : a.low < b.low;
      };
      const auto prefixOf = [&keys](std::uint32_t i) { return keys.prefixes_[i]; };
      const auto less = [&keys, &prefixLess](std::uint32_t a, std::uint32_t b) {
        const Prefix& pa = keys.prefixes_[a];
        const Prefix& pb = keys.prefixes_[b];
        if (pa.high != pb.high || pa.low != pb.low) return prefixLess(pa, pb);
        return keys.name(a) < keys.name(b);
      };
      if (sort == GridSort::nameAsc) return sortedIndexes(n, prefixOf, prefixLess, less);
      return sortedIndexes(
          n, prefixOf, [&prefixLess](const Prefix& a, const Prefix& b) { return prefixLess(b, a); },
          [&less](std::uint32_t a, std::uint32_t b) { return less(b, a); });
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

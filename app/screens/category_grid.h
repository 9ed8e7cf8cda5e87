#pragma once
// The category grid's rules over one view: its sort orders, which of them
// the menu offers, the shown list (filter, then order) as a vector of
// indexes into the view, the selected item and the text shown when nothing
// is. Plain values (no Qt): the keys of a view are made once, off the GUI
// thread, and every later sort or keystroke only walks index vectors.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/catalog.h"
#include "models/channel.h"
#include "sources/xtream_categories.h"

namespace tavero {

/// The grid's orders, in menu order.
enum class GridSort { original, nameAsc, nameDesc, recent, rating };
inline constexpr int kGridSortCount = 5;

/// What the orders compare, per item of the view (by its place in the
/// view). Titles are lower-cased once and kept as UTF-16 in one buffer:
/// names compare by code units, with no locale collation.
class GridSortKeys {
 public:
  struct Item {
    std::string_view title;
    std::optional<double> rating;
    std::optional<std::int64_t> added;
  };

  GridSortKeys() = default;
  /// Reads item(i) for i in [0, count); a large view from a few threads at
  /// once, so `item` must be safe to call concurrently.
  GridSortKeys(std::size_t count, const std::function<Item(std::size_t)>& item);

  [[nodiscard]] std::size_t size() const noexcept { return rating_.size(); }
  /// The lower-cased title at i, in UTF-16 code units.
  [[nodiscard]] std::u16string_view name(std::size_t i) const noexcept {
    return std::u16string_view(names_).substr(offsets_[i], offsets_[i + 1] - offsets_[i]);
  }
  /// An absent rating or added time counts as 0.
  [[nodiscard]] double rating(std::size_t i) const noexcept { return rating_[i]; }
  [[nodiscard]] std::int64_t added(std::size_t i) const noexcept { return added_[i]; }
  /// Some item of the view has a rating / an added time: the menu offers
  /// that order.
  [[nodiscard]] bool anyRating() const noexcept { return anyRating_; }
  [[nodiscard]] bool anyAdded() const noexcept { return anyAdded_; }

 private:
  std::u16string names_;
  std::vector<std::uint32_t> offsets_{0};
  /// The first eight code units of each name, packed four to a word
  /// (zero-padded): nearly every comparison of a name sort ends at these.
  struct Prefix {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
  };
  std::vector<Prefix> prefixes_;
  friend std::vector<std::uint32_t> gridOrder(const GridSortKeys& keys, GridSort sort);
  std::vector<double> rating_;
  std::vector<std::int64_t> added_;
  bool anyRating_ = false;
  bool anyAdded_ = false;
};

/// What a film or live channel and a series are sorted by: the title, and
/// the panel's rating and added time (films by their stream id, series by
/// their title), read once.
[[nodiscard]] GridSortKeys::Item gridKeyOfChannel(const Channel& channel, const XtreamCategories* categories);
[[nodiscard]] GridSortKeys::Item gridKeyOfSeries(const Series& series, const XtreamCategories* categories);

/// The whole view in an order: indexes into the view. `original` is
/// 0, 1, 2, …; nameAsc by lower-cased title, nameDesc the reverse
/// comparison; recent by added time, rating by rating, both largest first
/// (an absent value counting as 0). Equal keys keep no particular order.
/// A large view is sorted in parts on a few threads, then merged.
[[nodiscard]] std::vector<std::uint32_t> gridOrder(const GridSortKeys& keys, GridSort sort);

/// The orders of a view, each made once. Thread-safe to read once made.
struct GridOrders {
  GridSortKeys keys;
  /// By GridSort; original stays empty (the identity needs no vector).
  std::vector<std::uint32_t> byName;
  std::vector<std::uint32_t> byRecent;
  std::vector<std::uint32_t> byRating;
  /// Makes the keys and the three sorted orders (nameDesc walks byName
  /// backwards); the work of one view, for a worker thread.
  [[nodiscard]] static GridOrders make(std::size_t count, const std::function<GridSortKeys::Item(std::size_t)>& item);
};

/// The orders the menu offers: the first three always, recent when some
/// item has an added time, rating when some item has a rating.
[[nodiscard]] std::vector<GridSort> gridSortsOffered(bool anyAdded, bool anyRating);

/// The shown list: `matches` (ascending view indexes, or null for every
/// item) in the order `sort`, read from `orders` (which may be null while
/// not made yet: the view's own order then).
[[nodiscard]] std::vector<std::uint32_t> gridShown(std::size_t viewSize, const std::vector<std::uint32_t>* matches,
                                                   GridSort sort, const GridOrders* orders);

/// The selected item's row in the shown list: the stored item's row when
/// it is shown, else the first row, else none (nothing shown).
[[nodiscard]] std::optional<std::size_t> gridSelectedRow(std::span<const std::uint32_t> shown,
                                                         std::optional<std::uint32_t> stored);

/// What the empty grid says: the no-match text when a query is typed and
/// the view has items, else the empty text; nothing while items show.
enum class GridMessage { none, empty, noMatch };
[[nodiscard]] GridMessage gridMessage(std::size_t viewSize, std::size_t shownCount, std::string_view query);

/// The query as the filter reads it: trimmed.
[[nodiscard]] std::string gridQuery(std::string_view typed);

}  // namespace tavero

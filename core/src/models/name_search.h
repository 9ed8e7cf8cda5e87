#pragma once
// Instant search over the names of one list: "contains" after case folding.
// The names are folded once (foldCaseText, the folding every search uses)
// into one contiguous table, so a filter is a scan over one buffer. Results
// are cached by query, and a query that contains an earlier one is filtered
// over that earlier result only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavero {

class Channel;
class Series;

/// The folded names of a list, in list order: one character buffer plus the
/// offsets of each name. Immutable; thread-safe reads.
class FoldedNames {
 public:
  FoldedNames() = default;
  /// Folds `count` names, name(i) for i in [0, count).
  FoldedNames(std::size_t count, const std::function<std::string_view(std::size_t)>& name);

  static FoldedNames ofChannels(std::span<const Channel* const> channels);
  static FoldedNames ofSeries(std::span<const Series* const> series);

  std::size_t size() const noexcept { return offsets_.empty() ? 0 : offsets_.size() - 1; }
  /// The folded name at `index`.
  std::string_view at(std::size_t index) const noexcept {
    return std::string_view(text_).substr(offsets_[index], offsets_[index + 1] - offsets_[index]);
  }

  /// Indexes of the names containing `folded` (an already folded query),
  /// ascending. An empty query matches every name.
  std::vector<std::uint32_t> filter(std::string_view folded) const;
  /// The same, restricted to `candidates` (ascending indexes of this table).
  std::vector<std::uint32_t> filter(std::string_view folded, std::span<const std::uint32_t> candidates) const;

 private:
  std::string text_;
  std::vector<std::uint32_t> offsets_;  // size() + 1 entries
};

/// The search of one list: its folded names plus a cache of results by
/// folded query. Thread-safe.
class NameSearch {
 public:
  using Result = std::shared_ptr<const std::vector<std::uint32_t>>;

  explicit NameSearch(FoldedNames names, std::size_t cacheSize = 64);

  /// Indexes (ascending) of the names that contain the query, trimmed and
  /// folded; an empty query matches every name. A cached query costs one
  /// lookup; a query containing a cached one filters that result only.
  Result find(std::string_view query) const;

  const FoldedNames& names() const noexcept { return names_; }
  /// How many filters ran (cache misses); for tests and diagnostics.
  std::size_t filterCount() const;
  /// How many of them scanned all names rather than an earlier result.
  std::size_t fullScanCount() const;

 private:
  struct Entry {
    Result result;
    std::list<std::string>::iterator age;
  };

  FoldedNames names_;
  std::size_t cacheSize_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, Entry> cache_;
  mutable std::list<std::string> ages_;  // most recent first
  mutable std::size_t filters_ = 0;
  mutable std::size_t fullScans_ = 0;
};

/// The searches of several lists of one playlist, cached by list: a list is
/// folded the first time it is searched. A list is named by the address of
/// its first element and its size (the views of a catalog or an index stay
/// put while it lives). Thread-safe.
class NameSearchCache {
 public:
  const NameSearch& forChannels(std::span<const Channel* const> channels) const;
  const NameSearch& forSeries(std::span<const Series* const> series) const;

  /// find() on the list's search.
  NameSearch::Result find(std::span<const Channel* const> channels, std::string_view query) const {
    return forChannels(channels).find(query);
  }
  NameSearch::Result find(std::span<const Series* const> series, std::string_view query) const {
    return forSeries(series).find(query);
  }

 private:
  struct ListKey {
    const void* data;
    std::size_t size;
    bool operator==(const ListKey&) const = default;
  };
  struct ListKeyHash {
    std::size_t operator()(const ListKey& k) const noexcept {
      return std::hash<const void*>{}(k.data) ^ (k.size * 0x9e3779b97f4a7c15ull);
    }
  };
  // One list's search, folded once by its first caller; callers for other
  // lists fold theirs at the same time (the map's lock is not held while a
  // list is folded).
  struct Slot {
    std::once_flag once;
    std::optional<NameSearch> search;
  };
  const NameSearch& get(ListKey key, const std::function<FoldedNames()>& fold) const;

  mutable std::mutex mutex_;
  mutable std::unordered_map<ListKey, std::unique_ptr<Slot>, ListKeyHash> lists_;
};

}  // namespace tavero

#pragma once
// A read-only text-keyed map for large look-up tables whose keys can be
// derived again from the stored values (content keys from entry URLs,
// episode URLs from episodes). Keys are never stored: the table keeps a
// 32-bit hash per value, sorted, and when hashes agree the caller's
// comparison decides. Building it is a few sequential passes over two flat
// arrays (a radix sort), with no allocation per entry and no random access
// into a large table, which is what makes a hash map of 300,000 entries slow.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace tavero {

/// The hash HashedKeyTable users give their key texts.
[[nodiscard]] inline std::uint32_t hashKeyText(std::string_view text) noexcept {
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(text));
}

template <typename Value>
class HashedKeyTable {
 public:
  /// Collects values before build.
  class Builder {
   public:
    void reserve(std::size_t count) {
      hashes_.reserve(count);
      values_.reserve(count);
    }
    void add(std::uint32_t hash, Value value) {
      hashes_.push_back(hash);
      values_.push_back(std::move(value));
    }

   private:
    friend class HashedKeyTable;
    std::vector<std::uint32_t> hashes_;
    std::vector<Value> values_;
  };

  /// The table of the builder's values: of several values with one key
  /// (sameKey(a, b) true) the one added last is kept.
  template <typename SameKey>
  static HashedKeyTable build(Builder builder, SameKey&& sameKey) {
    const std::size_t n = builder.values_.size();
    if (n > 0xFFFFFFFFu) throw std::length_error("HashedKeyTable too large");
    // (hash, position) pairs sorted by hash; the sort is stable, so values
    // with one hash stay in the order they were added.
    std::vector<std::uint64_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = std::uint64_t{builder.hashes_[i]} << 32 | i;
    radixSortByHash(order);

    HashedKeyTable table;
    table.hashes_.reserve(n);
    table.values_.reserve(n);
    for (std::size_t run = 0; run < n;) {
      const auto hash = static_cast<std::uint32_t>(order[run] >> 32);
      std::size_t end = run + 1;
      while (end < n && static_cast<std::uint32_t>(order[end] >> 32) == hash) ++end;
      // Within a run of one hash (almost always one value, or several with
      // one key), keep each key's last value.
      for (std::size_t i = run; i < end; ++i) {
        const Value& value = builder.values_[order[i] & 0xFFFFFFFFu];
        bool later = false;
        for (std::size_t j = i + 1; j < end && !later; ++j) {
          later = sameKey(value, builder.values_[order[j] & 0xFFFFFFFFu]);
        }
        if (later) continue;
        table.hashes_.push_back(hash);
        table.values_.push_back(value);
      }
      run = end;
    }
    return table;
  }

  /// The value whose key has this hash and satisfies sameKey, or nullptr.
  template <typename SameKey>
  const Value* find(std::uint32_t hash, SameKey&& sameKey) const {
    const auto first = std::lower_bound(hashes_.begin(), hashes_.end(), hash);
    for (auto it = first; it != hashes_.end() && *it == hash; ++it) {
      const Value& value = values_[static_cast<std::size_t>(it - hashes_.begin())];
      if (sameKey(value)) return &value;
    }
    return nullptr;
  }

  std::size_t size() const noexcept { return values_.size(); }
  bool empty() const noexcept { return values_.empty(); }
  /// One value per distinct key, in no particular order.
  std::span<const Value> values() const noexcept { return values_; }

 private:
  // LSD radix sort on the upper 32 bits, one byte a pass; stable.
  static void radixSortByHash(std::vector<std::uint64_t>& items) {
    std::vector<std::uint64_t> scratch(items.size());
    for (int shift = 32; shift < 64; shift += 8) {
      std::array<std::size_t, 257> starts{};
      for (const std::uint64_t item : items) ++starts[((item >> shift) & 0xFF) + 1];
      for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
      for (const std::uint64_t item : items) scratch[starts[(item >> shift) & 0xFF]++] = item;
      items.swap(scratch);
    }
  }

  std::vector<std::uint32_t> hashes_;  // sorted
  std::vector<Value> values_;          // values_[i] has hashes_[i]
};

}  // namespace tavero

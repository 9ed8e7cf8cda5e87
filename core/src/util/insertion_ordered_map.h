#pragma once
// A string-keyed map that iterates in insertion order. Replacing the value of
// an existing key keeps the key's place. Look-ups take string views without
// building a std::string.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavero {

/// Hash for unordered containers keyed by std::string that also accepts
/// std::string_view look-ups (use with std::equal_to<>).
struct TransparentStringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <class V>
class InsertionOrderedMap {
 public:
  using Entry = std::pair<std::string, V>;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  /// Sets key to value: an existing key keeps its place, a new key is appended.
  V& put(std::string key, V value) {
    if (auto it = index_.find(key); it != index_.end()) {
      V& slot = entries_[it->second].second;
      slot = std::move(value);
      return slot;
    }
    index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
    return entries_.back().second;
  }

  /// The value of key, created (default-constructed, appended) on first need.
  V& getOrCreate(std::string_view key) {
    if (auto it = index_.find(key); it != index_.end()) return entries_[it->second].second;
    index_.emplace(std::string(key), entries_.size());
    entries_.emplace_back(std::string(key), V{});
    return entries_.back().second;
  }

  const V* find(std::string_view key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  V* find(std::string_view key) {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  bool contains(std::string_view key) const { return index_.find(key) != index_.end(); }

  /// Position of key in insertion order, or npos.
  std::size_t indexOf(std::string_view key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? npos : it->second;
  }
  const Entry& at(std::size_t position) const { return entries_[position]; }
  /// The value at a position from indexOf (the key cannot change).
  V& valueAt(std::size_t position) { return entries_[position].second; }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(std::size_t n) {
    entries_.reserve(n);
    index_.reserve(n);
  }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  /// Applies fn to every value in order (keys stay as they are).
  template <class Fn>
  void forEachValue(Fn&& fn) {
    for (auto& entry : entries_) fn(entry.first, entry.second);
  }

  /// Same keys in the same order with equal values.
  bool operator==(const InsertionOrderedMap& other) const { return entries_ == other.entries_; }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t, TransparentStringHash, std::equal_to<>> index_;
};

}  // namespace tavero

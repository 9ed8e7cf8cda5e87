#pragma once
// The watch history of one playlist source: newest first, one entry per
// library key, at most kCap entries. An immutable value.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/instant.h"
#include "util/json.h"

namespace tavero {

struct HistoryEntry {
  std::string key;
  Instant watchedAt{};
  bool operator==(const HistoryEntry&) const = default;
};

class WatchHistory {
 public:
  static constexpr std::size_t kCap = 100;

  WatchHistory();
  /// The shared empty history.
  static const WatchHistory& empty();

  /// The history with key first (watched at `at`), its older entry dropped,
  /// cut to kCap entries.
  [[nodiscard]] WatchHistory record(std::string_view key, Instant at) const;
  /// The history without any entry of key; always a new value (compare sizes
  /// to tell whether something went).
  [[nodiscard]] WatchHistory remove(std::string_view key) const;

  [[nodiscard]] bool isEmpty() const { return entries_->empty(); }
  [[nodiscard]] std::size_t size() const { return entries_->size(); }
  /// Newest first.
  [[nodiscard]] const std::vector<HistoryEntry>& entries() const { return *entries_; }

  /// Array of {"k": key, "t": time}, newest first.
  [[nodiscard]] OrderedJson toJson() const;
  /// Tolerant: a non-array gives the empty history; elements without a
  /// non-empty "k" or a readable "t" are skipped; the first element of a key
  /// wins. Sorted newest first and cut to kCap.
  [[nodiscard]] static WatchHistory fromJson(const OrderedJson& value);

 private:
  explicit WatchHistory(std::shared_ptr<const std::vector<HistoryEntry>> entries) : entries_(std::move(entries)) {}

  std::shared_ptr<const std::vector<HistoryEntry>> entries_;
};

}  // namespace tavero

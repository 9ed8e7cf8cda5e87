#pragma once
// Resume points of films and episodes: one WatchProgress per item and the
// ProgressBook of a playlist source. Both are immutable values; a change
// gives a new value.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/instant.h"
#include "util/json.h"

namespace tavero {

/// Where playback of one item stopped.
struct WatchProgress {
  /// Last position; equals `duration` once the end was reached.
  std::chrono::microseconds position{0};
  /// Total length the player reported when the position was taken.
  std::chrono::microseconds duration{0};
  /// When the position was taken (UTC).
  Instant updatedAt{};
  /// Watched; once set it stays set for the life of the entry.
  bool completed = false;

  /// Positions from here on count as started.
  static constexpr std::chrono::seconds kStartedAfter{15};

  /// The closing-credits zone of an item of this length: 4 % of the length
  /// in whole milliseconds (rounded half away from zero), at least 90 s. The
  /// player times its up-next offer for films with it too.
  [[nodiscard]] static std::chrono::microseconds creditsWindow(std::chrono::microseconds duration);

  /// The progress after one playback observation. The item completes when
  /// playback ended, when it already was completed, or when a positive
  /// position lies within the credits window of a positive duration. An
  /// ended item stores its duration as position, unless it ended at a
  /// positive position before the credits of a positive duration (the
  /// connection was cut): that is an observation like any other.
  [[nodiscard]] static WatchProgress observe(std::chrono::microseconds duration, bool ended, Instant at,
                                             std::chrono::microseconds position,
                                             const std::optional<WatchProgress>& previous);

  /// Not completed and at least 15 s in.
  [[nodiscard]] bool isInProgress() const { return !completed && position >= kStartedAfter; }
  /// Not completed and under 15 s in.
  [[nodiscard]] bool isUntouched() const { return !completed && position < kStartedAfter; }
  /// position / duration in whole milliseconds, clamped to 0..1; 0 without a
  /// positive duration.
  [[nodiscard]] double fraction() const;

  /// {"p": ms, "d": ms, "t": time, "c": true (completed only)}.
  [[nodiscard]] OrderedJson toJson() const;
  /// Nothing unless "p" and "d" are integers (milliseconds that fit) and "t"
  /// is a date-time; completed only when "c" is true.
  [[nodiscard]] static std::optional<WatchProgress> fromJson(const OrderedJson& value);

  bool operator==(const WatchProgress&) const = default;
};

/// The resume points of one source: library key to WatchProgress, in
/// insertion order, at most kCap entries after each record().
class ProgressBook {
 public:
  static constexpr std::size_t kCap = 5000;
  using Entry = std::pair<std::string, WatchProgress>;

  ProgressBook();
  /// The shared empty book.
  static const ProgressBook& empty();

  [[nodiscard]] std::optional<WatchProgress> of(std::string_view key) const;
  /// The book with key set to progress (an existing key keeps its place, a
  /// new one goes last). Beyond kCap entries the ones with the oldest
  /// `updatedAt` go, never the one recorded.
  [[nodiscard]] ProgressBook record(std::string_view key, const WatchProgress& progress) const;
  /// The book without key (this book when the key is absent).
  [[nodiscard]] ProgressBook remove(std::string_view key) const;
  /// How many of keys (duplicates counted each time) are completed.
  [[nodiscard]] std::size_t completedCount(std::span<const std::string> keys) const;

  [[nodiscard]] bool isEmpty() const { return data_->entries.empty(); }
  [[nodiscard]] std::size_t size() const { return data_->entries.size(); }
  [[nodiscard]] const std::vector<Entry>& entries() const { return data_->entries; }

  /// Array of {"k": key, "p", "d", "t"(, "c")} in book order.
  [[nodiscard]] OrderedJson toJson() const;
  /// Tolerant: a non-array gives the empty book; damaged elements are
  /// skipped; a repeated key replaces the earlier value in its place. No cap.
  [[nodiscard]] static ProgressBook fromJson(const OrderedJson& value);

 private:
  struct Data {
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> index;
    void reindex();
  };
  explicit ProgressBook(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

  std::shared_ptr<const Data> data_;
};

/// The member `name` of a JSON object; null when value is no object or has
/// no such member.
[[nodiscard]] const OrderedJson* libraryJsonMember(const OrderedJson& object, std::string_view name);

}  // namespace tavero

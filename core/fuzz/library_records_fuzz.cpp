// Arbitrary text as the library records of the store (favourites, watch
// history, resume points), read as the store's values are read (parseJson,
// then each reader). Checks the readers' promises (no empty or repeated
// keys, the history sorted and capped, fractions within 0..1), that each
// record written back reads as itself, and that the books keep working
// (record, remove, toggle) on whatever was read.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "library/favorite_book.h"
#include "library/watch_history.h"
#include "library/watch_progress.h"
#include "util/json.h"

using namespace tavero;
using fuzz::check;

namespace {

void favourites(const OrderedJson& json) {
  const FavoriteBook book = FavoriteBook::fromJson(json);
  std::set<std::string> seen;
  for (const std::string& key : book.keys()) {
    check(!key.empty() && seen.insert(key).second && book.contains(key));
  }
  check(book.size() == book.keys().size());
  const FavoriteBook again = FavoriteBook::fromJson(book.toJson());
  check(again.keys() == book.keys());
  if (!book.isEmpty()) {
    const std::string& last = book.keys().back();
    const FavoriteBook without = book.toggle(last);
    check(!without.contains(last) && without.size() + 1 == book.size());
    const FavoriteBook back = without.toggle(last);
    check(back.keys().front() == last && back.size() == book.size());
  }
}

void history(const OrderedJson& json) {
  const WatchHistory history = WatchHistory::fromJson(json);
  check(history.size() <= WatchHistory::kCap);
  std::set<std::string> seen;
  for (std::size_t i = 0; i < history.entries().size(); ++i) {
    const HistoryEntry& entry = history.entries()[i];
    check(!entry.key.empty() && seen.insert(entry.key).second);
    if (i > 0) check(history.entries()[i - 1].watchedAt >= entry.watchedAt);
  }
  check(WatchHistory::fromJson(history.toJson()).entries() == history.entries());
  if (!history.isEmpty()) {
    const HistoryEntry& oldest = history.entries().back();
    const WatchHistory moved = history.record(oldest.key, history.entries().front().watchedAt);
    check(moved.size() == history.size() && moved.entries().front().key == oldest.key);
    check(history.remove(oldest.key).size() + 1 == history.size());
  }
}

void progress(const OrderedJson& json) {
  const ProgressBook book = ProgressBook::fromJson(json);
  std::set<std::string> seen;
  for (const auto& [key, value] : book.entries()) {
    check(seen.insert(key).second && book.of(key) == value);
    const double fraction = value.fraction();
    check(fraction >= 0.0 && fraction <= 1.0);
    check(value.isInProgress() + value.isUntouched() + value.completed == 1);
    check(WatchProgress::fromJson(value.toJson()) == value);
    // The player's next observation of the item must not fail either.
    const WatchProgress next =
        WatchProgress::observe(value.duration, false, value.updatedAt, value.position, std::optional(value));
    check(!value.completed || next.completed);
  }
  check(ProgressBook::fromJson(book.toJson()).entries() == book.entries());
  if (!book.isEmpty()) {
    const auto& [key, value] = book.entries().front();
    check(book.record(key, value).size() == book.size());
    check(book.remove(key).size() + 1 == book.size());
  }

  if (const auto one = WatchProgress::fromJson(json)) {
    check(WatchProgress::fromJson(one->toJson()) == one);
    (void)WatchProgress::creditsWindow(one->duration);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<OrderedJson> json = parseJson(fuzz::textOf(data, size));
  if (!json) return 0;
  favourites(*json);
  history(*json);
  progress(*json);
  return 0;
}

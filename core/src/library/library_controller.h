#pragma once
// The personal library of every playlist source: one FavoriteBook, one
// WatchHistory and one ProgressBook per source id, read once from the
// settings store, changed by the screens and written back.
//
// Persisted form: "library_favorites", "library_history" and
// "library_progress" each hold one JSON object mapping source id to that
// source's book JSON, source ids in the order they first got a book.
//
// Writes: every change is written at once, except progress, which is written
// at most every 30 s (on the scheduler's monotonic clock) unless forced or
// flushed. Each write hands the whole collection, as it is at that moment, to
// the store on the caller's thread; the store persists writes in call order,
// so an older state can never land after a newer one. Store failures are
// swallowed: the in-memory books stay as changed.
//
// Listeners run synchronously inside a change, before its write. Not
// thread-safe: all calls come from one event loop.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/favorite_book.h"
#include "library/watch_history.h"
#include "library/watch_progress.h"
#include "store/key_value_store.h"
#include "util/clock.h"
#include "util/listeners.h"
#include "util/scheduler.h"

namespace tavero {

class LibraryController {
 public:
  /// Progress is written at most this often unless forced.
  static constexpr std::chrono::seconds kProgressSaveInterval{30};

  /// Reads the three keys of store (damaged values start empty, each key on
  /// its own). The scheduler's clock times the progress writes; clock gives
  /// the times stored in the books (the application clock when empty). Store
  /// and scheduler must outlive the controller. Never throws.
  LibraryController(KeyValueStore& store, Scheduler& scheduler, ClockFunction clock = {});

  LibraryController(const LibraryController&) = delete;
  LibraryController& operator=(const LibraryController&) = delete;

  [[nodiscard]] const FavoriteBook& favorites(std::string_view sourceId) const;
  [[nodiscard]] bool isFavorite(std::string_view sourceId, std::string_view key) const;
  [[nodiscard]] const WatchHistory& history(std::string_view sourceId) const;
  [[nodiscard]] const ProgressBook& progress(std::string_view sourceId) const;
  [[nodiscard]] std::optional<WatchProgress> progressOf(std::string_view sourceId, std::string_view key) const;

  /// Adds or removes key; returns whether it is a favourite afterwards.
  bool toggleFavorite(std::string_view sourceId, std::string_view key);
  /// Puts key first in the source's history.
  void recordWatched(std::string_view sourceId, std::string_view key);
  /// Records one playback observation; nothing when duration is not
  /// positive. Listeners hear of it only when the item's visual state moved
  /// (a 5 % step, passing 15 s, completing). Written when forced, on the
  /// first call, or when the last progress write is 30 s old.
  void recordProgress(std::string_view sourceId, std::string_view key, std::chrono::microseconds duration, bool ended,
                      bool force, std::chrono::microseconds position);
  /// Removes key from the source's history and its resume point with it.
  /// Nothing when the key is not in the history.
  void removeFromHistory(std::string_view sourceId, std::string_view key);
  /// Drops the source's history and progress (favourites stay).
  void clearHistory(std::string_view sourceId);
  /// Writes pending progress; nothing when none is pending.
  void flushProgress();
  /// Empties the library of every source and removes its three keys.
  void clearAll();

  /// Whether progress changes wait to be written.
  [[nodiscard]] bool progressDirty() const { return progressDirty_; }

  ListenerId listen(std::function<void()> listener) { return listeners_.add(std::move(listener)); }
  void unlisten(ListenerId id) { listeners_.remove(id); }

  /// The notification bucket of a progress: -1 none or untouched, 100
  /// completed, else floor(fraction * 20).
  [[nodiscard]] static int visualBucket(const std::optional<WatchProgress>& progress);

 private:
  template <typename Book>
  using BookMap = std::vector<std::pair<std::string, Book>>;

  template <typename Book>
  static const Book* find(const BookMap<Book>& map, std::string_view sourceId);
  template <typename Book>
  static void put(BookMap<Book>& map, std::string_view sourceId, Book book);
  template <typename Book>
  static void erase(BookMap<Book>& map, std::string_view sourceId);
  template <typename Book>
  BookMap<Book> read(std::string_view key);
  template <typename Book>
  void save(std::string_view key, const BookMap<Book>& map);

  void saveFavorites();
  void saveHistory();
  void saveProgress();
  void notify() { listeners_.notify(); }
  [[nodiscard]] Instant now() const;

  KeyValueStore& store_;
  Scheduler& scheduler_;
  ClockFunction clock_;
  BookMap<FavoriteBook> favorites_;
  BookMap<WatchHistory> history_;
  BookMap<ProgressBook> progress_;
  std::optional<SteadyTime> lastProgressSave_;
  bool progressDirty_ = false;
  ListenerList<> listeners_;
};

}  // namespace tavero

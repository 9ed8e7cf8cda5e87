/*
 * Holds the books of all sources in memory and mirrors them to the store. The books are immutable
 * values, so a change derives a new book from the current one, puts it into its map, notifies the
 * listeners and then saves the whole map. Progress differs in two ways: listeners hear only of
 * visible steps, and writes are spaced out, with a dirty flag marking what flushProgress still has
 * to write.
 */
#include "library/library_controller.h"

#include <exception>

#include "store/store_keys.h"
#include "util/instant.h"
#include "util/json.h"
#include "util/log.h"

namespace tavero {

LibraryController::LibraryController(KeyValueStore& store, Scheduler& scheduler, ClockFunction clock)
    : store_(store), scheduler_(scheduler), clock_(std::move(clock)) {
  // Each read handles its own failures, so one damaged collection leaves the other two intact.
  favorites_ = read<FavoriteBook>(storekeys::libraryFavorites);
  history_ = read<WatchHistory>(storekeys::libraryHistory);
  progress_ = read<ProgressBook>(storekeys::libraryProgress);
}

// Linear search over the source ids. The pointer goes into the map and holds only until that map
// next changes.
template <typename Book>
const Book* LibraryController::find(const BookMap<Book>& map, std::string_view sourceId) {
  for (const auto& [id, book] : map) {
    if (id == sourceId) return &book;
  }
  return nullptr;
}

// Replaces a held book in place, so a source keeps its position in the saved object; a new source
// goes to the end.
template <typename Book>
void LibraryController::put(BookMap<Book>& map, std::string_view sourceId, Book book) {
  for (auto& [id, held] : map) {
    if (id == sourceId) {
      held = std::move(book);
      return;
    }
  }
  map.emplace_back(std::string(sourceId), std::move(book));
}

template <typename Book>
void LibraryController::erase(BookMap<Book>& map, std::string_view sourceId) {
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (it->first == sourceId) {
      map.erase(it);
      return;
    }
  }
}

template <typename Book>
LibraryController::BookMap<Book> LibraryController::read(std::string_view key) {
  BookMap<Book> map;
  try {
    const std::optional<std::string> text = store_.getString(key);
    if (!text) return map;
    const std::optional<OrderedJson> json = parseJson(*text);
    if (!json || !json->is_object()) return map;
    for (const auto& [sourceId, value] : json->items()) put(map, sourceId, Book::fromJson(value));
  } catch (const std::exception& e) {
    debugLog("La biblioteca guardada no se pudo leer (" + std::string(key) + "): " + e.what());
    // Drops sources already read before the exception, so a key loads completely or not at all.
    map.clear();
  }
  return map;
}

template <typename Book>
void LibraryController::save(std::string_view key, const BookMap<Book>& map) {
  // Encoded and handed to the store here, on the caller's thread: the store
  // persists in call order, so writes land in the order of the changes.
  try {
    OrderedJson object = OrderedJson::object();
    for (const auto& [sourceId, book] : map) object[sourceId] = book.toJson();
    store_.setString(key, dumpJson(object));
  } catch (const std::exception& e) {
    debugLog("La biblioteca no se pudo guardar (" + std::string(key) + "): " + e.what());
  } catch (...) {
    debugLog("La biblioteca no se pudo guardar (" + std::string(key) + ")");
  }
}

void LibraryController::saveFavorites() { save(storekeys::libraryFavorites, favorites_); }

void LibraryController::saveHistory() { save(storekeys::libraryHistory, history_); }

void LibraryController::saveProgress() {
  progressDirty_ = false;
  // Forced and flushed writes pass through here too, so each of them restarts the 30 s interval.
  lastProgressSave_ = scheduler_.now();
  save(storekeys::libraryProgress, progress_);
}

Instant LibraryController::now() const { return toInstant(clock_ ? clock_() : appNow()); }

const FavoriteBook& LibraryController::favorites(std::string_view sourceId) const {
  const FavoriteBook* book = find(favorites_, sourceId);
  // A source without a book gets the shared empty one, so changes can start from it without a
  // special case. The reference may point into the map and must not be kept across a change.
  return book != nullptr ? *book : FavoriteBook::empty();
}

bool LibraryController::isFavorite(std::string_view sourceId, std::string_view key) const {
  return favorites(sourceId).contains(key);
}

const WatchHistory& LibraryController::history(std::string_view sourceId) const {
  const WatchHistory* book = find(history_, sourceId);
  return book != nullptr ? *book : WatchHistory::empty();
}

const ProgressBook& LibraryController::progress(std::string_view sourceId) const {
  const ProgressBook* book = find(progress_, sourceId);
  return book != nullptr ? *book : ProgressBook::empty();
}

std::optional<WatchProgress> LibraryController::progressOf(std::string_view sourceId, std::string_view key) const {
  return progress(sourceId).of(key);
}

bool LibraryController::toggleFavorite(std::string_view sourceId, std::string_view key) {
  FavoriteBook book = favorites(sourceId).toggle(key);
  // Asked before the move below empties the local book.
  const bool favourite = book.contains(key);
  put(favorites_, sourceId, std::move(book));
  notify();
  saveFavorites();
  return favourite;
}

void LibraryController::recordWatched(std::string_view sourceId, std::string_view key) {
  put(history_, sourceId, history(sourceId).record(key, now()));
  notify();
  saveHistory();
}

int LibraryController::visualBucket(const std::optional<WatchProgress>& progress) {
  if (!progress || progress->isUntouched()) return -1;
  if (progress->completed) return 100;
  // Twenty steps of 5 %: fractions 0.52 and 0.54 give 10.4 and 10.8, both bucket 10, while 0.56
  // gives 11.2 and bucket 11, which triggers a notification.
  return static_cast<int>(progress->fraction() * 20.0);
}

void LibraryController::recordProgress(std::string_view sourceId, std::string_view key,
                                       std::chrono::microseconds duration, bool ended, bool force,
                                       std::chrono::microseconds position) {
  if (duration <= std::chrono::microseconds::zero()) return;
  // Taken as a value before put() replaces the book, because it feeds observe() and is compared
  // with the new state further down.
  const std::optional<WatchProgress> previous = progressOf(sourceId, key);
  const WatchProgress next = WatchProgress::observe(duration, ended, now(), position, previous);
  put(progress_, sourceId, progress(sourceId).record(key, next));
  // Set even when no listener is told, so that small steps still reach the store with the next
  // flush.
  progressDirty_ = true;
  if (visualBucket(previous) != visualBucket(next)) notify();
  // Measured on the scheduler's clock, not with now(). After a write at 100 s, an observation at
  // 110 s only marks the progress dirty, while one at 130 s is written.
  const bool due = !lastProgressSave_ || scheduler_.now() - *lastProgressSave_ >= kProgressSaveInterval;
  if (force || due) saveProgress();
}

void LibraryController::removeFromHistory(std::string_view sourceId, std::string_view key) {
  const WatchHistory& before = history(sourceId);
  WatchHistory after = before.remove(key);
  // An equal size means the key was not there, which also covers a source without any history. The
  // check must come before put(), since before may refer to the book that put() overwrites.
  if (after.size() == before.size()) return;
  put(history_, sourceId, std::move(after));
  bool progressChanged = false;
  const ProgressBook& book = progress(sourceId);
  if (book.of(key)) {
    put(progress_, sourceId, book.remove(key));
    progressChanged = true;
  }
  // Both books are already changed at this point, so a listener never sees the entry gone with its
  // resume point still present.
  notify();
  saveHistory();
  if (progressChanged) saveProgress();
}

void LibraryController::clearHistory(std::string_view sourceId) {
  // Read before the erase below, as it later decides whether progress needs a write.
  const bool hadProgress = !progress(sourceId).isEmpty();
  if (history(sourceId).isEmpty() && !hadProgress) return;
  erase(history_, sourceId);
  erase(progress_, sourceId);
  notify();
  saveHistory();
  // Saves the whole progress map, so pending changes of other sources are written along with it.
  if (hadProgress) saveProgress();
}

void LibraryController::flushProgress() {
  if (progressDirty_) saveProgress();
}

void LibraryController::clearAll() {
  favorites_.clear();
  history_.clear();
  progress_.clear();
  // Without this reset a later flushProgress() would write the progress key back after its
  // removal.
  progressDirty_ = false;
  notify();
  for (std::string_view key : {storekeys::libraryFavorites, storekeys::libraryHistory, storekeys::libraryProgress}) {
    // One try per key, so a failed removal does not keep the remaining keys from being removed.
    try {
      store_.remove(key);
    } catch (const std::exception& e) {
      debugLog("La biblioteca no se pudo borrar (" + std::string(key) + "): " + e.what());
    } catch (...) {
      debugLog("La biblioteca no se pudo borrar (" + std::string(key) + ")");
    }
  }
}

}  // namespace tavero

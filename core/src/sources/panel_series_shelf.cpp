/*
 * Hands series lists from the thread that loads them to the one that wants them, at most once
 * each. A loader opens a Reading, puts the list and ends the Reading; take() sleeps until one of
 * these steps, or a cancellation, lets it go on. One mutex guards both maps.
 */
#include "sources/panel_series_shelf.h"

#include <optional>
#include <utility>

namespace tavero {

PanelSeriesShelf::Reading::Reading(Reading&& other) noexcept
    : shelf_(std::exchange(other.shelf_, nullptr)), key_(std::move(other.key_)) {}

void PanelSeriesShelf::Reading::end() {
  // Clearing shelf_ first makes a second end(), or the destructor of a moved-from Reading, do
  // nothing.
  if (PanelSeriesShelf* shelf = std::exchange(shelf_, nullptr)) shelf->endReading(key_);
}

PanelSeriesShelf::Reading PanelSeriesShelf::reading(std::string key) {
  {
    std::lock_guard lock(mutex_);
    ++readings_[key];
  }
  return Reading(this, std::move(key));
}

void PanelSeriesShelf::endReading(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    const auto it = readings_.find(key);
    // Readings are counted: with two for one panel, the first end leaves 1 and take() keeps
    // waiting; the second erases the entry.
    if (it != readings_.end() && --it->second <= 0) readings_.erase(it);
  }
  changed_.notify_all();
}

void PanelSeriesShelf::put(const std::string& key, MediaInfoMap series) {
  auto list = std::make_unique<MediaInfoMap>(std::move(series));
  std::unique_ptr<MediaInfoMap> replaced;  // freed outside the lock
  {
    std::lock_guard lock(mutex_);
    replaced = std::exchange(lists_[key], std::move(list));
  }
  changed_.notify_all();
}

std::unique_ptr<MediaInfoMap> PanelSeriesShelf::take(std::string_view key, const CancelToken* cancel) {
  const std::string name(key);
  // Registered before the shelf's lock is taken: cancel() holds the token's
  // lock while its wakers run, and this waker takes the shelf's.
  const CancelHook wake(cancel, [this] {
    { std::lock_guard lock(mutex_); }
    // Passing through the lock first means a waiter has either yet to check the token or is
    // already asleep; otherwise this notification could fall between its check and its sleep and
    // be lost.
    changed_.notify_all();
  });
  std::unique_ptr<MediaInfoMap> list;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return lists_.count(name) != 0 || readings_.count(name) == 0 || (cancel != nullptr && cancel->cancelled());
    });
    // The list can still be absent here, after a reading that put nothing or a cancellation; the
    // result is then null.
    const auto it = lists_.find(name);
    if (it != lists_.end()) {
      list = std::move(it->second);
      lists_.erase(it);
    }
  }
  return list;
}

}  // namespace tavero

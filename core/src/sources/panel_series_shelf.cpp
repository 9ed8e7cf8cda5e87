#include "sources/panel_series_shelf.h"

#include <utility>

namespace tavero {

void PanelSeriesShelf::put(const std::string& key, MediaInfoMap series) {
  auto list = std::make_unique<MediaInfoMap>(std::move(series));
  std::unique_ptr<MediaInfoMap> replaced;  // freed outside the lock
  std::lock_guard lock(mutex_);
  replaced = std::exchange(lists_[key], std::move(list));
}

std::unique_ptr<MediaInfoMap> PanelSeriesShelf::take(std::string_view key) {
  std::lock_guard lock(mutex_);
  const auto it = lists_.find(std::string(key));
  if (it == lists_.end()) return nullptr;
  std::unique_ptr<MediaInfoMap> list = std::move(it->second);
  lists_.erase(it);
  return list;
}

}  // namespace tavero

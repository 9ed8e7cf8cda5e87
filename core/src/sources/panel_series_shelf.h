#pragma once
// The details of a panel's series list as its categories load read it, kept
// per panel (XtreamApi::hostKey) until the details ask for them: the
// categories load reads the whole "get_series" answer anyway, so the first
// series page of the session need not ask the panel for it a second time.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sources/media_info.h"

namespace tavero {

/// Thread-safe. Holds at most one list per panel; a newer one replaces it.
class PanelSeriesShelf {
 public:
  /// Keeps the list read for the panel `key`.
  void put(const std::string& key, MediaInfoMap series);
  /// The list kept for `key`, handed over once (later calls find nothing
  /// until the next put): whoever takes it keeps it from then on, so the
  /// shelf holds no second copy.
  [[nodiscard]] std::unique_ptr<MediaInfoMap> take(std::string_view key);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::unique_ptr<MediaInfoMap>> lists_;
};

}  // namespace tavero

#pragma once
// The details of a panel's series list as its categories load read it, kept
// per panel (XtreamApi::hostKey) until the details ask for them: the
// categories load reads the whole "get_series" answer anyway, so the first
// series page of the session need not ask the panel for it a second time,
// not even when it is opened while that load is still reading the list.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sources/media_info.h"
#include "util/cancel_token.h"

namespace tavero {

/// Thread-safe. Holds at most one list per panel; a newer one replaces it.
class PanelSeriesShelf {
 public:
  /// Marks a list for one panel as being read, from its making until end()
  /// or its destruction, whether the list was put or not.
  class Reading {
   public:
    Reading(Reading&& other) noexcept;
    Reading& operator=(Reading&&) = delete;
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    ~Reading() { end(); }
    /// Ends the reading; a second call does nothing.
    void end();

   private:
    friend class PanelSeriesShelf;
    Reading(PanelSeriesShelf* shelf, std::string key) : shelf_(shelf), key_(std::move(key)) {}
    PanelSeriesShelf* shelf_;
    std::string key_;
  };

  /// Says that a list for `key` is on its way: take() for that key waits for
  /// it while the returned reading lasts.
  [[nodiscard]] Reading reading(std::string key);
  /// Keeps the list read for the panel `key`.
  void put(const std::string& key, MediaInfoMap series);
  /// The list kept for `key`, handed over once (later calls find nothing
  /// until the next put): whoever takes it keeps it from then on, so the
  /// shelf holds no second copy. While a list for `key` is being read, waits
  /// until it is put or its reading ends, or until `cancel` fires.
  [[nodiscard]] std::unique_ptr<MediaInfoMap> take(std::string_view key, const CancelToken* cancel = nullptr);

 private:
  void endReading(const std::string& key);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::unordered_map<std::string, std::unique_ptr<MediaInfoMap>> lists_;
  // Readings under way per panel.
  std::unordered_map<std::string, int> readings_;
};

}  // namespace tavero

#pragma once
// The state behind film and series details in the views. Views call ensure()
// when they start showing an item and lookup() on every rebuild; the
// controller notifies its listeners when a load starts and when it ends.
//
// A film's details come from one "get_vod_info" request; a series' from the
// panel's whole series list, loaded once per panel (from the cache while it
// is younger than 3 days) and searched by title key. At most one load runs
// per film and per panel; a result stays for the life of the controller; a
// failed load may be tried again 120 s after it failed.
//
// Qt-free. Every member is called on one thread (the owner's event loop);
// blocking work (requests, cache files) goes to the runner given at
// construction, whose continuations come back on that thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sources/media_info.h"
#include "sources/media_info_cache.h"
#include "sources/media_info_loader.h"
#include "util/cancel_token.h"
#include "util/clock.h"
#include "util/listeners.h"

namespace tavero {

class Channel;
class Series;

class MediaInfoController {
 public:
  /// Blocking work for a worker thread; it returns the continuation to run
  /// on the owner's thread afterwards (or an empty function).
  using Work = std::function<std::function<void()>()>;
  /// Runs work off the owner's thread and its continuation on it. Must
  /// never run a continuation inside the call that handed over the work,
  /// and must drop (or never run) continuations once the controller is gone;
  /// the controller also guards against the latter itself.
  using Runner = std::function<void(Work work)>;

  /// How old the cached series details may be.
  static constexpr std::chrono::hours kCacheAge{72};
  /// How long a failed load blocks a new one for the same film or panel.
  static constexpr std::chrono::seconds kRetryPause{120};

  /// Times come from the application clock (appNow).
  MediaInfoController(std::shared_ptr<const MediaInfoLoader> loader, std::shared_ptr<const MediaInfoCache> cache,
                      Runner runner);
  ~MediaInfoController();
  MediaInfoController(const MediaInfoController&) = delete;
  MediaInfoController& operator=(const MediaInfoController&) = delete;

  /// Starts the load an item needs and returns at once. Only panel stream
  /// addresses (XtreamApi::fromStreamUrl) have details: a series entry with
  /// its series title loads the panel's series list, a film with a stream id
  /// loads that film; everything else does nothing. Nothing is started when
  /// the result is there already, the load is running, or the last load
  /// failed less than kRetryPause ago.
  void ensure(std::string_view url, std::optional<std::string_view> seriesTitle = std::nullopt);
  void ensure(const Channel& channel, const Series* series = nullptr);

  /// The details at this moment; never starts a load. unsupported for
  /// entries that cannot have panel details (no panel address, a live
  /// stream, a series entry without a series, a film without a stream id);
  /// loading while the film's or the panel's load runs; ready with the
  /// details; unavailable otherwise (not asked yet, none found, failed).
  [[nodiscard]] MediaInfoResult lookup(std::string_view url,
                                       std::optional<std::string_view> seriesTitle = std::nullopt) const;
  [[nodiscard]] MediaInfoResult lookup(const Channel& channel, const Series* series = nullptr) const;

  ListenerId listen(std::function<void()> listener) { return listeners_.add(std::move(listener)); }
  void unlisten(ListenerId id) { listeners_.remove(id); }

 private:
  // What a finished load brings back to the owner's thread.
  struct Outcome {
    bool failed = false;            // a MediaInfoException: counts as a failure
    std::exception_ptr unexpected;  // any other error: passed to the log
  };

  void loadMovie(const XtreamApi& api, const std::string& streamId);
  void loadSeries(const XtreamApi& api);
  void finish(const std::string& key, bool series, const Outcome& outcome);
  bool blockedByFailure(const std::unordered_map<std::string, SystemTime>& failures, const std::string& key) const;
  void notify() { listeners_.notify(); }

  std::shared_ptr<const MediaInfoLoader> loader_;
  std::shared_ptr<const MediaInfoCache> cache_;
  Runner runner_;
  // Continuations hold a weak copy: once the controller is gone they do
  // nothing.
  std::shared_ptr<char> alive_;
  // Fires as the controller goes: a load still waiting on a panel ends at
  // once rather than at its time-out.
  LifetimeCancel stop_;

  // Films, by hostKey + "|" + stream id.
  std::unordered_map<std::string, MediaInfoResult> movies_;
  std::unordered_map<std::string, SystemTime> movieFailures_;
  std::set<std::string, std::less<>> moviesLoading_;
  // Series details, by hostKey.
  std::unordered_map<std::string, std::shared_ptr<const MediaInfoMap>> series_;
  std::unordered_map<std::string, SystemTime> seriesFailures_;
  std::set<std::string, std::less<>> seriesLoading_;

  ListenerList<> listeners_;
};

}  // namespace tavero

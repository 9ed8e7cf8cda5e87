/*
 * Loads film and series details on demand and keeps them in memory for the views. ensure works out
 * the panel and the kind of item from the stream address and starts loadMovie or loadSeries; these
 * mark the key as loading, hand the blocking part to the runner, and store the result in a
 * continuation that ends in finish. lookup only reads that state. The maps and sets belong to the
 * owner's thread and have no lock, so the worker part must use nothing but its captured copies.
 */
#include "sources/media_info_controller.h"

#include <utility>

#include "models/catalog.h"
#include "models/channel.h"
#include "util/log.h"

namespace tavero {

namespace {

// A cached series map that no entry with a series id is in was written
// before series ids were kept: the episodes could not be asked for, so it
// counts as a miss. An empty map counts as a miss too: a panel whose list
// was empty is asked again at the next start.
bool usableCachedSeries(const MediaInfoMap& map) {
  for (const auto& [key, info] : map) {
    if (info && info->seriesId) return true;
  }
  return false;
}

// An exception_ptr cannot be inspected directly; rethrowing it is the way to reach its message.
// The second handler takes types that do not derive from std::exception.
void logUnexpected(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    debugLog(std::string("Detalles: fallo inesperado: ") + e.what());
  } catch (...) {
    debugLog("Detalles: fallo inesperado");
  }
}

}  // namespace

MediaInfoController::MediaInfoController(std::shared_ptr<const MediaInfoLoader> loader,
                                         std::shared_ptr<const MediaInfoCache> cache, Runner runner)
    : loader_(std::move(loader)),
      cache_(std::move(cache)),
      runner_(std::move(runner)),
      alive_(std::make_shared<char>(0)) {}

MediaInfoController::~MediaInfoController() = default;

bool MediaInfoController::blockedByFailure(const std::unordered_map<std::string, SystemTime>& failures,
                                           const std::string& key) const {
  const auto it = failures.find(key);
  // The comparison is strict: 119 seconds after a failure the key is still blocked, at 120 it is
  // free.
  return it != failures.end() && appNow() - it->second < kRetryPause;
}

void MediaInfoController::ensure(const Channel& channel, const Series* series) {
  if (series != nullptr) {
    ensure(channel.url(), std::string_view(series->title()));
  } else {
    ensure(channel.url());
  }
}

void MediaInfoController::ensure(std::string_view url, std::optional<std::string_view> seriesTitle) {
  const std::optional<XtreamApi> api = XtreamApi::fromStreamUrl(url);
  if (!api) return;
  switch (contentKindOfUrl(url)) {
    case ContentKind::series:
      // The title only decides whether to load, since the list covers the whole panel. One load
      // therefore serves every series of that panel.
      if (seriesTitle) loadSeries(*api);
      return;
    case ContentKind::movie:
      if (const auto id = xtreamStreamId(url)) loadMovie(*api, *id);
      return;
    case ContentKind::live:
      return;
  }
}

void MediaInfoController::loadMovie(const XtreamApi& api, const std::string& streamId) {
  // Stream ids are taken per panel, so the host key is part of the key. lookup builds the same
  // string, and the two must stay alike.
  std::string key = api.hostKey() + "|" + streamId;
  if (movies_.count(key) != 0 || moviesLoading_.count(key) != 0 || blockedByFailure(movieFailures_, key)) return;
  // Marked before notifying, so that a listener calling lookup sees loading, and one calling
  // ensure again starts no second load.
  moviesLoading_.insert(key);
  notify();
  // this is captured only to be passed on to the continuation. The controller may be gone while
  // the request runs, so the worker part must not touch members.
  runner_([loader = loader_, api, streamId, key, weak = std::weak_ptr<char>(alive_), stop = stop_.share(),
           this]() -> std::function<void()> {
    std::optional<MediaInfo> info;
    Outcome outcome;
    try {
      info = loader->movie(api, streamId, stop.get());
    } catch (const MediaInfoException&) {
      outcome.failed = true;
    } catch (...) {
      outcome.unexpected = std::current_exception();
    }
    return [info = std::move(info), outcome, key, weak, this]() mutable {
      // Must come before any use of this, which may dangle by now. The check is enough because
      // continuations run on the owner's thread, so the controller cannot vanish halfway.
      if (weak.expired()) return;
      if (!outcome.failed && !outcome.unexpected) {
        // An answer without details is stored as unavailable and so is not asked for again. A
        // failed load stores nothing, which leaves the film open to a later try.
        movies_[key] = info ? MediaInfoResult::ready(std::make_shared<const MediaInfo>(std::move(*info)))
                            : MediaInfoResult::unavailable();
      }
      finish(key, false, outcome);
    };
  });
}

void MediaInfoController::loadSeries(const XtreamApi& api) {
  const std::string& key = api.hostKey();
  if (series_.count(key) != 0 || seriesLoading_.count(key) != 0 || blockedByFailure(seriesFailures_, key)) return;
  seriesLoading_.insert(key);
  notify();
  // key is a reference into api, but the capture copies the string, so the work does not depend on
  // the caller's object.
  runner_([loader = loader_, cache = cache_, api, key, weak = std::weak_ptr<char>(alive_), stop = stop_.share(),
           this]() -> std::function<void()> {
    std::shared_ptr<const MediaInfoMap> map;
    bool fromPanel = false;
    Outcome outcome;
    try {
      std::optional<MediaInfoMap> cached;
      // The inner try keeps cache trouble apart from panel trouble: an error here leads on to the
      // request instead of ending the load.
      try {
        cached = cache->readSeries(key, kCacheAge, appNow());
      } catch (...) {
        cached.reset();  // a failing cache is a miss
      }
      if (cached && usableCachedSeries(*cached)) {
        map = std::make_shared<const MediaInfoMap>(std::move(*cached));
      } else {
        map = std::make_shared<const MediaInfoMap>(loader->series(api, stop.get()));
        // Only a list fetched from the panel is written back. Writing a cached one again would
        // stamp it with the current time, and it would not reach its maximum age as long as it was
        // used often enough.
        fromPanel = true;
      }
    } catch (const MediaInfoException&) {
      outcome.failed = true;
    } catch (...) {
      outcome.unexpected = std::current_exception();
    }
    return [map = std::move(map), fromPanel, outcome, key, cache, weak, this]() {
      if (weak.expired()) return;
      if (map) {
        // An empty list is kept in memory too, so the panel is not asked again during this
        // controller's life.
        series_[key] = map;
        // Written in the background; nobody waits for it and its failures
        // are the cache's own. An empty list is not kept on disk, so a
        // panel that answered with no series is asked again next start.
        if (fromPanel && !map->empty()) {
          // This job captures no this and needs no alive check. The map is shared and const, so
          // the worker can read it while lookup uses it.
          runner_([cache, key, map]() -> std::function<void()> {
            try {
              cache->writeSeries(key, *map, appNow());
            } catch (...) {}
            return {};
          });
        }
      }
      finish(key, true, outcome);
    };
  });
}

// Shared end of both kinds of load, called after the result is stored. A failure starts the pause
// from now, a success clears an earlier one, and an unexpected error leaves the failure times as
// they were.
void MediaInfoController::finish(const std::string& key, bool series, const Outcome& outcome) {
  auto& failures = series ? seriesFailures_ : movieFailures_;
  auto& loading = series ? seriesLoading_ : moviesLoading_;
  if (outcome.failed) {
    failures[key] = appNow();
  } else if (!outcome.unexpected) {
    failures.erase(key);
  }
  // Erased before notifying; otherwise listeners that look the film up would still see loading,
  // with no later notice to correct it.
  loading.erase(key);
  notify();
  // Nobody waits for a load: an unexpected error ends here, in the log.
  if (outcome.unexpected) logUnexpected(outcome.unexpected);
}

MediaInfoResult MediaInfoController::lookup(const Channel& channel, const Series* series) const {
  if (series != nullptr) return lookup(channel.url(), std::string_view(series->title()));
  return lookup(channel.url());
}

MediaInfoResult MediaInfoController::lookup(std::string_view url, std::optional<std::string_view> seriesTitle) const {
  const std::optional<XtreamApi> api = XtreamApi::fromStreamUrl(url);
  if (!api) return MediaInfoResult::unsupported();
  const ContentKind kind = contentKindOfUrl(url);
  if (kind == ContentKind::series && seriesTitle) {
    const auto it = series_.find(api->hostKey());
    if (it == series_.end()) {
      return seriesLoading_.count(api->hostKey()) != 0 ? MediaInfoResult::loading() : MediaInfoResult::unavailable();
    }
    // Tries the keys made by the same function that addSeriesListItem filed the details under, so
    // both sides agree on how a title is spelled.
    for (const std::string& key : seriesInfoKeys(*seriesTitle)) {
      if (const auto hit = it->second->find(key); hit != it->second->end()) return MediaInfoResult::ready(hit->second);
    }
    return MediaInfoResult::unavailable();
  }
  if (kind == ContentKind::movie) {
    if (const auto id = xtreamStreamId(url)) {
      const std::string key = api->hostKey() + "|" + *id;
      if (moviesLoading_.count(key) != 0) return MediaInfoResult::loading();
      if (const auto it = movies_.find(key); it != movies_.end()) return it->second;
      return MediaInfoResult::unavailable();
    }
  }
  // Reached by live streams, by series entries without a title and by films without a stream id.
  return MediaInfoResult::unsupported();
}

}  // namespace tavero

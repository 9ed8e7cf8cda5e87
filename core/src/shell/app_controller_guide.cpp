// AppController: the programme guide of the shown playlist. Entries derived
// from start times in channel names are merged with the XMLTV guides the
// source or its playlist declares; a cached guide for the same addresses is
// shown at once and downloaded again once it is six hours old.

#include <unordered_set>

#include "epg/channel_schedule.h"
#include "epg/epg_snapshot.h"
#include "shell/app_controller.h"
#include "util/channel_name.h"
#include "util/log.h"
#include "util/redact.h"

namespace tavero {
namespace {

// Derived entries and addresses of a guide load. Walks the live entries:
// runs on a worker.
struct PreparedGuide {
  std::shared_ptr<const EpgGuide> derived;
  std::vector<std::string> urls;
  bool usesPanelGuide = false;
};

PreparedGuide prepareGuide(const PlaylistSource& source, const Playlist& playlist, Instant now,
                           std::chrono::seconds before, std::chrono::seconds after) {
  PreparedGuide out;
  const Catalog& catalog = playlist.catalog();
  std::vector<ScheduleChannel> live;
  live.reserve(catalog.live().size());
  for (const Channel* channel : catalog.live()) {
    live.push_back(ScheduleChannel{channel->name(), channel->url(), channel->logo(), channel->group()});
  }
  out.derived = std::make_shared<const EpgGuide>(guideFromChannelSchedules(live, now - before, now, now + after));
  for (const Url& uri : source.guideUris(playlist)) out.urls.push_back(uri.toString());
  if (const auto* m3u = dynamic_cast<const M3uUrlSource*>(&source)) out.usesPanelGuide = m3u->usesPanelGuide(playlist);
  return out;
}

// What the download keeps of a feed: the playlist's guide ids and the
// matching forms of its names, within the window. Several hundred thousand
// texts for a big list: built and dropped on the download worker.
EpgFilter guideFilterFor(const Playlist& playlist, Instant now, std::chrono::seconds before,
                         std::chrono::seconds after) {
  std::unordered_set<std::string> ids;
  std::unordered_set<std::string> names;
  for (const Channel& channel : playlist.channels()) {
    if (const auto tvgId = channel.tvgId()) ids.emplace(*tvgId);
    names.insert(normalizeChannelName(channel.name()));
    if (const auto tvgName = channel.tvgName()) names.insert(normalizeChannelName(*tvgName));
  }
  EpgFilter filter;
  filter.channelIds = std::move(ids);
  filter.channelNames = std::move(names);
  filter.from = now - before;
  filter.to = now + after;
  return filter;
}

// A cached guide that still fits, merged with the derived entries.
struct CachedGuide {
  std::shared_ptr<const EpgGuide> shown;
  Instant fetchedAt{};
};

std::shared_ptr<const EpgGuide> mergedWith(const std::shared_ptr<const EpgGuide>& guide,
                                           const std::shared_ptr<const EpgGuide>& derived) {
  if (derived->isEmpty()) return guide;
  return std::make_shared<const EpgGuide>(guide->merge(*derived));
}

}  // namespace

void AppController::setEpg(std::shared_ptr<const EpgGuide> guide) {
  if (guide == epg_) return;
  if (epg_) releaseInBackground(*parts_.runner, std::move(epg_));
  epg_ = std::move(guide);
  mark(AppChange::guide);
}

void AppController::resetEpg() {
  ++_epgEpoch;
  epochCancel_->cancel();
  epochCancel_ = std::make_shared<CancelToken>();
  if (epgDerived_ || epgRefreshing_ || epgPhase_ != EpgPhase::idle) mark(AppChange::guide);
  epgDerived_ = false;
  epgRefreshing_ = false;
  epgPhase_ = EpgPhase::idle;
  setEpg(nullptr);
}

void AppController::loadEpg(bool force) {
  if (!parts_.epgEnabled || !selected_ || !playlist_) return;
  ++_epgEpoch;
  epochCancel_->cancel();
  epochCancel_ = std::make_shared<CancelToken>();
  const std::uint64_t epoch = _epgEpoch;
  const Instant now = toInstant(parts_.clock());
  SourcePtr source = selected_;
  Playlist playlist = *playlist_;
  runTask(
      *parts_.runner, TaskLane::compute,
      [source, playlist, now] {
        PreparedGuide prepared = prepareGuide(*source, playlist, now, kGuideBefore, kGuideAfter);
        return GuidePrep{now, std::move(prepared.derived), std::move(prepared.urls), prepared.usesPanelGuide};
      },
      guarded([this, epoch, force, source, playlist](GuidePrep prep) {
        if (epoch != _epgEpoch) return;
        continueEpg(epoch, force, source, playlist, std::move(prep));
      }),
      guarded([this, epoch](std::exception_ptr error) {
        if (epoch != _epgEpoch) return;
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          debugLog("No se pudo preparar la guía: " + redactUrls(e.what()));
        } catch (...) {}
        // A shown guide stays; otherwise the guide failed.
        if (!(epg_ && epgPhase_ == EpgPhase::ready)) epgPhase_ = EpgPhase::error;
        epgRefreshing_ = false;
        mark(AppChange::guide);
        notify();
      }));
}

void AppController::continueEpg(std::uint64_t epoch, bool force, SourcePtr source, Playlist playlist, GuidePrep prep) {
  if (prep.urls.empty()) {
    const bool hasDerived = !prep.derived->isEmpty();
    setEpg(hasDerived ? prep.derived : nullptr);
    epgDerived_ = hasDerived;
    epgRefreshing_ = false;
    epgPhase_ = hasDerived ? EpgPhase::ready : EpgPhase::unavailable;
    mark(AppChange::guide);
    notify();
    return;
  }
  auto shared = std::make_shared<const GuidePrep>(std::move(prep));
  if (force) {
    downloadEpg(epoch, false, std::move(source), std::move(playlist), std::move(shared));
    return;
  }
  auto cache = parts_.guideCache;
  runTask(
      *parts_.runner, TaskLane::disk,
      [cache, id = source->id(), shared]() -> std::optional<CachedGuide> {
        std::optional<EpgSnapshot> snapshot;
        try {
          snapshot = cache->read(id);
        } catch (const std::exception&) {
          return std::nullopt;
        }
        if (!snapshot) return std::nullopt;
        if (!snapshot->matches(shared->urls) || !snapshot->isUsableAt(shared->now)) {
          // Saved for other addresses, or over: it will never fit again.
          cache->remove(id);
          return std::nullopt;
        }
        return CachedGuide{mergedWith(snapshot->sharedGuide(), shared->derived), snapshot->fetchedAt()};
      },
      guarded([this, epoch, source, playlist, shared](std::optional<CachedGuide> cached) {
        if (epoch != _epgEpoch) return;
        if (!cached) {
          downloadEpg(epoch, false, source, playlist, shared);
          return;
        }
        setEpg(cached->shown);
        epgDerived_ = false;
        epgPhase_ = EpgPhase::ready;
        mark(AppChange::guide);
        if (shared->now - cached->fetchedAt < kGuideFreshAge) {
          epgRefreshing_ = false;
          notify();
          return;
        }
        // Shown while a newer one downloads.
        downloadEpg(epoch, true, source, playlist, shared);
      }),
      guarded([this, epoch, source, playlist, shared](std::exception_ptr) {
        if (epoch != _epgEpoch) return;
        downloadEpg(epoch, false, source, playlist, shared);
      }));
}

void AppController::downloadEpg(std::uint64_t epoch, bool background, SourcePtr source, Playlist playlist,
                                std::shared_ptr<const GuidePrep> prep) {
  if (!background) {
    // Without a cached guide: a guide already shown (a forced reload) stays
    // while the new one downloads.
    background = epg_ && epgPhase_ == EpgPhase::ready;
    if (!background) {
      setEpg(nullptr);
      epgDerived_ = false;
      epgPhase_ = EpgPhase::loading;
    }
  }
  epgRefreshing_ = background;
  mark(AppChange::guide);
  notify();

  struct Downloaded {
    std::shared_ptr<const EpgGuide> downloaded;
    std::shared_ptr<const EpgGuide> merged;
  };
  auto loader = parts_.guideLoader;
  runTask(
      *parts_.runner, TaskLane::download,
      [loader, prep, playlist, cancel = epochCancel_] {
        const EpgFilter filter = guideFilterFor(playlist, prep->now, kGuideBefore, kGuideAfter);
        auto downloaded = std::make_shared<const EpgGuide>(loader->load(prep->urls, filter, cancel.get()));
        return Downloaded{downloaded, mergedWith(downloaded, prep->derived)};
      },
      guarded([this, epoch, source, prep, background](Downloaded result) {
        if (epoch != _epgEpoch) return;
        const bool emptyDownload = result.downloaded->isEmpty();
        if (emptyDownload && background) {
          // The cached guide of these addresses is shown and only grew old:
          // no programme at all (an empty body, a web page instead of the
          // feed) is no newer guide, and the cached one stays, as on disk.
          epgRefreshing_ = false;
          mark(AppChange::guide);
          notify();
          return;
        }
        const bool emptyMerged = result.merged->isEmpty();
        setEpg(std::move(result.merged));
        epgDerived_ = emptyDownload && !prep->derived->isEmpty();
        epgPhase_ = emptyMerged ? EpgPhase::unavailable : EpgPhase::ready;
        epgRefreshing_ = false;
        mark(AppChange::guide);
        notify();
        if (!emptyDownload) {
          auto cache = parts_.guideCache;
          runDetached(*parts_.runner, TaskLane::disk,
                      [cache, id = source->id(), guide = std::move(result.downloaded), prep] {
                        cache->write(id, EpgSnapshot(guide, prep->now, prep->urls));
                      });
        }
      }),
      guarded([this, epoch, background, prep](std::exception_ptr error) {
        if (epoch != _epgEpoch) return;
        try {
          std::rethrow_exception(error);
        } catch (const EpgLoadException& e) {
          debugLog(std::string("No se pudo cargar la guía: ") + e.what());
        } catch (const std::exception& e) {
          // Not a download failure as such (a parse or memory failure): the
          // guide ends in the same phase rather than loading for ever.
          debugLog("No se pudo cargar la guía: " + redactUrls(e.what()));
        } catch (...) {}
        if (!background) epgPhase_ = prep->usesPanelGuide ? EpgPhase::unavailable : EpgPhase::error;
        epgRefreshing_ = false;
        mark(AppChange::guide);
        notify();
      }));
}

}  // namespace tavero

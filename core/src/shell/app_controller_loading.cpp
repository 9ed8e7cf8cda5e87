// AppController: loading the selected playlist. The saved snapshot is shown
// first; otherwise the list is downloaded with progress. Panel categories
// come from the cache while they are younger than a day, else they are
// fetched: a panel source's while its list downloads (applied before the
// list shows when they come first), others' once the playlist shows, then
// applied in the background. A downloaded or recategorised list shows
// first; its snapshot is written afterwards on the disk lane (saveSnapshot).

#include <algorithm>
#include <atomic>
#include <chrono>

#include "models/playlist_snapshot.h"
#include "shell/app_controller.h"
#include "sources/panel_category_refiner.h"
#include "util/log.h"
#include "util/redact.h"

namespace tavero {

// A number and a token end a load in two ways. Callbacks compare the generation they captured with
// _generation and drop their result on a mismatch, while work still running sees its token
// cancelled and can stop early.
void AppController::bumpGeneration() {
  ++_generation;
  generationCancel_->cancel();
  // The old token stays cancelled for the tasks that hold it; the new load needs a fresh one, or
  // its own work would start out cancelled.
  generationCancel_ = std::make_shared<CancelToken>();
  // Progress of a load that no longer counts disappears with it.
  if (progressOwner_ != 0 && progressOwnerGeneration_ != 0) {
    // Only progress tied to a generation is cleared. A report claimed with generation 0 belongs to
    // no particular load and stays on display.
    progressOwner_ = 0;
    progressOwnerGeneration_ = 0;
    loadProgress_.set(std::nullopt);
  }
}

// Every call with a list marks a change, even if the list is equal to the old one; only empty over
// empty is silent. The list being replaced is handed to the runner so that it is not torn down
// here.
void AppController::setPlaylist(std::optional<Playlist> playlist) {
  if (!playlist && !playlist_) return;
  if (playlist_) releaseInBackground(*parts_.runner, std::move(*playlist_));
  playlist_ = std::move(playlist);
  mark(AppChange::playlist);
}

// Like the other setters, this only marks the change. The caller sets all that belongs together
// and then calls notify() once.
void AppController::setCategories(std::optional<XtreamCategories> categories) {
  if (!categories && !categories_) return;
  categories_ = std::move(categories);
  mark(AppChange::categories);
}

void AppController::setPhase(PlaylistPhase phase) {
  if (phase == phase_) return;
  phase_ = phase;
  mark(AppChange::phase);
}

void AppController::setLoadError(std::optional<PlaylistLoadException> error) {
  if (!error && !loadError_) return;
  loadError_ = std::move(error);
  mark(AppChange::loadError);
}

// --- Progress -------------------------------------------------------------

std::uint64_t AppController::claimProgress(std::uint64_t generation) {
  // Incremented before use, so each claim gets its own number and 0 stays free to mean that nobody
  // owns the display.
  const std::uint64_t owner = ++progressSerial_;
  progressLoads_.emplace_back(owner, generation);
  return owner;
}

void AppController::reportProgress(std::uint64_t owner, const PlaylistLoadProgress& progress) {
  // Reports are posted and can arrive after endProgress() has run. Looking the owner up in
  // progressLoads_ drops those, so a finished load cannot bring its progress back.
  const auto it = std::find_if(progressLoads_.begin(), progressLoads_.end(),
                               [owner](const auto& entry) { return entry.first == owner; });
  if (it == progressLoads_.end()) return;  // the load ended before its report came
  const std::uint64_t generation = it->second;
  // Generation 0 skips this check; any other number must still be the current one.
  if (generation != 0 && generation != _generation) return;
  // The latest load to report takes over the display, which is how endProgress() knows whose
  // progress is showing.
  progressOwner_ = owner;
  progressOwnerGeneration_ = generation;
  loadProgress_.set(progress);
}

void AppController::endProgress(std::uint64_t owner) {
  progressLoads_.erase(std::remove_if(progressLoads_.begin(), progressLoads_.end(),
                                      [owner](const auto& entry) { return entry.first == owner; }),
                       progressLoads_.end());
  // If another load has reported since, the display is its own and stays. With owners 4 and 5
  // running and 5 the last to report, ending 4 removes only its entry.
  if (progressOwner_ != owner) return;
  progressOwner_ = 0;
  progressOwnerGeneration_ = 0;
  loadProgress_.set(std::nullopt);
}

// Carries reports from the download worker to reportProgress(): the returned callback touches no
// controller state, it only copies the report and posts it to the runner.
PlaylistProgressCallback AppController::progressCallback(std::uint64_t owner) {
  // Made here, on the event loop; the worker only copies it.
  std::function<void(const PlaylistLoadProgress&)> deliver =
      guarded([this, owner](const PlaylistLoadProgress& progress) { reportProgress(owner, progress); });
  TaskRunner* runner = parts_.runner;
  return [runner, deliver](const PlaylistLoadProgress& progress) {
    runner->post([deliver, progress] { deliver(progress); });
  };
}

// --- The load -----------------------------------------------------------

void AppController::loadSelected(bool refresh) {
  if (!selected_) return;
  // Comes before the state is reset, so that whatever is still under way for the previous load
  // already counts as stale when the new one begins.
  bumpGeneration();
  const std::uint64_t g = _generation;
  // Phase, list, categories and error are all reset before the single notify(), so listeners see
  // an empty loading state and never the old list under the new phase.
  setPhase(PlaylistPhase::loading);
  setPlaylist(std::nullopt);
  setCategories(std::nullopt);
  setLoadError(std::nullopt);
  resetEpg();
  notify();

  SourcePtr source = selected_;
  std::string key;
  std::optional<SnapshotTarget> path;
  try {
    key = playlistCacheKey(*source);
    path = parts_.snapshots->targetFor(key);
  } catch (...) {
    // A saved address that cannot be used: the load fails like any other.
    failLoad(g, std::current_exception());
    // failLoad() has already set the error phase and notified; there is no key to go on with.
    return;
  }
  // A refresh skips reading the snapshot but still passes the path on, so that the new download
  // replaces it. Without a path nothing is read here and saveSnapshot() writes nothing later.
  if (!path || refresh) {
    downloadSelected(std::move(source), g, std::move(path));
    return;
  }
  auto snapshots = parts_.snapshots;
  runTask(
      *parts_.runner, TaskLane::disk,
      [snapshots, key, source]() -> std::optional<LoadedPlaylist> {
        const auto started = std::chrono::steady_clock::now();
        std::optional<Playlist> saved = snapshots->read(key);
        // An empty result is not an error: it reaches the success callback below, which turns to
        // the download.
        if (!saved) return std::nullopt;
        debugLog("playlist: snapshot read in " +
                 std::to_string(
                     std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count()) +
                 " ms, " + std::to_string(saved->channels().size()) + " entries");
        std::optional<XtreamApi> api = xtreamApiFor(*source, *saved);
        return LoadedPlaylist{std::move(*saved), std::move(api)};
      },
      guarded([this, g, source, path](std::optional<LoadedPlaylist> saved) {
        // The selection may have changed while the disk was read. Without this check an old
        // snapshot would appear under the newly selected source.
        if (g != _generation) return;
        if (saved) {
          showSaved(std::move(*saved), g, path);
        } else {
          downloadSelected(source, g, path);
        }
      }),
      // A snapshot that cannot be read counts as absent.
      guarded([this, g, source, path](std::exception_ptr) {
        if (g != _generation) return;
        downloadSelected(source, g, path);
      }));
}

void AppController::showSaved(LoadedPlaylist saved, std::uint64_t generation, std::optional<SnapshotTarget> path) {
  // The list shows before the categories are looked up, so neither the cache nor the network
  // delays it.
  setPlaylist(saved.playlist);
  setPhase(PlaylistPhase::loaded);
  notify();
  loadEpg(false);
  // Without a panel there are no categories to look up, and the saved list is final.
  if (!saved.api) return;
  readCachedCategories(saved.api, guarded([this, generation, saved, path](std::optional<XtreamCategories> cached) {
                         if (generation != _generation) return;
                         if (!cached) {
                           // With nothing usable in the cache the categories are fetched, and the
                           // snapshot's list is recategorised and saved again to the same path.
                           refreshCategories(generation, *saved.api, saved.playlist, path);
                           return;
                         }
                         // The snapshot already holds the categories it was saved with; the
                         // cached ones only add ratings and dates.
                         setCategories(std::move(cached));
                         notify();
                       }));
}

// Works in three steps: read the cached categories, download the list with or without them, then
// hand the result to applyDownloaded(). Categories known beforehand are applied while the list is
// parsed, which saves a second pass over it.
void AppController::downloadSelected(SourcePtr source, std::uint64_t generation, std::optional<SnapshotTarget> path) {
  readCachedCategories(xtreamApiFromSource(*source),
                       guarded([this, source, generation, path](std::optional<XtreamCategories> known) {
                         if (generation != _generation) return;
                         // Claimed only once the load is known to be current. Both callbacks of
                         // the download call endProgress(), so a claim does not outlive its load.
                         const std::uint64_t owner = claimProgress(generation);
                         PlaylistProgressCallback onProgress = progressCallback(owner);
                         // The cache was read just now: known is what it holds.
                         AlongsidePtr alongside =
                             known ? nullptr : categoriesAlongside(*source, onProgress, generationCancel_, false);
                         // Stays empty when no categories are known; the list is then parsed
                         // without them and they are applied afterwards.
                         RefinerFactory refiner;
                         if (known) {
                           // The closure holds its own copy of the categories, because the factory
                           // is called later, inside the download task.
                           refiner = [categories = *known] { return makeCategoryRefiner(categories); };
                         }
                         auto loader = parts_.playlistLoader;
                         runTask(
                             *parts_.runner, TaskLane::download,
                             [loader, source, onProgress, path, refiner, cancel = generationCancel_] {
                               // The snapshot is written once the list shows (saveSnapshot).
                               Playlist playlist =
                                   loader->load(*source, onProgress, std::nullopt, refiner, cancel.get());
                               std::optional<XtreamApi> api = xtreamApiFor(*source, playlist);
                               return LoadedPlaylist{std::move(playlist), std::move(api)};
                             },
                             guarded([this, owner, generation, path, known, alongside](LoadedPlaylist loaded) {
                               // Before the generation check on purpose: a replaced load must also
                               // give up its entry in progressLoads_.
                               endProgress(owner);
                               if (generation != _generation) return;
                               applyDownloaded(generation, path, known, std::move(loaded), alongside);
                             }),
                             guarded([this, owner, generation](std::exception_ptr error) {
                               // The entry goes first here too; failLoad() then checks the
                               // generation itself.
                               endProgress(owner);
                               failLoad(generation, error);
                             }));
                       }));
}

// Decides what the first view of the list holds. Known categories, or no panel at all, show it at
// once; categories fetched alongside are used if they are ready; otherwise the cache is asked
// again, now with the panel found through the list. Each path that is still current ends in
// showDownloaded().
void AppController::applyDownloaded(std::uint64_t generation, std::optional<SnapshotTarget> path,
                                    std::optional<XtreamCategories> known, LoadedPlaylist loaded,
                                    AlongsidePtr alongside) {
  if (known || !loaded.api) {
    // Known categories went into the parse already.
    Playlist shown = loaded.playlist;
    showDownloaded(generation, std::move(path), std::move(loaded), std::move(known), std::move(shown), nullptr);
    return;
  }
  if (usesAlongside(alongside)) {
    // Finished without categories takes this path as well. Passing alongside on makes
    // showDownloaded() wait on that attempt rather than start a second fetch; when it has already
    // finished empty, the list simply stays as it came.
    if (!alongside->finished || !alongside->categories) {
      // Shown as it came; the categories follow when they do.
      Playlist shown = loaded.playlist;
      showDownloaded(generation, std::move(path), std::move(loaded), std::nullopt, std::move(shown), alongside);
      return;
    }
    // They came first: the list shows once, in them.
    runTask(
        *parts_.runner, TaskLane::compute,
        [playlist = loaded.playlist, categories = *alongside->categories, cancel = generationCancel_] {
          // Works on copies in the compute lane, since going through a whole list here would hold
          // up the event loop.
          return recategorizeAndSave(playlist, categories, std::nullopt, cancel.get());
        },
        guarded([this, generation, path, loaded, alongside](Playlist shown) {
          if (generation != _generation) return;
          // Categories that came from the cache are not written back, as that would give them a
          // new date and make them look younger than they are.
          if (!alongside->fromCache) cacheCategories(*loaded.api, *alongside->categories);
          // With categories applied, showDownloaded() fetches nothing more, so alongside is not
          // waited on again.
          showDownloaded(generation, path, loaded, alongside->categories, std::move(shown), alongside);
        }),
        guarded([this, generation, path, loaded](std::exception_ptr) {
          if (generation != _generation) return;
          // Recategorising failed, so the list shows as downloaded. No applied categories and a
          // null alongside make showDownloaded() go on to refreshCategories().
          showDownloaded(generation, path, loaded, std::nullopt, loaded.playlist, nullptr);
        }));
    return;
  }
  // Reached when a panel is known but no fetch ran alongside, for instance when the source is not
  // a panel source and the panel was recognised from its list.
  readCachedCategories(loaded.api, guarded([this, generation, path, loaded](std::optional<XtreamCategories> applied) {
                         if (generation != _generation) return;
                         if (!applied) {
                           // Nothing cached: show the list now and let showDownloaded() fetch the
                           // categories behind it.
                           showDownloaded(generation, path, loaded, std::nullopt, loaded.playlist, nullptr);
                           return;
                         }
                         runTask(
                             *parts_.runner, TaskLane::compute,
                             [playlist = loaded.playlist, categories = *applied, cancel = generationCancel_] {
                               return recategorizeAndSave(playlist, categories, std::nullopt, cancel.get());
                             },
                             guarded([this, generation, path, loaded, applied](Playlist shown) {
                               if (generation != _generation) return;
                               showDownloaded(generation, path, loaded, applied, std::move(shown), nullptr);
                             }),
                             // Recategorising is an improvement, never a reason to show
                             // nothing: the list is shown as downloaded.
                             guarded([this, generation, path, loaded](std::exception_ptr) {
                               if (generation != _generation) return;
                               showDownloaded(generation, path, loaded, std::nullopt, loaded.playlist, nullptr);
                             }));
                       }));
}

void AppController::showDownloaded(std::uint64_t generation, std::optional<SnapshotTarget> path, LoadedPlaylist loaded,
                                   std::optional<XtreamCategories> applied, Playlist shown, AlongsidePtr alongside) {
  // Worked out first, because applied is moved away further down. Only a list that has a panel and
  // shows without its categories needs a fetch.
  const bool fetchCategories = loaded.api.has_value() && !applied.has_value();
  // A list without entries never gets here: the loader fails it as empty.
  saveSnapshot(path, shown);
  // Moved only now: saveSnapshot() above took its own copy, which the disk task keeps while this
  // one is on display.
  setPlaylist(std::move(shown));
  setCategories(std::move(applied));
  setPhase(PlaylistPhase::loaded);
  notify();
  loadEpg(false);
  if (!fetchCategories) return;
  if (usesAlongside(alongside)) {
    // What is passed on is the list as downloaded, the base to which the categories are applied
    // when they arrive.
    awaitAlongside(alongside, generation, *loaded.api, std::move(loaded.playlist), std::move(path));
  } else {
    refreshCategories(generation, *loaded.api, std::move(loaded.playlist), std::move(path));
  }
}

void AppController::failLoad(std::uint64_t generation, std::exception_ptr error) {
  // A load that was replaced must not put its error over the state of the newer one.
  if (generation != _generation) return;
  std::optional<PlaylistLoadException> loadError;
  try {
    std::rethrow_exception(error);
  } catch (const PlaylistLoadCancelled&) {
    // Only a load that was replaced is cancelled; it has nothing to say.
    return;
  } catch (const PlaylistLoadException& e) {
    // The only case that fills loadError_. Other exceptions leave it empty and still end in the
    // error phase, so the phase and not the error tells whether a load failed.
    loadError = e;
  } catch (const std::exception& e) {
    // Whatever went wrong, the load is over: show the general error view
    // (with its retry) rather than a spinner that never ends.
    debugLog("No se pudo cargar la lista: " + redactUrls(e.what()));
  } catch (...) {
    debugLog("No se pudo cargar la lista.");
  }
  setPlaylist(std::nullopt);
  setCategories(std::nullopt);
  setLoadError(std::move(loadError));
  setPhase(PlaylistPhase::error);
  notify();
}

// Takes the token that is current at the time of the call, so call it only after the generation
// check; otherwise an old list would be written under the newer load's token.
void AppController::saveSnapshot(const std::optional<SnapshotTarget>& path, Playlist playlist) {
  if (!path) return;
  runDetached(*parts_.runner, TaskLane::disk,
              [target = *path, playlist = std::move(playlist), cancel = generationCancel_] {
                // A newer load owns the file now.
                if (cancel->cancelled()) return;
                // The token goes along as well, since a newer load can begin after the check
                // above, while the file is being written.
                writePlaylistSnapshotSync(target, playlist, cancel.get());
              });
}

// Runs while the list is already on display. The playlist is held by value until the categories
// arrive, and the generation is checked in applyFetchedCategories().
void AppController::refreshCategories(std::uint64_t generation, XtreamApi api, Playlist playlist,
                                      std::optional<SnapshotTarget> path) {
  auto loader = parts_.categoriesLoader;
  auto cancel = generationCancel_;
  runTask(
      *parts_.runner, TaskLane::download, [loader, api, cancel] { return loader->load(api, cancel.get()); },
      guarded([this, generation, api, playlist, path](XtreamCategories fresh) {
        applyFetchedCategories(generation, api, playlist, path, std::move(fresh), true);
      }),
      // A panel that gives no categories leaves the playlist as it is.
      [](std::exception_ptr) {});
}

// Shared end of both ways to late categories, refreshCategories() and awaitAlongside(). cache is
// false when the categories were read from the cache and need no writing back.
void AppController::applyFetchedCategories(std::uint64_t generation, XtreamApi api, Playlist playlist,
                                           std::optional<SnapshotTarget> path, XtreamCategories fresh, bool cache) {
  // Spares the compute lane a whole pass over a list that is no longer wanted. The same test is
  // repeated after the pass, because the selection can change meanwhile.
  if (generation != _generation || !playlist_) return;
  runTask(
      *parts_.runner, TaskLane::compute,
      [playlist, fresh, cancel = generationCancel_] {
        return recategorizeAndSave(playlist, fresh, std::nullopt, cancel.get());
      },
      guarded([this, generation, api, fresh, path, cache](Playlist shown) {
        if (generation != _generation || !playlist_) return;
        // The snapshot written when the list first showed lacks these categories, so it is written
        // again from the recategorised list.
        saveSnapshot(path, shown);
        setPlaylist(std::move(shown));
        setCategories(fresh);
        notify();
        // Comes last, so categories are cached only after they were applied to a list that is
        // still current. If recategorising throws, the list on display stays and nothing is
        // cached.
        if (cache) cacheCategories(api, fresh);
      }),
      [](std::exception_ptr) {});
}

// The time is taken when the call is made, not when the disk task runs. The entry is kept under
// the panel's host key.
void AppController::cacheCategories(const XtreamApi& api, XtreamCategories fresh) {
  auto cache = parts_.categoriesCache;
  runDetached(
      *parts_.runner, TaskLane::disk,
      [cache, key = api.hostKey(), fresh = std::move(fresh), now = parts_.clock()] { cache->write(key, fresh, now); });
}

// --- Categories alongside the list ----------------------------------------

AppController::AlongsidePtr AppController::categoriesAlongside(const PlaylistSource& source,
                                                               PlaylistProgressCallback& onProgress,
                                                               std::shared_ptr<CancelToken> cancel, bool checkCache) {
  // Only a panel source names its panel for sure before its list comes.
  if (dynamic_cast<const XtreamSource*>(&source) == nullptr) return nullptr;
  std::optional<XtreamApi> api = xtreamApiFromSource(source);
  if (!api) return nullptr;
  auto alongside = std::make_shared<CategoriesAlongside>();
  auto start = guarded([this, api = std::move(*api), alongside, cancel, checkCache] {
    // A second start would fetch twice and finish twice.
    if (alongside->started) return;
    alongside->started = true;
    startCategoriesAlongside(api, alongside, cancel, checkCache);
  });
  // The first report comes with the list's answer: the panel has taken the
  // credentials (a rejected login never gets this far).
  TaskRunner* runner = parts_.runner;
  // Shared, because copies of the callback must all see the same flag, and atomic, because reports
  // come from the worker.
  auto reported = std::make_shared<std::atomic<bool>>(false);
  onProgress = [runner, inner = std::move(onProgress), start, reported](const PlaylistLoadProgress& progress) {
    // exchange() returns the old value, so only the first report posts the start. A download that
    // fails before any report never asks for categories, and started stays false.
    if (!reported->exchange(true)) runner->post(start);
    if (inner) inner(progress);
  };
  return alongside;
}

void AppController::startCategoriesAlongside(XtreamApi api, AlongsidePtr alongside, std::shared_ptr<CancelToken> cancel,
                                             bool checkCache) {
  // The result is stored before the waiting callback runs. If the list is not there yet, then is
  // empty and awaitAlongside() finds finished set later. No lock guards these fields, so both must
  // run on the same thread.
  const auto finish = [alongside](std::optional<XtreamCategories> categories, bool fromCache) {
    alongside->finished = true;
    alongside->categories = std::move(categories);
    alongside->fromCache = fromCache;
    if (auto then = std::move(alongside->then)) then(alongside->categories, fromCache);
  };
  // Both outcomes call finish(). A failure counts as finished with no categories, so whoever waits
  // is told either way.
  const auto fetch = [this, api, cancel, finish] {
    auto loader = parts_.categoriesLoader;
    runTask(
        *parts_.runner, TaskLane::download, [loader, api, cancel] { return loader->load(api, cancel.get()); },
        guarded([finish](XtreamCategories fresh) { finish(std::move(fresh), false); }),
        // A panel that gives no categories leaves the list as it is.
        guarded([finish](std::exception_ptr) { finish(std::nullopt, false); }));
  };
  if (!checkCache) {
    fetch();
    return;
  }
  // With checkCache a cached answer ends the matter without any network request, and finish()
  // records where it came from.
  readCachedCategories(api, guarded([fetch, finish](std::optional<XtreamCategories> cached) {
                         if (cached) {
                           finish(std::move(cached), true);
                         } else {
                           fetch();
                         }
                       }));
}

// Joins list and categories when the list came first or the fetch gave nothing. A fetch that is
// done is applied at once; one still running gets the callback through then.
void AppController::awaitAlongside(const AlongsidePtr& alongside, std::uint64_t generation, XtreamApi api,
                                   Playlist playlist, std::optional<SnapshotTarget> path) {
  auto apply = guarded(
      [this, generation, api, playlist, path](const std::optional<XtreamCategories>& categories, bool fromCache) {
        // A panel that gave none leaves the playlist as it is.
        if (categories) applyFetchedCategories(generation, api, playlist, path, *categories, !fromCache);
      });
  if (alongside->finished) {
    apply(alongside->categories, alongside->fromCache);
  } else {
    // May run long after this load was replaced; applyFetchedCategories() compares the generation
    // before it does anything.
    alongside->then = std::move(apply);
  }
}

}  // namespace tavero

// AppController: construction, the saved sources, the selection and the
// operations on sources and settings. Playlist loading lives in
// app_controller_loading.cpp, guide loading in app_controller_guide.cpp.

#include "shell/app_controller.h"

#include "models/playlist_snapshot.h"
#include "store/store_keys.h"
#include "util/json.h"
#include "util/log.h"

namespace tavero {

std::string_view playlistPhaseName(PlaylistPhase phase) noexcept {
  switch (phase) {
    case PlaylistPhase::idle:
      return "idle";
    case PlaylistPhase::loading:
      return "loading";
    case PlaylistPhase::loaded:
      return "loaded";
    case PlaylistPhase::error:
      return "error";
  }
  return "idle";
}

std::string_view epgPhaseName(EpgPhase phase) noexcept {
  switch (phase) {
    case EpgPhase::idle:
      return "idle";
    case EpgPhase::loading:
      return "loading";
    case EpgPhase::ready:
      return "ready";
    case EpgPhase::unavailable:
      return "unavailable";
    case EpgPhase::error:
      return "error";
  }
  return "idle";
}

// Checks the parts once, so the other methods use them without testing for null; the clock alone
// may be left out and then falls back to appNow. The destructor still uses the scheduler and the
// runner, so both must outlive the controller.
AppController::AppController(AppControllerParts parts) : parts_(std::move(parts)) {
  if (parts_.store == nullptr || parts_.scheduler == nullptr || parts_.runner == nullptr || !parts_.identity ||
      !parts_.playlistLoader || !parts_.snapshots || !parts_.categoriesLoader || !parts_.categoriesCache ||
      !parts_.guideLoader || !parts_.guideCache) {
    throw std::invalid_argument("AppController: a part is missing");
  }
  if (!parts_.clock) parts_.clock = [] { return appNow(); };
}

AppController::~AppController() {
  alive_.reset();
  // The tick callback holds a bare this, so the timer must be cancelled before the object goes
  // away.
  cancelTimer(*parts_.scheduler, tick_);
  generationCancel_->cancel();
  epochCancel_->cancel();
  lifetimeCancel_->cancel();
  listeners_.clear();
  loadProgress_.clearListeners();
  // The big values go to a worker like every other release.
  if (playlist_) releaseInBackground(*parts_.runner, std::move(*playlist_));
  if (epg_) releaseInBackground(*parts_.runner, std::move(epg_));
}

// The identity is resolved in init; asking for it earlier is a programming error and throws
// instead of giving an empty id.
const DeviceId& AppController::deviceId() const {
  if (!identity_) throw std::logic_error("AppController: the device identity is read before init");
  return identity_->id;
}

bool AppController::deviceIdIsStable() const {
  if (!identity_) throw std::logic_error("AppController: the device identity is read before init");
  return identity_->source == DeviceIdSource::hardware;
}

// --- Saved sources ---------------------------------------------------------

SourceList AppController::readSources() {
  SourceList out;
  // Rebuilt together with the returned list, so entries from an earlier read are not written back
  // twice. Missing text, text that does not parse and a value that is not an array all give an
  // empty list.
  unreadSources_.clear();
  const std::optional<std::string> text = parts_.store->getString(storekeys::sources);
  if (!text) return out;
  const std::optional<OrderedJson> value = parseJson(*text);
  if (!value || !value->is_array()) return out;
  for (const OrderedJson& element : *value) {
    // An element that is not an object is dropped for good; just the objects that fromJson rejects
    // are kept for persist.
    if (!element.is_object()) continue;
    try {
      out.push_back(PlaylistSource::fromJson(element));
    } catch (const std::exception&) {
      // An entry this version cannot read (one a later version wrote, say)
      // is skipped; the others stay, and it is written back as it was.
      unreadSources_.push_back(element);
    }
  }
  return out;
}

// Writes the whole list and the selection from memory, so it has to run after sources_ or
// selected_ changes. Unread entries are put behind the readable ones, and without a selection the
// stored id is removed rather than left pointing at an old source.
void AppController::persist() {
  OrderedJson array = OrderedJson::array();
  for (const SourcePtr& source : sources_) array.push_back(source->toJson());
  for (const OrderedJson& element : unreadSources_) array.push_back(element);
  parts_.store->setString(storekeys::sources, dumpJson(array));
  if (selected_) {
    parts_.store->setString(storekeys::selectedSource, selected_->id());
  } else {
    parts_.store->remove(storekeys::selectedSource);
  }
}

void AppController::notify() {
  // The mask is taken and cleared before the listeners run. A change marked by a listener during
  // the call then stays in dirty_ for the next notify instead of being wiped afterwards.
  const AppChanges changes = dirty_;
  dirty_ = 0;
  listeners_.notify(changes);
}

std::ptrdiff_t AppController::indexOf(std::string_view id) const {
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    if (sources_[i]->id() == id) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// Compares pointers, not ids: an edited source with the same id is a new object and so counts as a
// changed selection.
void AppController::setSelected(SourcePtr source) {
  if (source == selected_) return;
  selected_ = std::move(source);
  mark(AppChange::selected);
}

// A timer runs once, so the callback schedules the next one after it has notified. tick_ is zeroed
// first because the timer it named has just fired.
void AppController::scheduleTick() {
  tick_ = parts_.scheduler->schedule(kTickInterval, [this] {
    tick_ = 0;
    mark(AppChange::tick);
    notify();
    scheduleTick();
  });
}

// --- Start ------------------------------------------------------------------

void AppController::init() {
  // The order matters: the identity and the sources are in place before listeners hear of them,
  // and loading starts after that first notification.
  if (initialized_) throw std::logic_error("AppController: init called twice");
  identity_ = parts_.identity->resolve();
  sources_ = readSources();
  const std::optional<std::string> storedId = parts_.store->getString(storekeys::selectedSource);
  SourcePtr selected;
  if (storedId) {
    const std::ptrdiff_t index = indexOf(*storedId);
    if (index >= 0) selected = sources_[static_cast<std::size_t>(index)];
  }
  // A stored id that is missing or no longer names a source falls back to the first source, so the
  // selection is empty only when the list is.
  if (!selected && !sources_.empty()) selected = sources_.front();
  selected_ = std::move(selected);
  initialized_ = true;
  scheduleTick();
  // Sets all change bits so that the first notification makes listeners read the whole state; this
  // is also why selected_ could be assigned above without setSelected.
  dirty_ = ~AppChanges{0};
  notify();
  if (selected_) loadSelected(false);
}

// --- Adding and editing -------------------------------------------------

void AppController::addSource(SourcePtr source, Done done) {
  // A null source throws at once, while load errors arrive through done. The source joins the list
  // in finishEdit, so a failed load leaves the saved list as it was.
  if (!source) throw std::invalid_argument("AppController::addSource: no source");
  loadForEdit(std::move(source), false, std::move(done));
}

// An unknown id is reported through done, posted to the runner, and starts no load. The id is
// checked again in finishEdit, since the source can be removed in the meantime.
void AppController::updateSource(SourcePtr source, Done done) {
  if (!source) throw std::invalid_argument("AppController::updateSource: no source");
  if (indexOf(source->id()) < 0) {
    auto error = std::make_exception_ptr(SourceArgumentError(source->id()));
    parts_.runner->post(guarded([done = std::move(done), error] {
      if (done) done(error);
    }));
    return;
  }
  loadForEdit(std::move(source), true, std::move(done));
}

void AppController::cancelEdits() {
  // Puts all edits started so far below the threshold that finishEdit tests. With editSerial_ at 4
  // it becomes 5: edits 1 to 4 end as cancelled when they arrive, and the next edit gets number 5
  // and goes through.
  firstLiveEdit_ = editSerial_ + 1;
  latestUpdate_.clear();
  lifetimeCancel_->cancel();
  // A cancelled token stays cancelled, so later edits need a fresh one.
  lifetimeCancel_ = std::make_shared<CancelToken>();
}

// persist writes the unread entries back, so they leave the store only when the list is cleared
// first and then saved.
void AppController::forgetUnreadSources() {
  if (unreadSources_.empty()) return;
  unreadSources_.clear();
  persist();
}

// Loads the list for an added or updated source on the download lane, applies panel categories if
// some are at hand, and hands the result to finishEdit, which alone changes the sources. Failures
// on the way go to fail and so to done, leaving sources and selection untouched.
void AppController::loadForEdit(SourcePtr source, bool replace, Done done) {
  auto fail = guarded([done](std::exception_ptr error) {
    if (done) done(error);
  });
  std::optional<SnapshotTarget> path;
  try {
    // Without a cache target the edit cannot start. The error is posted to the runner, so done
    // gets it the same way as other failures.
    path = parts_.snapshots->targetFor(playlistCacheKey(*source));
  } catch (...) {
    parts_.runner->post([fail, error = std::current_exception()]() mutable { fail(error); });
    return;
  }
  const std::uint64_t edit = ++editSerial_;
  // Keeps the newest edit number per source. If updates 3 and 4 of one source overlap, 3 finds 4
  // recorded here and ends as cancelled, even when its list arrives last.
  if (replace) latestUpdate_[source->id()] = edit;
  // An update is written only once it is kept (finishEdit): a new address's
  // first snapshot deletes those of the old one, which the source keeps
  // using when the update is called off, overtaken or fails.
  const std::optional<SnapshotTarget> writeTo = replace ? std::nullopt : path;
  const std::uint64_t owner = claimProgress();
  PlaylistProgressCallback onProgress = progressCallback(owner);
  AlongsidePtr alongside = categoriesAlongside(*source, onProgress, lifetimeCancel_, true);
  TaskRunner* runner = parts_.runner;
  // Copied into locals so that the lambda on the worker does not reach into the controller.
  auto loader = parts_.playlistLoader;
  auto cancel = lifetimeCancel_;
  runTask(
      *runner, TaskLane::download,
      [loader, source, onProgress, writeTo, cancel] {
        Playlist playlist = loader->load(*source, onProgress, writeTo, {}, cancel.get());
        std::optional<XtreamApi> api = xtreamApiFor(*source, playlist);
        return LoadedPlaylist{std::move(playlist), std::move(api)};
      },
      guarded([this, owner, source, replace, edit, writeTo, done, fail, alongside](LoadedPlaylist loaded) {
        endProgress(owner);
        if (usesAlongside(alongside) && loaded.api) {
          // The categories requested beside the list are not there yet, or brought nothing. The
          // list is shown with its own categories, and finishEdit goes on waiting for the answer.
          if (!alongside->finished || !alongside->categories) {
            finishEdit(source, replace, edit, loaded, std::nullopt, loaded.playlist, done, alongside);
            return;
          }
          // Regrouping the list runs on the compute lane. For an update writeTo is empty, so no
          // target is passed and the snapshot is left to finishEdit.
          runTask(
              *parts_.runner, TaskLane::compute,
              [playlist = loaded.playlist, categories = *alongside->categories, writeTo, cancel = lifetimeCancel_] {
                return recategorizeAndSave(playlist, categories, writeTo, cancel.get());
              },
              guarded([this, source, replace, edit, done, loaded, alongside](Playlist shown) {
                // Categories that came from the cache are not written to it again.
                if (!alongside->fromCache) cacheCategories(*loaded.api, *alongside->categories);
                finishEdit(source, replace, edit, loaded, alongside->categories, std::move(shown), done, alongside);
              }),
              fail);
          return;
        }
        // No request beside the list can be used, so the cache is asked. The null alongside passed
        // from here on makes finishEdit start a refresh of its own if the cache has nothing and
        // the list belongs to a panel.
        readCachedCategories(loaded.api, guarded([this, source, replace, edit, writeTo, done, fail, loaded,
                                                  cancel = lifetimeCancel_](std::optional<XtreamCategories> cached) {
                               if (!cached) {
                                 finishEdit(source, replace, edit, loaded, std::nullopt, loaded.playlist, done,
                                            nullptr);
                                 return;
                               }
                               runTask(
                                   *parts_.runner, TaskLane::compute,
                                   [playlist = loaded.playlist, categories = *cached, writeTo, cancel] {
                                     return recategorizeAndSave(playlist, categories, writeTo, cancel.get());
                                   },
                                   guarded([this, source, replace, edit, done, loaded, cached](Playlist shown) {
                                     finishEdit(source, replace, edit, loaded, cached, std::move(shown), done, nullptr);
                                   }),
                                   fail);
                             }));
      }),
      guarded([this, owner, fail](std::exception_ptr error) mutable {
        // The progress claimed above is given back on failure too, before done hears of the error.
        endProgress(owner);
        fail(error);
      }));
}

// Runs when an edit's list is ready. The early returns come before any change to sources_, so a
// cancelled or overtaken edit leaves the shown state alone. After them the order is: sources and
// selection, dropping older loads, playlist and phase, saving, notifying, and last the guide and
// category requests.
void AppController::finishEdit(SourcePtr source, bool replace, std::uint64_t edit, LoadedPlaylist loaded,
                               std::optional<XtreamCategories> cached, Playlist shown, Done done,
                               AlongsidePtr alongside) {
  if (edit < firstLiveEdit_) {
    // Called off while it loaded: an added source's snapshot goes too.
    if (!replace && indexOf(source->id()) < 0) {
      auto snapshots = parts_.snapshots;
      runDetached(*parts_.runner, TaskLane::disk, [snapshots, id = source->id()] { snapshots->remove(id); });
    }
    if (done) done(std::make_exception_ptr(PlaylistLoadCancelled()));
    return;
  }
  if (replace) {
    // A newer update of the same source was asked for while this one
    // loaded: this one is over, whichever list answered first.
    const auto latest = latestUpdate_.find(source->id());
    if (latest == latestUpdate_.end() || latest->second != edit) {
      if (done) done(std::make_exception_ptr(PlaylistLoadCancelled()));
      return;
    }
    // The record has done its job once the newest update arrives; erasing it keeps the map from
    // growing with finished edits.
    latestUpdate_.erase(latest);
    // The source may have been removed while it loaded (by the user or by a
    // list sent from a phone): then there is nothing left to update, and
    // selecting it would leave a selection that is not among the sources.
    if (indexOf(source->id()) < 0) {
      // The load wrote a snapshot for the removed source; it goes too.
      auto snapshots = parts_.snapshots;
      runDetached(*parts_.runner, TaskLane::disk, [snapshots, id = source->id()] { snapshots->remove(id); });
      if (done) done(std::make_exception_ptr(SourceArgumentError(source->id())));
      return;
    }
    // The update keeps its id, and the guide cache is keyed by id, so the guide stored for the
    // former settings is deleted.
    auto guideCache = parts_.guideCache;
    runDetached(*parts_.runner, TaskLane::disk, [guideCache, id = source->id()] { guideCache->remove(id); });
    SourceList updated;
    updated.reserve(sources_.size());
    // Swaps in the new object at the old place, so the order of the sources is kept.
    for (const SourcePtr& existing : sources_) updated.push_back(existing->id() == source->id() ? source : existing);
    sources_ = std::move(updated);
  } else {
    SourceList added = sources_;
    added.push_back(source);
    sources_ = std::move(added);
  }
  mark(AppChange::sources);
  // An added or updated source becomes the selected one, whichever was selected before.
  setSelected(source);
  // Whatever load ran for the previous state is dropped from here on.
  bumpGeneration();
  std::optional<SnapshotTarget> path;
  try {
    path = parts_.snapshots->targetFor(playlistCacheKey(*source));
  } catch (const std::exception&) {
    // The address loaded a moment ago; without a key nothing is rewritten.
  }
  // An added source's list was written by its load; a kept update's is now.
  if (replace) saveSnapshot(path, shown);
  setPlaylist(std::move(shown));
  setCategories(cached);
  setPhase(PlaylistPhase::loaded);
  setLoadError(std::nullopt);
  resetEpg();
  persist();
  notify();
  // Started after notify, so listeners see the new playlist with an empty guide first and the
  // guide's own changes later.
  loadEpg(false);
  // Categories are still wanted only for a panel list shown without them. _generation is read
  // after bumpGeneration, which ties the request to this new state; the path goes along for the
  // snapshot of the regrouped list.
  if (loaded.api && !cached) {
    if (usesAlongside(alongside)) {
      awaitAlongside(alongside, _generation, *loaded.api, std::move(loaded.playlist), std::move(path));
    } else {
      refreshCategories(_generation, *loaded.api, std::move(loaded.playlist), std::move(path));
    }
  }
  // A null exception pointer means success. done comes last, when the new state is saved and
  // announced.
  if (done) done(nullptr);
}

// --- Removing and selecting ----------------------------------------------

void AppController::removeSource(std::string_view id) {
  // The id is copied because the view may point into the very source that is released when the
  // list is replaced.
  const std::string removedId(id);
  const bool wasSelected = selected_ && selected_->id() == removedId;
  SourceList remaining;
  remaining.reserve(sources_.size());
  for (const SourcePtr& source : sources_) {
    if (source->id() != removedId) remaining.push_back(source);
  }
  // An unknown id leaves the list unmarked, but the cached files under that id are deleted all the
  // same.
  if (remaining.size() != sources_.size()) {
    sources_ = std::move(remaining);
    mark(AppChange::sources);
  }
  auto snapshots = parts_.snapshots;
  auto guideCache = parts_.guideCache;
  runDetached(*parts_.runner, TaskLane::disk, [snapshots, removedId] { snapshots->remove(removedId); });
  runDetached(*parts_.runner, TaskLane::disk, [guideCache, removedId] { guideCache->remove(removedId); });
  if (wasSelected) {
    // The first remaining source takes over, or none. Playlist, categories, error and guide are
    // cleared before notify, so listeners do not see the new selection with the removed source's
    // content.
    setSelected(sources_.empty() ? nullptr : sources_.front());
    bumpGeneration();
    setPlaylist(std::nullopt);
    setCategories(std::nullopt);
    setLoadError(std::nullopt);
    setPhase(PlaylistPhase::idle);
    resetEpg();
  }
  persist();
  notify();
  // Loading waits until the cleared state has been saved and announced; with no source left there
  // is nothing to load.
  if (wasSelected && selected_) loadSelected(false);
}

void AppController::selectSource(std::string_view id) {
  const std::ptrdiff_t index = indexOf(id);
  // Choosing the current source again does nothing, so its running loads are not interrupted.
  if (index < 0 || (selected_ && selected_->id() == id)) return;
  setSelected(sources_[static_cast<std::size_t>(index)]);
  // Nothing of the previous selection may arrive from here on: its playlist
  // and guide loads are dropped before anything else happens.
  bumpGeneration();
  resetEpg();
  persist();
  loadSelected(false);
}

void AppController::reload() { loadSelected(true); }

void AppController::reloadEpg() { loadEpg(true); }

// --- Offers of a panel link -----------------------------------------------

void AppController::changeM3uSource(std::string_view id, const std::function<M3uUrlSource(const M3uUrlSource&)>& change,
                                    bool reloadPlaylist, bool reloadGuide) {
  // The offer methods below share this path: change a copy of the source, put it in the list,
  // save, notify, and then load what the change affects. An unknown id or a source of another kind
  // is ignored.
  const std::ptrdiff_t index = indexOf(id);
  if (index < 0) return;
  const SourcePtr& current = sources_[static_cast<std::size_t>(index)];
  const auto* m3u = dynamic_cast<const M3uUrlSource*>(current.get());
  if (m3u == nullptr) return;
  // Has to be read before sources_ is replaced: current refers to an element of the old list and
  // dangles once that list is gone.
  const bool isSelected = current == selected_;
  SourcePtr updated = std::make_shared<const M3uUrlSource>(change(*m3u));
  SourceList copy = sources_;
  copy[static_cast<std::size_t>(index)] = updated;
  sources_ = std::move(copy);
  mark(AppChange::sources);
  // Without this selected_ would keep the old object, which is no longer in sources_, and the
  // loads below would use its old settings.
  if (isSelected) setSelected(updated);
  persist();
  notify();
  // A source that is not selected just has its new setting stored; nothing of it is on screen to
  // load again.
  if (!isSelected) return;
  // The playlist takes precedence: if both flags were set, just loadSelected would be called here.
  if (reloadPlaylist) {
    loadSelected(false);
  } else if (reloadGuide) {
    loadEpg(true);
  }
}

// The guide alone is loaded again, as the channel list does not depend on this answer.
void AppController::acceptPanelGuide(std::string_view id) {
  changeM3uSource(
      id, [](const M3uUrlSource& s) { return s.withPanelGuide(true); }, false, true);
}

// Stores the refusal and loads nothing.
void AppController::declinePanelGuide(std::string_view id) {
  changeM3uSource(
      id, [](const M3uUrlSource& s) { return s.withPanelGuide(false); }, false, false);
}

// The changed source gives another list, so the playlist is loaded again if the source is
// selected.
void AppController::acceptCompleteList(std::string_view id) {
  changeM3uSource(
      id, [](const M3uUrlSource& s) { return s.withCompleteList(); }, true, false);
}

void AppController::keepBasicList(std::string_view id) {
  changeM3uSource(
      id, [](const M3uUrlSource& s) { return s.keepingBasicList(); }, false, false);
}

// Searches in list order and returns the first match, selected or not; null when no source has the
// offer open.
std::shared_ptr<const M3uUrlSource> AppController::sourceOfferingCompleteList() const {
  for (const SourcePtr& source : sources_) {
    auto m3u = std::dynamic_pointer_cast<const M3uUrlSource>(source);
    if (m3u && m3u->offersCompleteList()) return m3u;
  }
  return nullptr;
}

std::shared_ptr<const M3uUrlSource> AppController::sourceOfferingPanelGuide() const {
  auto m3u = std::dynamic_pointer_cast<const M3uUrlSource>(selected_);
  if (!m3u || !playlist_ || phase_ != PlaylistPhase::loaded) return nullptr;
  // One offer at a time: while some source still offers its complete list, the guide offer is held
  // back.
  if (sourceOfferingCompleteList() || !m3u->offersPanelGuide()) return nullptr;
  try {
    // A list that already leads to a guide needs no offer; an exception while working that out
    // also counts as no offer.
    if (!m3u->guideUris(*playlist_).empty()) return nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
  return m3u;
}

// --- Settings -----------------------------------------------------------

HomeViewStyle AppController::homeView() const {
  // With the choice switched off a stored style is ignored. With it on, a missing style reads as
  // enhanced, so needsHomeViewChoice asks the store itself to tell "not chosen" from "enhanced".
  if (!parts_.homeViewChoiceEnabled) return HomeViewStyle::enhanced;
  return readHomeViewStyle(*parts_.store).value_or(HomeViewStyle::enhanced);
}

bool AppController::needsHomeViewChoice() const {
  return parts_.homeViewChoiceEnabled && !readHomeViewStyle(*parts_.store).has_value();
}

void AppController::setHomeView(HomeViewStyle style) {
  // Saved before notifying, because homeView reads the store and listeners would otherwise get the
  // old style.
  saveHomeViewStyle(*parts_.store, style);
  mark(AppChange::homeView);
  notify();
}

LiteModeSetting AppController::liteModeSetting() const { return readLiteModeSetting(*parts_.store); }

void AppController::setLiteModeSetting(LiteModeSetting setting) {
  saveLiteModeSetting(*parts_.store, setting);
  mark(AppChange::liteMode);
  notify();
}

bool AppController::updateAnnounced(std::string_view version) const {
  const std::optional<std::string> stored = parts_.store->getString(storekeys::updateAnnounced);
  // A single version is stored, the last one marked. After marking "2.1", asking about "2.0" gives
  // false, and so does asking before anything was marked.
  return stored && *stored == version;
}

void AppController::markUpdateAnnounced(std::string_view version) {
  parts_.store->setString(storekeys::updateAnnounced, version);
}

}  // namespace tavero

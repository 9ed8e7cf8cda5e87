#pragma once
// AppController: the user's playlist sources, the selected source and what is
// loaded for it (the playlist with its progress, error and panel categories,
// and the programme guide).
//
// An observable state machine on the event loop. Blocking work (snapshot
// reads, downloads, parsing, recategorising, guide preparation, cache files)
// goes to an injected TaskRunner; results come back on the event loop. Two
// counters keep overlapping work apart:
//   - the playlist generation moves on whenever the shown playlist stops
//     belonging to the selection (a new load, a new selection, an added,
//     edited or removed selected source); every playlist step that resumes
//     after a wait compares the generation it started with and ends
//     silently when it moved on. Its cancel token fires at the same time, so
//     stale downloads stop and never replace a snapshot.
//   - the guide epoch does the same for guide loads.
//
// Invariants (checked by the tests on every notification): after init,
// selected is null exactly when sources is empty and is always one of them;
// playlist is present exactly when phase is loaded; loadError is present
// only in phase error; categories are present only with a playlist.
//
// Large values (the playlist with its catalog, the guide) are immutable and
// shared, never copied; their last reference is dropped on a worker.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ads/player_ad_gate.h"
#include "device/device_id.h"
#include "device/device_identity_provider.h"
#include "device/performance_tier.h"
#include "epg/epg_cache.h"
#include "epg/epg_guide.h"
#include "epg/epg_loader.h"
#include "epg/xmltv_parser.h"
#include "models/playlist.h"
#include "shell/home_view_style.h"
#include "shell/playlist_services.h"
#include "sources/playlist_load.h"
#include "sources/playlist_source.h"
#include "sources/xtream_categories.h"
#include "sources/xtream_categories_cache.h"
#include "sources/xtream_categories_loader.h"
#include "store/key_value_store.h"
#include "util/clock.h"
#include "util/listeners.h"
#include "util/scheduler.h"
#include "util/task_runner.h"

namespace tavero {

/// State of the selected playlist, in this order.
enum class PlaylistPhase { idle, loading, loaded, error };
/// State of the guide, in this order.
enum class EpgPhase { idle, loading, ready, unavailable, error };

[[nodiscard]] std::string_view playlistPhaseName(PlaylistPhase phase) noexcept;
[[nodiscard]] std::string_view epgPhaseName(EpgPhase phase) noexcept;

/// updateSource was given a source whose id is not (or no longer) saved.
/// The argument is "source", the message "no existe esa lista", and the
/// invalid value the id.
class SourceArgumentError : public std::invalid_argument {
 public:
  explicit SourceArgumentError(std::string id) : std::invalid_argument("no existe esa lista"), id_(std::move(id)) {}
  [[nodiscard]] std::string_view name() const noexcept { return "source"; }
  [[nodiscard]] const std::string& invalidValue() const noexcept { return id_; }

 private:
  std::string id_;
};

/// What a notification is about: a bit for every group of fields that
/// changed since the previous notification.
enum class AppChange : std::uint32_t {
  sources = 1u << 0,
  selected = 1u << 1,
  phase = 1u << 2,
  playlist = 1u << 3,
  loadError = 1u << 4,
  categories = 1u << 5,
  guide = 1u << 6,  ///< epg, epgPhase, epgDerived or epgRefreshing
  homeView = 1u << 7,
  liteMode = 1u << 8,
  tick = 1u << 9,  ///< the 60 s tick: time-dependent views refresh
};
using AppChanges = std::uint32_t;
[[nodiscard]] constexpr bool has(AppChanges changes, AppChange change) noexcept {
  return (changes & static_cast<AppChanges>(change)) != 0;
}

using SourcePtr = std::shared_ptr<const PlaylistSource>;
using SourceList = std::vector<SourcePtr>;

/// Everything AppController works with. Services are shared with the
/// workers that use them; store, scheduler and runner must outlive the
/// controller.
struct AppControllerParts {
  KeyValueStore* store = nullptr;
  Scheduler* scheduler = nullptr;
  TaskRunner* runner = nullptr;
  /// The application clock; empty: appNow.
  ClockFunction clock;
  std::shared_ptr<DeviceIdentityProvider> identity;
  std::shared_ptr<const PlaylistFetcher> playlistLoader;
  std::shared_ptr<const PlaylistSnapshotStore> snapshots;
  std::shared_ptr<const XtreamCategoriesLoader> categoriesLoader;
  std::shared_ptr<const XtreamCategoriesCache> categoriesCache;
  std::shared_ptr<const EpgLoader> guideLoader;
  std::shared_ptr<const EpgCache> guideCache;
  /// Whether guides are loaded at all (off in lite mode).
  bool epgEnabled = true;
  /// Whether the user may choose the home layout (off on TV and in lite mode).
  bool homeViewChoiceEnabled = true;
  /// The ad gate the players and the settings use; not owned, must outlive
  /// the controller. Null (no ad is ever requested or shown) in this build.
  PlayerAdGate* adGate = nullptr;
};

class AppController {
 public:
  /// Completion of an operation that can fail: null on success.
  using Done = std::function<void(std::exception_ptr)>;

  /// Panel categories are used for this long after they were cached.
  static constexpr std::chrono::seconds kCategoriesMaxAge{86'400};
  /// A cached guide younger than this is not downloaded again.
  static constexpr std::chrono::seconds kGuideFreshAge{21'600};
  /// The guide window around now.
  static constexpr std::chrono::seconds kGuideBefore{10'800};
  static constexpr std::chrono::seconds kGuideAfter{172'800};
  static constexpr std::chrono::seconds kTickInterval{60};

  /// Throws std::invalid_argument when a part is missing.
  explicit AppController(AppControllerParts parts);
  /// Stops the tick, cancels every load; no listener is called afterwards.
  ~AppController();
  AppController(const AppController&) = delete;
  AppController& operator=(const AppController&) = delete;

  // --- Observable state -------------------------------------------------

  [[nodiscard]] const SourceList& sources() const noexcept { return sources_; }
  [[nodiscard]] bool hasSources() const noexcept { return !sources_.empty(); }
  [[nodiscard]] const SourcePtr& selected() const noexcept { return selected_; }
  [[nodiscard]] PlaylistPhase phase() const noexcept { return phase_; }
  /// The playlist shown for the selection (shared, immutable).
  [[nodiscard]] const std::optional<Playlist>& playlist() const noexcept { return playlist_; }
  /// The failure of the last load in phase error; nothing for a failure that
  /// is no load failure (the view then shows its general message).
  [[nodiscard]] const std::optional<PlaylistLoadException>& loadError() const noexcept { return loadError_; }
  /// Progress of the running download, nothing when none.
  [[nodiscard]] const std::optional<PlaylistLoadProgress>& loadProgress() const noexcept {
    return loadProgress_.value();
  }
  [[nodiscard]] const std::optional<XtreamCategories>& categories() const noexcept { return categories_; }
  [[nodiscard]] const std::shared_ptr<const EpgGuide>& epg() const noexcept { return epg_; }
  [[nodiscard]] EpgPhase epgPhase() const noexcept { return epgPhase_; }
  /// The shown guide comes only from start times in channel names.
  [[nodiscard]] bool epgDerived() const noexcept { return epgDerived_; }
  /// A guide download runs while an older guide is shown.
  [[nodiscard]] bool epgRefreshing() const noexcept { return epgRefreshing_; }
  [[nodiscard]] bool epgEnabled() const noexcept { return parts_.epgEnabled; }
  [[nodiscard]] bool homeViewChoiceEnabled() const noexcept { return parts_.homeViewChoiceEnabled; }
  /// The optional ad gate (none in this build).
  [[nodiscard]] PlayerAdGate* adGate() const noexcept { return parts_.adGate; }

  /// Throws std::logic_error before init.
  [[nodiscard]] const DeviceId& deviceId() const;
  /// The id comes from the machine identifier. Throws before init.
  [[nodiscard]] bool deviceIdIsStable() const;
  /// The application clock's time.
  [[nodiscard]] SystemTime now() const { return parts_.clock(); }

  /// The selected source for which to offer the panel's guide, or null.
  [[nodiscard]] std::shared_ptr<const M3uUrlSource> sourceOfferingPanelGuide() const;
  /// The first M3U source that offers the panel's complete list, or null.
  [[nodiscard]] std::shared_ptr<const M3uUrlSource> sourceOfferingCompleteList() const;

  /// enhanced when the choice is off; else the stored style or enhanced.
  [[nodiscard]] HomeViewStyle homeView() const;
  /// The choice is on and nothing is stored yet.
  [[nodiscard]] bool needsHomeViewChoice() const;
  [[nodiscard]] LiteModeSetting liteModeSetting() const;
  /// The stored "update_announced" equals version.
  [[nodiscard]] bool updateAnnounced(std::string_view version) const;

  /// Listeners hear every change (with what changed), after it is made.
  ListenerId addListener(std::function<void(AppChanges)> listener) { return listeners_.add(std::move(listener)); }
  void removeListener(ListenerId id) { listeners_.remove(id); }
  /// Progress has listeners of its own (it changes several times a second).
  ListenerId addProgressListener(std::function<void(const std::optional<PlaylistLoadProgress>&)> listener) {
    return loadProgress_.listen(std::move(listener));
  }
  void removeProgressListener(ListenerId id) { loadProgress_.unlisten(id); }

  // --- Operations ---------------------------------------------------------

  /// Resolves the device identity, reads the saved sources and the
  /// selection, starts the 60 s tick, notifies, and starts loading the
  /// selected source. Call once. Failures of the identity provider pass
  /// through.
  void init();

  /// Loads a new source (with progress); on success appends it, selects it
  /// and shows its playlist. Any failure reaches done and changes nothing.
  void addSource(SourcePtr source, Done done = {});
  /// The same for an edited source (same id), replaced in place. done gets
  /// SourceArgumentError when the id is not saved, before or after the load.
  void updateSource(SourcePtr source, Done done = {});
  /// Calls off every add and update still loading: each reaches its done
  /// with PlaylistLoadCancelled and changes nothing (before the lists of a
  /// signed-out account are removed).
  void cancelEdits();
  /// Forgets the saved entries this version cannot read (otherwise written
  /// back with the list), so that a signed-out account leaves none behind.
  void forgetUnreadSources();
  /// Removes a source with its snapshots and cached guide; a removed
  /// selection moves to the first remaining source.
  void removeSource(std::string_view id);
  /// Selects another source and loads it. Nothing for an unknown id or the
  /// selected one.
  void selectSource(std::string_view id);
  /// Downloads the selected playlist again (the snapshot is not shown).
  void reload();
  /// Downloads the guide again (the cached guide is not used).
  void reloadEpg();

  /// Answers to the offers of an M3U panel link. Nothing for an unknown id
  /// or a source of another kind.
  void acceptPanelGuide(std::string_view id);
  void declinePanelGuide(std::string_view id);
  void acceptCompleteList(std::string_view id);
  void keepBasicList(std::string_view id);

  void setHomeView(HomeViewStyle style);
  /// Takes effect at the next start.
  void setLiteModeSetting(LiteModeSetting setting);
  void markUpdateAnnounced(std::string_view version);

 private:
  /// A playlist as a worker hands it back.
  struct LoadedPlaylist {
    Playlist playlist;
    /// The panel endpoint of the source and this playlist (found on the
    /// worker: it may walk every entry).
    std::optional<XtreamApi> api;
  };
  /// What a guide load works with, prepared on a worker.
  struct GuidePrep {
    Instant now{};
    /// Programmes read from the start times in live channel names.
    std::shared_ptr<const EpgGuide> derived;
    /// The guide addresses, in order; none: the derived guide is all.
    std::vector<std::string> urls;
    /// The source relies on its panel's guide (a failure is "unavailable").
    bool usesPanelGuide = false;
  };

  template <typename F>
  auto guarded(F f);

  // Sources and selection (app_controller.cpp).
  // Reads the saved sources; keeps the entries it cannot read in unreadSources_.
  [[nodiscard]] SourceList readSources();
  void persist();
  void notify();
  void mark(AppChange change) { dirty_ |= static_cast<AppChanges>(change); }
  void scheduleTick();
  // A panel's categories fetched while its list downloads, from the list's
  // first report on (the panel has taken the credentials by then). The
  // result waits here for the list; a list shown before it leaves `then`.
  struct CategoriesAlongside {
    bool started = false;
    bool finished = false;
    std::optional<XtreamCategories> categories;
    bool fromCache = false;
    std::function<void(const std::optional<XtreamCategories>&, bool fromCache)> then;
  };
  using AlongsidePtr = std::shared_ptr<CategoriesAlongside>;

  void loadForEdit(SourcePtr source, bool replace, Done done);
  void finishEdit(SourcePtr source, bool replace, std::uint64_t edit, LoadedPlaylist loaded,
                  std::optional<XtreamCategories> cached, Playlist shown, Done done, AlongsidePtr alongside);
  void changeM3uSource(std::string_view id, const std::function<M3uUrlSource(const M3uUrlSource&)>& change,
                       bool reloadPlaylist, bool reloadGuide);
  [[nodiscard]] std::ptrdiff_t indexOf(std::string_view id) const;
  void setSelected(SourcePtr source);

  // Playlist loading (app_controller_loading.cpp).
  void bumpGeneration();
  void setPlaylist(std::optional<Playlist> playlist);
  void setCategories(std::optional<XtreamCategories> categories);
  void setPhase(PlaylistPhase phase);
  void setLoadError(std::optional<PlaylistLoadException> error);
  void loadSelected(bool refresh);
  void showSaved(LoadedPlaylist saved, std::uint64_t generation, std::optional<SnapshotTarget> path);
  void downloadSelected(SourcePtr source, std::uint64_t generation, std::optional<SnapshotTarget> path);
  void applyDownloaded(std::uint64_t generation, std::optional<SnapshotTarget> path,
                       std::optional<XtreamCategories> known, LoadedPlaylist loaded, AlongsidePtr alongside);
  void showDownloaded(std::uint64_t generation, std::optional<SnapshotTarget> path, LoadedPlaylist loaded,
                      std::optional<XtreamCategories> applied, Playlist shown, AlongsidePtr alongside);
  void failLoad(std::uint64_t generation, std::exception_ptr error);
  /// Writes playlist as the snapshot at path on the disk lane, after what is
  /// already queued there, so snapshots of one load land in the order they
  /// were shown; skipped once the load's generation is replaced.
  void saveSnapshot(const std::optional<SnapshotTarget>& path, Playlist playlist);
  void refreshCategories(std::uint64_t generation, XtreamApi api, Playlist playlist,
                         std::optional<SnapshotTarget> path);
  /// Shows playlist in fresh categories (recategorised on a worker), saves
  /// it as the snapshot and caches the categories, unless the generation
  /// has moved on meanwhile.
  void applyFetchedCategories(std::uint64_t generation, XtreamApi api, Playlist playlist,
                              std::optional<SnapshotTarget> path, XtreamCategories fresh, bool cache);
  void cacheCategories(const XtreamApi& api, XtreamCategories fresh);
  /// The panel source's categories alongside its list: nothing for other
  /// sources. The returned progress callback starts them at the first report
  /// (after reading the cache first when checkCache).
  [[nodiscard]] AlongsidePtr categoriesAlongside(const PlaylistSource& source, PlaylistProgressCallback& onProgress,
                                                 std::shared_ptr<CancelToken> cancel, bool checkCache);
  void startCategoriesAlongside(XtreamApi api, AlongsidePtr alongside, std::shared_ptr<CancelToken> cancel,
                                bool checkCache);
  /// Whether the list's categories come from alongside: it started (they
  /// are then never fetched a second time for this load).
  [[nodiscard]] static bool usesAlongside(const AlongsidePtr& alongside) { return alongside && alongside->started; }
  /// After the list shows without categories: applies alongside's once
  /// they come (now when they are already there).
  void awaitAlongside(const AlongsidePtr& alongside, std::uint64_t generation, XtreamApi api, Playlist playlist,
                      std::optional<SnapshotTarget> path);
  template <typename OnDone>
  void readCachedCategories(std::optional<XtreamApi> api, OnDone onDone);
  /// A new owner of loadProgress: a load of the selection (its generation)
  /// or an edit (generation 0). Only the owner's reports show, and only
  /// its end clears them.
  [[nodiscard]] std::uint64_t claimProgress(std::uint64_t generation = 0);
  void reportProgress(std::uint64_t owner, const PlaylistLoadProgress& progress);
  void endProgress(std::uint64_t owner);
  [[nodiscard]] PlaylistProgressCallback progressCallback(std::uint64_t owner);

  // Guide loading (app_controller_guide.cpp).
  void resetEpg();
  void loadEpg(bool force);
  void continueEpg(std::uint64_t epoch, bool force, SourcePtr source, Playlist playlist, GuidePrep prep);
  void downloadEpg(std::uint64_t epoch, bool background, SourcePtr source, Playlist playlist,
                   std::shared_ptr<const GuidePrep> prep);
  void setEpg(std::shared_ptr<const EpgGuide> guide);

  AppControllerParts parts_;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
  ListenerList<AppChanges> listeners_;
  AppChanges dirty_ = 0;

  std::optional<DeviceIdentity> identity_;
  SourceList sources_;
  // Saved entries this version cannot read, kept to be written back.
  std::vector<OrderedJson> unreadSources_;
  SourcePtr selected_;
  PlaylistPhase phase_ = PlaylistPhase::idle;
  std::optional<Playlist> playlist_;
  std::optional<PlaylistLoadException> loadError_;
  std::optional<XtreamCategories> categories_;
  Observable<std::optional<PlaylistLoadProgress>> loadProgress_;

  std::uint64_t _generation = 0;
  std::shared_ptr<CancelToken> generationCancel_ = std::make_shared<CancelToken>();
  // Edits (add and update) are not tied to the generation; they stop with
  // the controller or with cancelEdits.
  std::shared_ptr<CancelToken> lifetimeCancel_ = std::make_shared<CancelToken>();
  // Edits numbered below this were called off while they loaded.
  std::uint64_t firstLiveEdit_ = 0;
  // The last update asked for, by source id: an update whose list comes
  // after a newer update of the same source was asked for is not kept.
  std::uint64_t editSerial_ = 0;
  std::map<std::string, std::uint64_t, std::less<>> latestUpdate_;
  std::uint64_t progressSerial_ = 0;
  // The load whose reports loadProgress shows, and the generation it loads
  // for (0 for edits).
  std::uint64_t progressOwner_ = 0;
  std::uint64_t progressOwnerGeneration_ = 0;
  // Generation of each selection load still running, by progress owner.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progressLoads_;

  std::shared_ptr<const EpgGuide> epg_;
  EpgPhase epgPhase_ = EpgPhase::idle;
  bool epgDerived_ = false;
  bool epgRefreshing_ = false;
  std::uint64_t _epgEpoch = 0;
  std::shared_ptr<CancelToken> epochCancel_ = std::make_shared<CancelToken>();

  TimerId tick_ = 0;
  bool initialized_ = false;
};

// Wraps a continuation so that it does nothing once the controller is gone.
template <typename F>
auto AppController::guarded(F f) {
  return [alive = std::weak_ptr<char>(alive_), f = std::move(f)](auto&&... args) mutable {
    if (alive.expired()) return;
    f(std::forward<decltype(args)>(args)...);
  };
}

// The panel's cached categories when they are young enough; nothing
// without a panel or on any failure.
template <typename OnDone>
void AppController::readCachedCategories(std::optional<XtreamApi> api, OnDone onDone) {
  if (!api) {
    onDone(std::nullopt);
    return;
  }
  auto cache = parts_.categoriesCache;
  runTask(
      *parts_.runner, TaskLane::disk,
      [cache, key = api->hostKey(), now = parts_.clock()] { return cache->read(key, kCategoriesMaxAge, now); }, onDone,
      // An unreadable cache counts as no categories.
      [onDone](std::exception_ptr) mutable { onDone(std::nullopt); });
}

}  // namespace tavero

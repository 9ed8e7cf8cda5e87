#include "screens/home_screen_state.h"

#include <QDateTime>
#include <QQmlEngine>

#include <algorithm>
#include <chrono>
#include <iterator>

#include "app/background.h"
#include "l10n/localization_lookup.h"
#include "models/content_keys.h"
#include "player/default_player.h"
#include "player/platform_engines.h"
#include "util/log.h"
#include "util/redact.h"
#include "app/user_messages.h"
#include "widgets/library_panels.h"
#include "app/net_image_provider.h"

namespace tavero {

namespace {

constexpr int kProgressPeriodMs = 10'000;

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

Instant instantOf(const QDateTime& t) { return Instant(std::chrono::milliseconds(t.toMSecsSinceEpoch())); }

QDateTime dateTimeOf(Instant t) {
  return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

bool sameItems(const HomeView& a, const HomeView& b) {
  if (a.id() != b.id() || a.locked != b.locked) return false;
  if (a.holdsShows() != b.holdsShows()) return false;
  if (a.holdsShows()) return std::equal(a.shows.begin(), a.shows.end(), b.shows.begin(), b.shows.end());
  if (a.ownedChannels == nullptr && b.ownedChannels == nullptr) {
    return a.channels.data() == b.channels.data() && a.channels.size() == b.channels.size();
  }
  return std::equal(a.channels.begin(), a.channels.end(), b.channels.begin(), b.channels.end());
}

}  // namespace

HomeScreenState::HomeScreenState(QObject* parent)
    : QObject(parent),
      sidebar_(new HomeSidebarModel(this)),
      list_(new HomeListModel(this)),
      rows_(new LibraryRowsModel(list_, this)),
      continueRow_(new ContinueRowModel(this)) {
  progressTimer_.setInterval(kProgressPeriodMs);
  connect(&progressTimer_, &QTimer::timeout, this, [this] { recordProgress(false); });
  progressTimer_.start();

  HomeListModel::Hooks hooks;
  hooks.isFavorite = [this](const Channel& c) {
    const std::string id = sourceId();
    return library_ != nullptr && !id.empty() && library_->core().isFavorite(id, contentKey(c));
  };
  hooks.isFavoriteShow = [this](const Series& s) {
    const std::string id = sourceId();
    return library_ != nullptr && !id.empty() && library_->core().isFavorite(id, showKey(s.title()));
  };
  hooks.isDetached = [this](const Channel& c) { return detached_.count(std::string(c.url())) > 0; };
  hooks.formatClock = [this](Instant t) { return app_ ? app_->formatClock(dateTimeOf(t)) : QString(); };
  list_->setHooks(std::move(hooks));

  LibraryRowsModel::Hooks rowHooks;
  rowHooks.progressOf = [this](const Channel& c) { return progressOf(c); };
  rowHooks.watchedCount = [this](const Series& s) { return watchedCount(s); };
  rowHooks.when = [this](Instant t) {
    const auto at = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(t.time_since_epoch()));
    const auto now = app_ ? std::chrono::system_clock::time_point(std::chrono::milliseconds(app_->now().toMSecsSinceEpoch()))
                          : std::chrono::system_clock::now();
    return formatWhen(currentL10n(), at, now);
  };
  rows_->setHooks(std::move(rowHooks));
  continueRow_->setState({}, [this](const std::string& url) { return detached_.count(url) > 0; });
  // Rows and cards mark the item playing here and those in pop-out windows.
  connect(this, &HomeScreenState::currentChanged, this, [this] {
    rows_->refresh();
    refreshContinueMarks();
  });
  connect(list_, &HomeListModel::queryChanged, this, &HomeScreenState::continueChanged);
}

HomeScreenState::~HomeScreenState() {
  leave();
  if (popOut_ != nullptr && popOutListener_ != 0) popOut_->openChannels().unlisten(popOutListener_);
  if (ownPopOut_) popOut_->dispose();
}

void HomeScreenState::classBegin() { NetImageProvider::installOn(qmlEngine(this)); }

void HomeScreenState::setApp(AppControllerObject* app) {
  if (app == app_) return;
  if (app_) disconnect(app_, nullptr, this, nullptr);
  app_ = app;
  if (app_) {
    connect(app_, &QObject::destroyed, this, [this] { app_ = nullptr; });
    connect(app_, &AppControllerObject::catalogChanged, this, &HomeScreenState::onCatalogChanged);
    connect(app_, &AppControllerObject::selectedChanged, this, &HomeScreenState::onSourceChanged);
    connect(app_, &AppControllerObject::phaseChanged, this, &HomeScreenState::readyChanged);
    connect(app_, &AppControllerObject::guideChanged, this, &HomeScreenState::refreshGuide);
    connect(app_, &AppControllerObject::nowChanged, this, &HomeScreenState::refreshGuide);
    connect(app_, &AppControllerObject::homeViewChanged, this, &HomeScreenState::onHomeViewChanged);
    homeView_ = static_cast<int>(app_->homeView());
    lastSourceId_ = sourceId();
    onCatalogChanged();
  }
  Q_EMIT appChanged();
}

void HomeScreenState::setLibrary(LibraryControllerObject* library) {
  if (library == library_) return;
  if (library_) disconnect(library_, nullptr, this, nullptr);
  library_ = library;
  if (library_) {
    connect(library_, &QObject::destroyed, this, [this] { library_ = nullptr; });
    connect(library_, &LibraryControllerObject::changed, this, [this] {
      rebuild(true);
      refreshMarks();
      rows_->refresh();
    });
  }
  rebuild(true);
  Q_EMIT libraryChanged();
}

void HomeScreenState::setParental(ParentalController* parental) {
  if (parental == parental_) return;
  if (parental_) disconnect(parental_, nullptr, this, nullptr);
  parental_ = parental;
  if (parental_) {
    connect(parental_, &QObject::destroyed, this, [this] { parental_ = nullptr; });
    connect(parental_, &ParentalController::lockedChanged, this, [this] { rebuild(true); });
    connect(parental_, &ParentalController::enabledChanged, this, [this] { rebuild(true); });
  }
  rebuild(true);
  Q_EMIT parentalChanged();
}

PlayerControllerObject* HomeScreenState::player() {
  if (!player_) {
    usePlayer(createPlatformPlayer(platformEngineFactory(), PlatformPlayerOptions{}));
  }
  return player_.get();
}

void HomeScreenState::usePlayer(std::unique_ptr<PlayerControllerObject> player) {
  if (player_) return;
  player_ = std::move(player);
  connect(player_.get(), &PlayerControllerObject::endedChanged, this, &HomeScreenState::onPlayerChanged);
}

void HomeScreenState::usePopOut(PopOutLauncher* launcher) {
  if (popOut_ != nullptr || launcher == nullptr) return;
  popOut_ = launcher;
  detached_ = popOut_->openChannels().value();
  popOutListener_ = popOut_->openChannels().listen([this](const std::set<std::string>&) { onDetachedChanged(); });
}

PopOutLauncher* HomeScreenState::popOut() {
  if (popOut_ == nullptr) {
    auto* launcher = new ProcessPopOutLauncher();
    ownPopOut_.reset(launcher);
    usePopOut(launcher);
  }
  return popOut_;
}

bool HomeScreenState::ready() const {
  const AppControllerObject* app = app_;
  return index_ != nullptr && app != nullptr && app->phase() == AppControllerObject::Phase::Loaded;
}

std::string HomeScreenState::sourceId() const { return app_ ? app_->selectedId().toStdString() : std::string(); }

// ---------------------------------------------------------------------------
// The index and the views

void HomeScreenState::onSourceChanged() {
  const std::string id = sourceId();
  if (id == lastSourceId_) return;
  lastSourceId_ = id;
  // Another source: what plays belongs to the one left. Its progress is saved
  // under that source before the player stops, and the lists go until the
  // new source's index is ready.
  stopForSourceChange();
  index_.reset();
  search_.reset();
  indexPlaylist_ = nullptr;
  ++indexGeneration_;
  tab_ = HomeTab::live;
  viewIndex_ = 0;
  viewId_.reset();
  openShow_.clear();
  rebuild(false);
  Q_EMIT readyChanged();
  onCatalogChanged();
}

void HomeScreenState::stopForSourceChange() {
  if (!current_) return;
  recordProgress(true);
  if (player_) player_->stop();
  playingSourceId_.clear();
  setCurrent(std::nullopt);
}

void HomeScreenState::onCatalogChanged() {
  AppControllerObject* app = app_;
  if (app == nullptr) return;
  const auto& playlist = app->playlist();
  const void* identity = playlist ? static_cast<const void*>(playlist->sharedChannels().get()) : nullptr;
  if (identity == indexPlaylist_) return;
  indexPlaylist_ = identity;
  ++indexGeneration_;
  if (identity == nullptr) {
    index_.reset();
    search_.reset();
    rebuild(false);
    Q_EMIT readyChanged();
    return;
  }
  startIndex();
}

void HomeScreenState::languageChanged() {
  if (!index_ || !app_ || !app_->playlist()) return;
  ++indexGeneration_;
  startIndex(true);
}

void HomeScreenState::startIndex(bool languageOnly) {
  const Playlist playlist = *app_->playlist();
  const AppLocalizations l10n = currentL10n();
  ChannelIndexLabels labels;
  labels.allChannels = std::string(l10n.categoryAllChannels());
  labels.allMovies = std::string(l10n.categoryAllMovies());
  labels.allSeries = std::string(l10n.categoryAllSeries());
  labels.uncategorized = std::string(l10n.categoryUncategorized());
  const int generation = indexGeneration_;
  const std::string forSource = sourceId();
  struct Built {
    std::shared_ptr<const ChannelIndex> index;
    std::shared_ptr<const NameSearchCache> search;
  };
  runInBackground(
      this,
      [playlist, labels]() {
        // Everything the first screen reads is computed here, off the GUI
        // thread: the category lists, the adult groups, the safe lists, the
        // key maps and the search table of the first list.
        auto index = std::make_shared<ChannelIndex>(playlist, labels);
        index->live();
        index->movies();
        index->series();
        index->liveSafe();
        index->byKey();
        index->shows();
        index->showOfEpisode(Channel("", ""));
        index->moviesSafe();
        index->seriesSafe();
        // The "all" lists of the tabs are the big ones: their search tables
        // are folded here so that the first keystroke costs a scan only.
        auto search = std::make_shared<NameSearchCache>();
        for (const auto* categories : {&index->live(), &index->movies()}) {
          if (!categories->empty() && !categories->front().items.empty()) {
            search->forChannels(categories->front().items);
          }
        }
        if (!index->allSeries().empty()) search->forSeries(index->allSeries());
        return Built{std::move(index), std::move(search)};
      },
      [this, generation, forSource, languageOnly](Built built) {
        if (generation != indexGeneration_) return;  // a newer playlist came meanwhile
        index_ = std::move(built.index);
        search_ = std::move(built.search);
        indexSourceId_ = forSource;
        if (languageOnly) {
          // Views are found again by id; an unnamed category's id changes
          // with its label, and the first view is selected then.
          rebuild(true);
          refreshGuide();
          Q_EMIT readyChanged();
          return;
        }
        viewIndex_ = 0;
        viewId_.reset();
        openShow_.clear();
        // A reload keeps what plays when the new list still has it.
        if (current_ && (forSource != playingSourceId_ || index_->findByKey(contentKey(*current_)) == nullptr)) {
          recordProgress(true);
          if (player_) player_->stop();
          playingSourceId_.clear();
          setCurrent(std::nullopt);
        }
        rebuild(false);
        refreshGuide();
        debugLog("home: lists ready: " + std::to_string(index_->catalog().live().size()) + " live, " +
                 std::to_string(index_->catalog().movies().size()) + " films, " +
                 std::to_string(index_->catalog().series().size()) + " series, " + std::to_string(views_.size()) +
                 " views on the first tab");
        Q_EMIT readyChanged();
      },
      [](std::exception_ptr) { debugLog("home: the channel index could not be built"); });
}

void HomeScreenState::rebuild(bool keepQuery) {
  if (!index_) {
    views_.clear();
    sidebar_->setEntries({}, 0);
    list_->clear();
    rows_->setEpisodes({});
    refreshContinue();
    Q_EMIT viewChanged();
    return;
  }
  const AppLocalizations l10n = currentL10n();
  HomeViewInputs inputs;
  inputs.tab = tab_;
  inputs.index = index_.get();
  inputs.locked = parental_ != nullptr && parental_->locked();
  const std::string id = sourceId();
  std::vector<std::string> favorites;
  std::vector<HistoryEntry> history;
  if (library_ != nullptr && !id.empty()) {
    favorites = library_->core().favorites(id).keys();
    history = library_->core().history(id).entries();
  }
  inputs.favoriteKeys = favorites;
  inputs.history = history;
  switch (tab_) {
    case HomeTab::live:
      inputs.labels.favorites = std::string(l10n.categoryFavoritesChannels());
      break;
    case HomeTab::movies:
      inputs.labels.favorites = std::string(l10n.categoryFavoritesMovies());
      break;
    case HomeTab::series:
      inputs.labels.favorites = std::string(l10n.categoryFavoritesSeries());
      break;
  }
  inputs.labels.history = std::string(l10n.categoryHistory());
  inputs.labels.events = std::string(l10n.categoryEvents());
  if (events_ && eventsIndex_ == index_) inputs.events = *events_;
  views_ = buildHomeViews(inputs);
  viewIndex_ = refindView(views_, viewId_, viewIndex_);
  sidebar_->setEntries(HomeSidebarModel::entriesOf(views_), viewIndex_);

  HomeView shown = views_.empty() ? HomeView{} : views_[static_cast<std::size_t>(viewIndex_)];
  if (!openShow_.isEmpty()) {
    const Series* series = index_->findShow(showKey(openShow_.toStdString()));
    if (series == nullptr) {
      openShow_.clear();
    } else {
      const std::vector<Episode> listed = episodesToList(*series, season_);
      rows_->setEpisodes(listed);
      debugLog("home: episode list: " + std::to_string(listed.size()) + " episodes" +
               (season_ ? ", season " + std::to_string(*season_) : std::string()));
      std::vector<const Channel*> episodes;
      episodes.reserve(listed.size());
      for (const Episode& e : listed) episodes.push_back(e.channel);
      HomeView view;
      view.kind = HomeViewKind::group;
      view.label = "show|" + std::string(series->title());
      auto owned = std::make_shared<const std::vector<const Channel*>>(std::move(episodes));
      view.channels = std::span<const Channel* const>(owned->data(), owned->size());
      view.ownedChannels = std::move(owned);
      shown = std::move(view);
    }
  }
  if (!keepQuery || !sameItems(shown, list_->view())) {
    const bool sameView = keepQuery && list_->view().id() == shown.id();
    list_->setView(index_, search_, std::move(shown), sameView);
  }
  list_->setCurrentUrl(current_ ? std::string(current_->url()) : std::string());
  if (openShow_.isEmpty()) rows_->setEpisodes({});
  refreshContinue();
  notePanel();
  Q_EMIT viewChanged();
}

const HomeView* HomeScreenState::selectedView() const {
  if (views_.empty()) return nullptr;
  return &views_[static_cast<std::size_t>(std::clamp(viewIndex_, 0, static_cast<int>(views_.size()) - 1))];
}

void HomeScreenState::setTab(int tab) {
  const auto next = static_cast<HomeTab>(std::clamp(tab, 0, 2));
  if (next == tab_) return;
  tab_ = next;
  viewIndex_ = 0;
  viewId_.reset();
  openShow_.clear();
  rebuild(false);
}

QString HomeScreenState::tabName() const { return qs(homeTabName(tab_)); }

QString HomeScreenState::viewId() const {
  const HomeView* view = selectedView();
  return view ? QString::fromStdString(view->id()) : QString();
}

QString HomeScreenState::viewKind() const {
  const HomeView* view = selectedView();
  if (view == nullptr) return {};
  const std::string id = view->id();
  return view->kind == HomeViewKind::group ? QStringLiteral("group") : QString::fromStdString(id);
}

QString HomeScreenState::viewLabel() const {
  const HomeView* view = selectedView();
  return view ? QString::fromStdString(view->label) : QString();
}

bool HomeScreenState::viewLocked() const {
  const HomeView* view = selectedView();
  return view != nullptr && view->locked;
}

QString HomeScreenState::listKey() const {
  return QString::fromStdString(homeListKey(sourceId(), tab_, viewIndex_)) +
         (openShow_.isEmpty() ? QString() : QStringLiteral("-show"));
}

void HomeScreenState::chooseView(int viewIndex) {
  if (viewIndex < 0 || viewIndex >= static_cast<int>(views_.size())) return;
  const HomeView& view = views_[static_cast<std::size_t>(viewIndex)];
  if (view.locked) {
    pendingItem_.reset();
    pendingView_ = viewIndex;
    Q_EMIT pinRequested(qs(currentL10n().parentalPinForCategory(view.label)));
    return;
  }
  viewIndex_ = viewIndex;
  viewId_ = view.id();
  openShow_.clear();
  rebuild(false);
}

void HomeScreenState::activateRow(int row) {
  if (const Series* series = list_->seriesAt(row)) {
    openShow_ = qs(series->title());
    season_ = openingSeason(*series, current_ ? current_->url() : std::string_view());
    rebuild(false);
    return;
  }
  if (const Channel* channel = list_->channelAt(row)) select(*channel);
}

void HomeScreenState::closeShow() {
  if (openShow_.isEmpty()) return;
  openShow_.clear();
  rebuild(false);
}

// ---------------------------------------------------------------------------
// Selection and playback

void HomeScreenState::select(const Channel& channel) {
  if (detached_.count(std::string(channel.url())) > 0) return;
  if (parental_ != nullptr && parental_->restrictsChannel(channel)) {
    pendingView_.reset();
    pendingItem_ = channel;
    Q_EMIT pinRequested(qs(currentL10n().parentalPinForThisContent()));
    return;
  }
  if (player()->isActiveOn(qs(channel.url()))) {
    // Without a pane, picking what plays brings its full-screen player back.
    openLiteFullscreen();
    return;
  }
  recordProgress(true);
  setCurrent(channel);
  play(channel);
  const std::string id = sourceId();
  if (library_ != nullptr && !id.empty()) library_->core().recordWatched(id, contentKey(channel));
  openLiteFullscreen();
}

void HomeScreenState::play(const Channel& channel) {
  const auto start = channel.kind() == ContentKind::live ? std::chrono::microseconds(0)
                                                           : resumePoint(progressOf(channel));
  playingSourceId_ = sourceId();
  ended_ = false;
  player()->play(channel, start);
}

void HomeScreenState::pinFinished(bool accepted) {
  auto item = std::move(pendingItem_);
  auto view = pendingView_;
  pendingItem_.reset();
  pendingView_.reset();
  if (!accepted) return;
  if (item) {
    if (parental_ == nullptr || !parental_->restrictsChannel(*item)) select(*item);
    return;
  }
  if (view && *view < static_cast<int>(views_.size())) {
    // The lock is open now: the rebuilt list carries the category's items.
    rebuild(true);
    if (*view < static_cast<int>(views_.size()) && !views_[static_cast<std::size_t>(*view)].locked) chooseView(*view);
  }
}

std::optional<WatchProgress> HomeScreenState::progressOf(const Channel& channel) const {
  const std::string id = sourceId();
  if (library_ == nullptr || id.empty() || channel.kind() == ContentKind::live) return std::nullopt;
  return library_->core().progressOf(id, contentKey(channel));
}

void HomeScreenState::recordProgress(bool force) {
  if (!player_ || library_ == nullptr || playingSourceId_.empty()) return;
  const auto& item = player_->core().channel();
  if (!item || item->kind == ContentKind::live) return;
  const PlaybackState& state = player_->core().playback();
  if (state.duration <= Duration::zero()) return;
  // The source the item was started from, not the one selected now: a save
  // that comes after a source switch still lands in the right book.
  const std::string key = contentKeyOfUrl(item->url);
  library_->core().recordProgress(playingSourceId_, key, state.duration, player_->ended(), force, state.position);
  if (force) {
    debugLog("home: progress handed to the library: " + redactUrls(key) + " at " +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(state.position).count()) + " s");
  }
}

void HomeScreenState::leave() {
  progressTimer_.stop();
  recordProgress(true);
  if (LibraryControllerObject* library = library_) library->core().flushProgress();
}

void HomeScreenState::onPlayerChanged() {
  const bool ended = player_ && player_->ended();
  if (ended && !ended_) recordProgress(true);
  ended_ = ended;
}

void HomeScreenState::setCurrent(std::optional<Channel> channel) {
  current_ = std::move(channel);
  list_->setCurrentUrl(current_ ? std::string(current_->url()) : std::string());
  Q_EMIT currentChanged();
  Q_EMIT marksChanged();
  Q_EMIT guideLinesChanged();
}

QVariantMap HomeScreenState::current() const {
  if (!current_) return {};
  QVariantMap map;
  map.insert(QStringLiteral("name"), qs(current_->name()));
  map.insert(QStringLiteral("url"), qs(current_->url()));
  map.insert(QStringLiteral("group"), current_->group() ? qs(*current_->group()) : QString());
  map.insert(QStringLiteral("logo"), webImageUrl(current_->logo()));
  map.insert(QStringLiteral("kind"), qs(contentKindName(current_->kind())));
  const Series* series = index_ ? index_->showOfEpisode(*current_) : nullptr;
  map.insert(QStringLiteral("seriesTitle"), series ? qs(series->title()) : QString());
  return map;
}

bool HomeScreenState::currentDetached() const {
  return current_ && detached_.count(std::string(current_->url())) > 0;
}

bool HomeScreenState::currentFavorite() const {
  const std::string id = sourceId();
  if (!current_ || library_ == nullptr || id.empty()) return false;
  const Series* series = index_ ? index_->showOfEpisode(*current_) : nullptr;
  return library_->core().isFavorite(id, series ? showKey(series->title()) : contentKey(*current_));
}

void HomeScreenState::toggleCurrentFavorite() {
  const std::string id = sourceId();
  LibraryControllerObject* library = library_;
  if (!current_ || library == nullptr || id.empty()) return;
  // An episode's star stands for its whole series.
  const Series* series = index_ ? index_->showOfEpisode(*current_) : nullptr;
  library->core().toggleFavorite(id, series ? showKey(series->title()) : contentKey(*current_));
}

void HomeScreenState::toggleFavoriteRow(int row) {
  const std::string id = sourceId();
  if (library_ == nullptr || id.empty()) return;
  if (const Series* series = list_->seriesAt(row)) {
    library_->core().toggleFavorite(id, showKey(series->title()));
  } else if (const Channel* channel = list_->channelAt(row)) {
    library_->core().toggleFavorite(id, contentKey(*channel));
  }
}

void HomeScreenState::clearHistory() {
  const std::string id = sourceId();
  LibraryControllerObject* library = library_;
  if (library == nullptr || id.empty()) return;
  library->core().clearHistory(id);
}

void HomeScreenState::refreshMarks() {
  list_->refreshMarks();
  Q_EMIT marksChanged();
}

void HomeScreenState::zap(int step) {
  if (!current_ || current_->kind() != ContentKind::live) return;
  const HomeView* view = selectedView();
  if (view == nullptr) return;
  std::ptrdiff_t found = -1;
  for (std::size_t i = 0; i < view->channels.size(); ++i) {
    if (view->channels[i]->url() == current_->url()) {
      found = static_cast<std::ptrdiff_t>(i);
      break;
    }
  }
  if (const auto target = zapTarget(view->channels.size(), found, step)) select(*view->channels[*target]);
}

// ---------------------------------------------------------------------------
// Pop-out windows

std::set<std::string> HomeScreenState::detachedUrls() const { return detached_; }

void HomeScreenState::openInWindow() {
  if (!current_ || currentDetached()) return;
  PlayerControllerObject* p = player();
  const bool live = current_->kind() == ContentKind::live || p->isLive();
  const auto start = popOutStart(live, p->ended(), p->core().playback().position);
  const QString failed = qs(currentL10n().homeOpenWindowFailed());
  QPointer<HomeScreenState> self(this);
  popOut()->open(*current_, start, [self, failed](std::exception_ptr error) {
    HomeScreenState* home = self.data();
    if (home == nullptr) return;
    if (error) {
      Q_EMIT home->openWindowFailed(failed);
      return;
    }
    home->recordProgress(true);
    if (PlayerControllerObject* player = home->player_.get()) player->stop();
    // The pop-out's set may have been published before the call returned.
    if (home->popOut_ != nullptr) home->detached_ = home->popOut_->openChannels().value();
    home->list_->refreshMarks();
    Q_EMIT home->currentChanged();
  });
}

void HomeScreenState::onDetachedChanged() {
  const std::set<std::string> now = popOut_->openChannels().value();
  std::set<std::string> closed;
  std::set_difference(detached_.begin(), detached_.end(), now.begin(), now.end(),
                      std::inserter(closed, closed.begin()));
  detached_ = now;
  list_->refreshMarks();
  Q_EMIT currentChanged();
  // The window of the item the home shows closed: playback comes back here,
  // unless the lock closed meanwhile and the item is adult.
  if (current_ && closed.count(std::string(current_->url())) > 0) {
    if (parental_ != nullptr && parental_->restrictsChannel(*current_)) return;
    play(*current_);
  }
}

// ---------------------------------------------------------------------------
// Guide lines of the current channel

void HomeScreenState::refreshGuide() {
  AppControllerObject* app = app_;
  if (app == nullptr) return;
  // History rows say "Today" and "Yesterday": they follow the clock too.
  rows_->refresh();
  list_->setGuide(app->epg(), instantOf(app->now()));
  refreshEvents();
  Q_EMIT guideLinesChanged();
}

void HomeScreenState::refreshEvents() {
  AppControllerObject* app = app_;
  if (app == nullptr) return;
  std::shared_ptr<const EpgGuide> guide = app->epg();
  std::shared_ptr<const ChannelIndex> index = index_;
  if (guide == eventsGuide_ && index == eventsIndex_) return;
  eventsGuide_ = guide;
  eventsIndex_ = index;
  const bool had = events_ && !events_->empty();
  events_.reset();
  if (!guide || !index) {
    if (had) rebuild(true);
    return;
  }
  // A guide lookup per live channel: on a worker, like the index.
  runInBackground(
      this, [guide, index]() { return eventChannels(*index, *guide); },
      [this, guide, index](std::vector<const Channel*> events) {
        if (guide != eventsGuide_ || index != eventsIndex_) return;
        events_ = std::make_shared<const std::vector<const Channel*>>(std::move(events));
        if (!events_->empty()) rebuild(true);
      },
      [](std::exception_ptr) { debugLog("home: the events could not be listed"); });
}

QVariantMap HomeScreenState::currentGuide() const {
  QVariantMap map;
  if (!current_ || !app_) return map;
  const auto& guide = app_->epg();
  QString logo = webImageUrl(current_->logo());
  map.insert(QStringLiteral("progress"), -1.0);
  if (guide) {
    if (const auto id = guide->resolveChannelId(*current_)) {
      const Instant now = instantOf(app_->now());
      if (logo.isEmpty()) {
        if (const EpgChannel* channel = guide->channels().find(*id)) logo = webImageUrl(channel->iconUrl);
      }
      if (const Programme* p = guide->currentAt(*id, now)) {
        map.insert(QStringLiteral("nowTitle"), qs(p->title));
        map.insert(QStringLiteral("nowTime"),
                   app_->formatClock(dateTimeOf(p->start)) + QStringLiteral(" – ") + app_->formatClock(dateTimeOf(p->stop)));
        map.insert(QStringLiteral("nowDescription"), p->description ? qs(*p->description) : QString());
        map.insert(QStringLiteral("nowImage"), webImageUrl(p->iconUrl));
        const auto length = (p->stop - p->start).count();
        if (length > 0) {
          map.insert(QStringLiteral("progress"),
                     std::clamp(static_cast<double>((now - p->start).count()) / static_cast<double>(length), 0.0, 1.0));
        }
      }
      if (const Programme* n = guide->nextAfter(*id, now)) {
        map.insert(QStringLiteral("nextTitle"), qs(n->title));
        map.insert(QStringLiteral("nextTime"), app_->formatClock(dateTimeOf(n->start)));
      }
    }
  }
  map.insert(QStringLiteral("logo"), logo);
  return map;
}

}  // namespace tavero

namespace tavero {

// ---------------------------------------------------------------------------
// Library panels: continue watching, history rows, the open series

void HomeScreenState::setListTall(bool tall) {
  if (tall == listTall_) return;
  listTall_ = tall;
  refreshContinue();
  Q_EMIT continueChanged();
}

bool HomeScreenState::continueShown() const {
  return !continueRow_->isEmpty() && list_->query().trimmed().isEmpty();
}

std::vector<ContinueItem> HomeScreenState::continueFor(const HomeView& view, bool tall) const {
  const std::string id = sourceId();
  LibraryControllerObject* library = library_;
  if (!tall || !index_ || id.empty() || library == nullptr) return {};
  if (view.kind != HomeViewKind::all || view.locked || tab_ == HomeTab::live) return {};
  const ContentKind kind = tab_ == HomeTab::series ? ContentKind::series : ContentKind::movie;
  const ChannelIndex& index = *index_;
  const bool hiding = hidingAdult(index, parental_ != nullptr && parental_->locked());
  // The history is an immutable value: this copy shares its entries.
  const WatchHistory history = library->core().history(id);
  ContinueInputs in;
  in.history = history.entries();
  in.resolve = [&index](std::string_view key) { return index.findByKey(key); };
  in.isHidden = [&index, kind, hiding](const Channel& c) {
    return c.kind() != kind || (hiding && index.isAdultChannel(c));
  };
  in.progressOf = [library, &id](std::string_view key) { return library->core().progressOf(id, key); };
  in.showOfEpisode = [&index](const Channel& c) { return index.showOfEpisode(c); };
  return continueWatching(in);
}

int HomeScreenState::watchedCount(const Series& series) const {
  const std::string id = sourceId();
  if (library_ == nullptr || id.empty()) return 0;
  const ProgressBook& book = library_->core().progress(id);
  if (book.isEmpty()) return 0;
  std::vector<std::string> keys;
  keys.reserve(series.episodes().size());
  for (const Episode& e : series.episodes()) keys.push_back(contentKey(*e.channel));
  return static_cast<int>(book.completedCount(keys));
}

void HomeScreenState::refreshContinue() {
  const HomeView* view = selectedView();
  const bool before = continueShown();
  continueRow_->setItems(view != nullptr && openShow_.isEmpty() ? continueFor(*view, listTall_)
                                                                : std::vector<ContinueItem>{});
  refreshContinueMarks();
  if (before != continueShown()) {
    debugLog("home: continue row " + std::string(continueShown() ? "shown" : "hidden") + ": " +
             std::to_string(continueRow_->rowCount()) + " cards");
    Q_EMIT continueChanged();
  }
}

QString HomeScreenState::listPanel() const {
  const HomeView* view = selectedView();
  if (view == nullptr) return QStringLiteral("channels");
  if (view->locked) return QStringLiteral("locked");
  if (!openShow_.isEmpty()) return QStringLiteral("series");
  const bool empty = list_->unfilteredCount() == 0;
  // Every view of the library tabs and the history have their own empty
  // text; on the live tab only the favourites have one (the channel list
  // shows its own empty state).
  if (view->kind == HomeViewKind::history) return empty ? QStringLiteral("empty") : QStringLiteral("history");
  if (tab_ == HomeTab::series) return empty ? QStringLiteral("empty") : QStringLiteral("series");
  if (tab_ == HomeTab::movies) return empty ? QStringLiteral("empty") : QStringLiteral("movies");
  return empty && view->kind == HomeViewKind::favorites ? QStringLiteral("empty") : QStringLiteral("channels");
}

void HomeScreenState::notePanel() {
  const QString panel = listPanel();
  if (panel == loggedPanel_) return;
  loggedPanel_ = panel;
  debugLog("home: list panel: " + panel.toStdString() + " (" + std::to_string(list_->unfilteredCount()) + " items, " +
           std::to_string(continueRow_->rowCount()) + " continue cards)");
}

void HomeScreenState::refreshContinueMarks() {
  continueRow_->setState(current_ ? std::string(current_->url()) : std::string(),
                         [this](const std::string& url) { return detached_.count(url) > 0; });
}

void HomeScreenState::activateContinue(int card) {
  if (const ContinueItem* item = continueRow_->itemAt(card)) {
    const Channel channel = item->channel;  // the row may be rebuilt meanwhile
    select(channel);
  }
}

void HomeScreenState::removeHistoryRow(int row) {
  const std::string id = sourceId();
  LibraryControllerObject* library = library_;
  if (library == nullptr || id.empty() || !list_->watchedAtRow(row)) return;
  if (const Channel* channel = list_->channelAt(row)) library->core().removeFromHistory(id, contentKey(*channel));
}

QVariantList HomeScreenState::seasons() const {
  QVariantList out;
  if (openShow_.isEmpty() || !index_) return out;
  if (const Series* series = index_->findShow(showKey(openShow_.toStdString()))) {
    for (int s : series->seasons()) out.push_back(s);
  }
  return out;
}

void HomeScreenState::chooseSeason(int season) {
  if (openShow_.isEmpty() || season_ == season) return;
  season_ = season;
  rebuild(false);
}

QString HomeScreenState::openShowLogo() const {
  if (openShow_.isEmpty() || !index_) return {};
  const Series* series = index_->findShow(showKey(openShow_.toStdString()));
  return series ? webImageUrl(series->logo()) : QString();
}

bool HomeScreenState::openShowFavorite() const {
  const std::string id = sourceId();
  if (openShow_.isEmpty() || library_ == nullptr || id.empty()) return false;
  return library_->core().isFavorite(id, showKey(openShow_.toStdString()));
}

void HomeScreenState::toggleOpenShowFavorite() {
  const std::string id = sourceId();
  LibraryControllerObject* library = library_;
  if (openShow_.isEmpty() || library == nullptr || id.empty()) return;
  library->core().toggleFavorite(id, showKey(openShow_.toStdString()));
}

}  // namespace tavero

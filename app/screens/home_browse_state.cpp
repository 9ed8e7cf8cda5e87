/*
 * Keeps the home's sidebar, list, episode rows and continue cards in step with the source, the
 * saved library, the parental lock and the guide. A new playlist is indexed on a worker; its
 * answer lands in index_ and search_ on the way to rebuild, which derives the views from them.
 * User actions first change tab_, viewIndex_, viewId_, openShow_ or season_ and then call rebuild,
 * which reads those fields. Answers from workers are checked against the generation or the
 * pointers they started with, so a late one changes nothing.
 */
#include "screens/home_browse_state.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>

#include "app/home_index_build.h"
#include "app/net_image_provider.h"
#include "app/user_messages.h"
#include "glue/background.h"
#include "glue/qt_text.h"
#include "glue/qt_time.h"
#include "l10n/localization_lookup.h"
#include "models/content_keys.h"
#include "screens/home_screen_state.h"
#include "util/log.h"
#include "widgets/library_panels.h"

namespace tavero {

namespace {

// Lets rebuild leave the list alone when nothing in it changed. A false "different" costs just
// another setView, while a false "same" would leave old rows on screen, so id and lock are
// compared before the items.
bool sameItems(const HomeView& a, const HomeView& b) {
  if (a.id() != b.id() || a.locked != b.locked) return false;
  if (a.holdsShows() != b.holdsShows()) return false;
  if (a.holdsShows()) return std::equal(a.shows.begin(), a.shows.end(), b.shows.begin(), b.shows.end());
  // A history item watched again keeps its place but not its time.
  if (a.watchedAt != b.watchedAt) return false;
  // Neither view owns its channels, so both spans point into storage held elsewhere: the same
  // address and length mean the same items, without a walk over them.
  if (a.ownedChannels == nullptr && b.ownedChannels == nullptr) {
    return a.channels.data() == b.channels.data() && a.channels.size() == b.channels.size();
  }
  // An owned list is allocated anew, so its address says nothing. The channel pointers are
  // compared one by one instead.
  return std::equal(a.channels.begin(), a.channels.end(), b.channels.begin(), b.channels.end());
}

}  // namespace

// The word for a panel in the debug log; notePanel writes it.
std::string_view HomeBrowseState::panelName(ListPanel panel) {
  switch (panel) {
    case ListPanel::Locked:
      return "locked";
    case ListPanel::Empty:
      return "empty";
    case ListPanel::History:
      return "history";
    case ListPanel::Series:
      return "series";
    case ListPanel::Movies:
      return "movies";
    case ListPanel::Channels:
      return "channels";
  }
  return "channels";
}

// The hooks ask home_ again on each call and keep no source id or library of their own, so after a
// change it is enough to refresh the rows. rows_ takes list_ in its constructor, so the class has
// to declare list_ first: members are initialised in order of declaration.
HomeBrowseState::HomeBrowseState(HomeScreenState& home)
    : QObject(&home),
      home_(home),
      sidebar_(new HomeSidebarModel(this)),
      drawerSidebar_(new HomeSidebarModel(this)),
      list_(new HomeListModel(this)),
      rows_(new LibraryRowsModel(list_, this)),
      continueRow_(new ContinueRowModel(this)) {
  HomeListModel::Hooks hooks;
  hooks.isFavorite = [this](const Channel& c) {
    const std::string id = sourceId();
    LibraryControllerObject* library = home_.library();
    return library != nullptr && !id.empty() && library->core().isFavorite(id, contentKey(c));
  };
  // A show is a favourite under the key of its title, a channel under its content key.
  // toggleFavoriteRow writes with the same two keys; if they differed, a toggled mark would not
  // appear.
  hooks.isFavoriteShow = [this](const Series& s) {
    const std::string id = sourceId();
    LibraryControllerObject* library = home_.library();
    return library != nullptr && !id.empty() && library->core().isFavorite(id, showKey(s.title()));
  };
  hooks.isDetached = [this](const Channel& c) { return home_.session().isDetached(c.url()); };
  hooks.formatClock = [this](Instant t) { return home_.app() ? home_.app()->formatClock(dateTimeOf(t)) : QString(); };
  list_->setHooks(std::move(hooks));

  LibraryRowsModel::Hooks rowHooks;
  rowHooks.progressOf = [this](const Channel& c) { return home_.session().progressOf(c); };
  rowHooks.watchedCount = [this](const Series& s) { return watchedCount(s); };
  rowHooks.when = [this](Instant t) {
    // formatWhen gets system_clock points, so the time since the epoch is cast to that clock's
    // duration. This takes both clocks to count from the same epoch.
    const auto at = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(t.time_since_epoch()));
    AppControllerObject* app = home_.app();
    // The app's own clock comes first, the same one guideChanged hands to the list; the system
    // clock stands in while there is no app.
    const auto now =
        app ? std::chrono::system_clock::time_point(std::chrono::milliseconds(app->now().toMSecsSinceEpoch()))
            : std::chrono::system_clock::now();
    return formatWhen(currentL10n(), at, now);
  };
  rows_->setHooks(std::move(rowHooks));
  continueRow_->setState({}, [this](const std::string& url) { return home_.session().isDetached(url); });
  // continueShown depends on the search text, so a changed query may show or hide the continue
  // row.
  connect(list_, &HomeListModel::queryChanged, this, &HomeBrowseState::continueChanged);
}

// The index alone does not tell: catalogChanged keeps the old one while a new playlist is being
// indexed, so the app's phase is asked as well.
bool HomeBrowseState::ready() const {
  const AppControllerObject* app = home_.app();
  return index_ != nullptr && app != nullptr && app->phase() == AppControllerObject::Phase::Loaded;
}

std::string HomeBrowseState::sourceId() const { return home_.session().sourceId(); }

// Without a parental controller nothing counts as locked.
bool HomeBrowseState::locked() const {
  const ParentalController* parental = home_.parental();
  return parental != nullptr && parental->locked();
}

void HomeBrowseState::select(const Channel& channel) { home_.session().select(channel); }

// ---------------------------------------------------------------------------
// The index and the views

void HomeBrowseState::sourceChanged() {
  index_.reset();
  search_.reset();
  // Forgets which playlist was indexed, so that the catalogChanged call below does not take the
  // new source's list for one already handled.
  indexPlaylist_ = nullptr;
  // Drops the answer of an index build still running for the previous source.
  ++indexGeneration_;
  tab_ = HomeTab::live;
  viewIndex_ = 0;
  viewId_.reset();
  openShow_.clear();
  // With index_ gone this empties the lists at once, so the old source's items are not shown while
  // the new index is built.
  rebuild(false);
  Q_EMIT readyChanged();
  catalogChanged();
}

void HomeBrowseState::catalogChanged() {
  AppControllerObject* app = home_.app();
  if (app == nullptr) return;
  const auto& playlist = app->playlist();
  // The address of the shared channel list stands for the playlist. It is compared and never
  // followed, so a repeated call for the same list ends here without a second build.
  const void* identity = playlist ? static_cast<const void*>(playlist->sharedChannels().get()) : nullptr;
  if (identity == indexPlaylist_) return;
  indexPlaylist_ = identity;
  // Raised before startIndex reads it: the new build carries the new number and an older one still
  // running no longer matches.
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

void HomeBrowseState::languageChanged() {
  AppControllerObject* app = home_.app();
  // Labels are baked into the index, so a new language needs a new build. With no index yet there
  // is nothing to relabel.
  if (!index_ || app == nullptr || !app->playlist()) return;
  ++indexGeneration_;
  startIndex(true);
}

// Playlist, labels, generation and source id are copied here on the calling thread; the worker
// uses its captured copies and does not touch this object. languageOnly keeps the selected view
// and the open show, where a new playlist starts again at the first view.
void HomeBrowseState::startIndex(bool languageOnly) {
  const Playlist playlist = *home_.app()->playlist();
  const ChannelIndexLabels labels = homeIndexLabels();
  const int generation = indexGeneration_;
  const std::string forSource = sourceId();
  // The list start-up read is usually being indexed already.
  auto early = EarlyHomeIndex::take(playlist, labels);
  runInBackground(
      this,
      [playlist, labels, early]() {
        // Everything the first screen reads is computed off the GUI thread.
        if (early) return early->get();
        return buildHomeIndex(playlist, labels);
      },
      [this, generation, forSource, languageOnly](HomeIndex built) {
        if (generation != indexGeneration_) return;  // a newer playlist came meanwhile
        // From here on events_ belongs to the previous index. rebuild leaves it out because
        // eventsIndex_ no longer equals index_, until guideChanged has the events listed again.
        index_ = std::move(built.index);
        search_ = std::move(built.search);
        if (languageOnly) {
          // Views are found again by id; an unnamed category's id changes
          // with its label, and the first view is selected then.
          rebuild(true);
          guideChanged();
          Q_EMIT readyChanged();
          return;
        }
        viewIndex_ = 0;
        viewId_.reset();
        openShow_.clear();
        // A reload keeps what plays when the new list still has it.
        const ChannelIndex& index = *index_;
        // Done before rebuild, which reads the session's current item to mark it in the list.
        // forSource is the source the build was started for.
        home_.session().keepIfListed(
            forSource, [&index](const Channel& item) { return index.findByKey(contentKey(item)) != nullptr; });
        rebuild(false);
        guideChanged();
        debugLog("home: lists ready: " + std::to_string(index_->catalog().live().size()) + " live, " +
                 std::to_string(index_->catalog().movies().size()) + " films, " +
                 std::to_string(index_->catalog().series().size()) + " series, " + std::to_string(views_.size()) +
                 " views on the first tab");
        Q_EMIT readyChanged();
      },
      [](std::exception_ptr) { debugLog("home: the channel index could not be built"); });
}

// Derives everything on screen from the current fields, so callers set those first. With keepQuery
// the list is left as it is when its items are the same, and is told when only the items of the
// same view changed. Without it the list gets its view as a new one, even with equal items.
// References into views_ are invalid afterwards.
void HomeBrowseState::rebuild(bool keepQuery) {
  if (!index_) {
    // No index: the list, both sidebars, the episode rows and the continue cards are emptied
    // together, so none keeps items of a list that is gone.
    views_.clear();
    setSidebarEntries({}, 0);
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
  inputs.locked = locked();
  const std::string id = sourceId();
  std::vector<std::string> favorites;
  std::vector<HistoryEntry> history;
  if (LibraryControllerObject* library = home_.library(); library != nullptr && !id.empty()) {
    favorites = library->core().favorites(id).keys();
    history = library->core().history(id).entries();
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
  // The events are channel pointers found in one particular index, so they are used only with that
  // index.
  if (events_ && eventsIndex_ == index_) inputs.events = *events_;
  views_ = buildHomeViews(inputs);
  // The position may shift when views come or go, so the id is looked for. Where viewId_ is reset,
  // viewIndex_ is set to 0 with it, which stands for the first view.
  viewIndex_ = refindView(views_, viewId_, viewIndex_);
  setSidebarEntries(HomeSidebarModel::entriesOf(views_), viewIndex_);

  // Relies on refindView giving a position inside views_ whenever there are views; no clamp
  // follows here.
  HomeView shown = views_.empty() ? HomeView{} : views_[static_cast<std::size_t>(viewIndex_)];
  if (!openShow_.isEmpty()) {
    // The open show is kept by title, not by pointer, because the index may have been replaced. If
    // the new one lacks the show, it closes and the selected view is shown instead.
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
      // The view's span needs storage that outlives this function. Moving the shared pointer into
      // the view leaves the vector where it is, so the span taken before stays valid.
      auto owned = std::make_shared<const std::vector<const Channel*>>(std::move(episodes));
      view.channels = std::span<const Channel* const>(owned->data(), owned->size());
      view.ownedChannels = std::move(owned);
      shown = std::move(view);
    }
  }
  if (!keepQuery || !sameItems(shown, list_->view())) {
    // Read before shown is moved from in the next statement. Example: removing one of 12
    // favourites leaves 11 under the same id, so the items differ but sameView is true.
    const bool sameView = keepQuery && list_->view().id() == shown.id();
    list_->setView(index_, search_, std::move(shown), sameView);
  }
  const auto& current = home_.session().current();
  list_->setCurrentUrl(current ? std::string(current->url()) : std::string());
  if (openShow_.isEmpty()) rows_->setEpisodes({});
  // Comes before notePanel, which logs the number of continue cards.
  refreshContinue();
  notePanel();
  Q_EMIT viewChanged();
}

// Null without views. The position is clamped, so 5 with three views gives the last one, 2. The
// pointer lasts until the next rebuild replaces views_.
const HomeView* HomeBrowseState::selectedView() const {
  if (views_.empty()) return nullptr;
  return &views_[static_cast<std::size_t>(std::clamp(viewIndex_, 0, static_cast<int>(views_.size()) - 1))];
}

std::span<const Channel* const> HomeBrowseState::selectedChannels() const {
  const HomeView* view = selectedView();
  return view ? view->channels : std::span<const Channel* const>();
}

void HomeBrowseState::setTab(int tab) {
  // Clamped before the cast so that a number from outside cannot become a tab that does not exist:
  // 7 becomes 2, -1 becomes 0.
  const auto next = static_cast<HomeTab>(std::clamp(tab, 0, 2));
  if (next == tab_) return;
  tab_ = next;
  viewIndex_ = 0;
  viewId_.reset();
  openShow_.clear();
  rebuild(false);
}

// Both sidebars show the same entries, but their keys differ from each other and from tab to tab.
// The key is set first, so the entries arrive under the key of their own tab.
void HomeBrowseState::setSidebarEntries(const std::vector<HomeSidebarModel::Entry>& entries, int selected) {
  const QString tab = tabName();
  sidebar_->setKey(QStringLiteral("sidebar-") + tab);
  drawerSidebar_->setKey(QStringLiteral("drawer-") + tab);
  sidebar_->setEntries(entries, selected);
  drawerSidebar_->setEntries(entries, selected);
}

QString HomeBrowseState::tabName() const { return toQString(homeTabName(tab_)); }

QString HomeBrowseState::viewId() const {
  const HomeView* view = selectedView();
  return view ? QString::fromStdString(view->id()) : QString();
}

// Category views all answer "group", since their ids differ per category; for the other kinds the
// id itself serves as the kind.
QString HomeBrowseState::viewKind() const {
  const HomeView* view = selectedView();
  if (view == nullptr) return {};
  const std::string id = view->id();
  return view->kind == HomeViewKind::group ? QStringLiteral("group") : QString::fromStdString(id);
}

QString HomeBrowseState::viewLabel() const {
  const HomeView* view = selectedView();
  return view ? QString::fromStdString(view->label) : QString();
}

bool HomeBrowseState::viewLocked() const {
  const HomeView* view = selectedView();
  return view != nullptr && view->locked;
}

// An open show lies over its view without changing viewIndex_, so the suffix tells the show's list
// from that of the view beneath.
QString HomeBrowseState::listKey() const {
  return QString::fromStdString(homeListKey(sourceId(), tab_, viewIndex_)) +
         (openShow_.isEmpty() ? QString() : QStringLiteral("-show"));
}

void HomeBrowseState::chooseView(int viewIndex) {
  if (viewIndex < 0 || viewIndex >= static_cast<int>(views_.size())) return;
  const HomeView& view = views_[static_cast<std::size_t>(viewIndex)];
  // A locked view is not selected yet: the selection stays and the session asks for the PIN.
  // openAfterPin picks up from there with the view's id.
  if (view.locked) {
    home_.session().requestViewPin(view.id(), view.label);
    return;
  }
  viewIndex_ = viewIndex;
  // The id has to be taken before rebuild, which replaces views_ and with it what view refers to.
  viewId_ = view.id();
  openShow_.clear();
  rebuild(false);
}

void HomeBrowseState::selectFirstView() {
  viewIndex_ = 0;
  // Cleared along with the position, otherwise rebuild would find the old view again by its id.
  viewId_.reset();
  openShow_.clear();
  rebuild(false);
}

void HomeBrowseState::openAfterPin(const std::string& viewId) {
  // The lock is open now: the rebuilt list carries the category's items.
  // The view is found by id: the list may have changed while the PIN was
  // typed (a guide's events view, a reload).
  rebuild(true);
  for (std::size_t i = 0; i < views_.size(); ++i) {
    if (views_[i].id() != viewId) continue;
    // A view that is still locked is left alone, since chooseView would ask for the PIN once more.
    // With no view of that id the selection stays as it was.
    if (!views_[i].locked) chooseView(static_cast<int>(i));
    return;
  }
}

// A row holding a series opens its episode list, any other row with a channel plays. What is
// playing helps to pick the season shown first.
void HomeBrowseState::activateRow(int row) {
  if (const Series* series = list_->seriesAt(row)) {
    openShow_ = toQString(series->title());
    const auto& current = home_.session().current();
    season_ = openingSeason(*series, current ? current->url() : std::string_view());
    rebuild(false);
    return;
  }
  if (const Channel* channel = list_->channelAt(row)) select(*channel);
}

void HomeBrowseState::closeShow() {
  if (openShow_.isEmpty()) return;
  openShow_.clear();
  rebuild(false);
}

// Changes the library only. The list and its marks are brought up to date in libraryChanged.
void HomeBrowseState::toggleFavoriteRow(int row) {
  const std::string id = sourceId();
  LibraryControllerObject* library = home_.library();
  if (library == nullptr || id.empty()) return;
  if (const Series* series = list_->seriesAt(row)) {
    library->core().toggleFavorite(id, showKey(series->title()));
  } else if (const Channel* channel = list_->channelAt(row)) {
    library->core().toggleFavorite(id, contentKey(*channel));
  }
}

void HomeBrowseState::clearHistory() {
  const std::string id = sourceId();
  LibraryControllerObject* library = home_.library();
  if (library == nullptr || id.empty()) return;
  library->core().clearHistory(id);
}

// rebuild may skip the list when its items are unchanged, for example when a channel in a category
// becomes a favourite. The marks are therefore refreshed separately.
void HomeBrowseState::libraryChanged() {
  rebuild(true);
  list_->refreshMarks();
  Q_EMIT marksChanged();
  rows_->refresh();
}

// What plays affects marks, not which items are listed, so no rebuild is needed.
void HomeBrowseState::currentChanged() {
  const auto& current = home_.session().current();
  list_->setCurrentUrl(current ? std::string(current->url()) : std::string());
  // Rows and cards mark the item playing here and those in pop-out windows.
  rows_->refresh();
  refreshContinueMarks();
}

void HomeBrowseState::detachedChanged() {
  list_->refreshMarks();
  rows_->refresh();
  refreshContinueMarks();
}

// ---------------------------------------------------------------------------
// The guide

void HomeBrowseState::guideChanged() {
  AppControllerObject* app = home_.app();
  if (app == nullptr) return;
  // History rows say "Today" and "Yesterday": they follow the clock too.
  rows_->refresh();
  // The guide goes in together with the present time, so a call with an unchanged guide still
  // moves the list's clock on.
  list_->setGuide(app->epg(), instantOf(app->now()));
  refreshEvents();
}

void HomeBrowseState::refreshEvents() {
  AppControllerObject* app = home_.app();
  if (app == nullptr) return;
  // Both are held as shared owners and captured by the worker and its answer, so the channel
  // pointers found stay valid even if index_ is replaced meanwhile.
  std::shared_ptr<const EpgGuide> guide = app->epg();
  std::shared_ptr<const ChannelIndex> index = index_;
  // guideChanged may also come for the clock alone; the same guide and index need no second
  // lookup.
  if (guide == eventsGuide_ && index == eventsIndex_) return;
  // Noted before the worker starts: they stop a second request for the same pair and let the
  // answer see whether it is still wanted.
  eventsGuide_ = guide;
  eventsIndex_ = index;
  const bool had = events_ && !events_->empty();
  events_.reset();
  if (!guide || !index) {
    // events_ is already reset, so this rebuild takes the events view out of the sidebar.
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

// ---------------------------------------------------------------------------
// Library panels: continue watching, history rows, the open series

void HomeBrowseState::setListTall(bool tall) {
  if (tall == listTall_) return;
  listTall_ = tall;
  refreshContinue();
  Q_EMIT continueChanged();
}

// The cards give way to search results; a query of blanks alone counts as no search.
bool HomeBrowseState::continueShown() const { return !continueRow_->isEmpty() && list_->query().trimmed().isEmpty(); }

// Cards exist only on a tall list, for the unlocked view of all items on the films or series tab;
// every other case gives an empty list. The lambdas refer to locals of this function, so they may
// be called only until continueWatching returns.
std::vector<ContinueItem> HomeBrowseState::continueFor(const HomeView& view, bool tall) const {
  const std::string id = sourceId();
  LibraryControllerObject* library = home_.library();
  if (!tall || !index_ || id.empty() || library == nullptr) return {};
  if (view.kind != HomeViewKind::all || view.locked || tab_ == HomeTab::live) return {};
  const ContentKind kind = tab_ == HomeTab::series ? ContentKind::series : ContentKind::movie;
  const ChannelIndex& index = *index_;
  const bool hiding = hidingAdult(index, locked());
  // The history is an immutable value: this copy shares its entries.
  const WatchHistory history = library->core().history(id);
  ContinueInputs in;
  in.history = history.entries();
  in.resolve = [&index](std::string_view key) { return index.findByKey(key); };
  // The history mixes all kinds of content, so the other tab's items are left out here, and adult
  // channels too while they are hidden.
  in.isHidden = [&index, kind, hiding](const Channel& c) {
    return c.kind() != kind || (hiding && index.isAdultChannel(c));
  };
  in.progressOf = [library, &id](std::string_view key) { return library->core().progressOf(id, key); };
  in.showOfEpisode = [&index](const Channel& c) { return index.showOfEpisode(c); };
  return continueWatching(in);
}

// Counts the series' episodes that are saved as completed: 3 finished out of 10 gives 3. Each
// episode must have a channel, as its key is made from it.
int HomeBrowseState::watchedCount(const Series& series) const {
  const std::string id = sourceId();
  LibraryControllerObject* library = home_.library();
  if (library == nullptr || id.empty()) return 0;
  const ProgressBook& book = library->core().progress(id);
  // With no progress saved the answer is 0, without making a key for each episode.
  if (book.isEmpty()) return 0;
  std::vector<std::string> keys;
  keys.reserve(series.episodes().size());
  for (const Episode& e : series.episodes()) keys.push_back(contentKey(*e.channel));
  return static_cast<int>(book.completedCount(keys));
}

void HomeBrowseState::refreshContinue() {
  const HomeView* view = selectedView();
  // Taken before the items change, to compare with afterwards. Going from 0 to 4 cards is
  // signalled, going from 4 to 5 is not.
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

// The order of the checks decides. A locked view comes first whatever it holds, an open show comes
// before the empty check, and the history comes before the tabs because it is a view within them.
HomeBrowseState::ListPanel HomeBrowseState::listPanel() const {
  const HomeView* view = selectedView();
  if (view == nullptr) return ListPanel::Channels;
  if (view->locked) return ListPanel::Locked;
  if (!openShow_.isEmpty()) return ListPanel::Series;
  // Counted without the search, so a query with no hits does not turn a filled view into an empty
  // one.
  const bool empty = list_->unfilteredCount() == 0;
  // Every view of the library tabs and the history have their own empty
  // text; on the live tab only the favourites have one (the channel list
  // shows its own empty state).
  if (view->kind == HomeViewKind::history) return empty ? ListPanel::Empty : ListPanel::History;
  if (tab_ == HomeTab::series) return empty ? ListPanel::Empty : ListPanel::Series;
  if (tab_ == HomeTab::movies) return empty ? ListPanel::Empty : ListPanel::Movies;
  return empty && view->kind == HomeViewKind::favorites ? ListPanel::Empty : ListPanel::Channels;
}

// Logs a change of panel only; rebuild calls this every time.
void HomeBrowseState::notePanel() {
  const ListPanel panel = listPanel();
  if (panel == loggedPanel_) return;
  loggedPanel_ = panel;
  debugLog("home: list panel: " + std::string(panelName(panel)) + " (" + std::to_string(list_->unfilteredCount()) +
           " items, " + std::to_string(continueRow_->rowCount()) + " continue cards)");
}

void HomeBrowseState::refreshContinueMarks() {
  const auto& current = home_.session().current();
  continueRow_->setState(current ? std::string(current->url()) : std::string(),
                         [this](const std::string& url) { return home_.session().isDetached(url); });
}

void HomeBrowseState::activateContinue(int card) {
  if (const ContinueItem* item = continueRow_->itemAt(card)) {
    const Channel channel = item->channel;  // the row may be rebuilt meanwhile
    select(channel);
  }
}

void HomeBrowseState::removeHistoryRow(int row) {
  const std::string id = sourceId();
  LibraryControllerObject* library = home_.library();
  // Only a row with a time watched is a history row. Without this check a row of another view
  // could remove its channel from the history.
  if (library == nullptr || id.empty() || !list_->watchedAtRow(row)) return;
  if (const Channel* channel = list_->channelAt(row)) library->core().removeFromHistory(id, contentKey(*channel));
}

// Empty when no show is open or the index lacks it. The show is looked up by title each time, so
// no pointer is kept across a reload.
QVariantList HomeBrowseState::seasons() const {
  QVariantList out;
  if (openShow_.isEmpty() || !index_) return out;
  if (const Series* series = index_->findShow(showKey(openShow_.toStdString()))) {
    for (int s : series->seasons()) out.push_back(s);
  }
  return out;
}

void HomeBrowseState::chooseSeason(int season) {
  // An unset season_ equals no number, so the first choice always goes through.
  if (openShow_.isEmpty() || season_ == season) return;
  season_ = season;
  rebuild(false);
}

QString HomeBrowseState::openShowLogo() const {
  if (openShow_.isEmpty() || !index_) return {};
  const Series* series = index_->findShow(showKey(openShow_.toStdString()));
  return series ? webImageUrl(series->logo()) : QString();
}

// Needs just the title, not the index. The key is the one the list's rows use, so the open show
// and its row agree on the mark.
bool HomeBrowseState::openShowFavorite() const {
  const std::string id = sourceId();
  LibraryControllerObject* library = home_.library();
  if (openShow_.isEmpty() || library == nullptr || id.empty()) return false;
  return library->core().isFavorite(id, showKey(openShow_.toStdString()));
}

void HomeBrowseState::toggleOpenShowFavorite() {
  const std::string id = sourceId();
  LibraryControllerObject* library = home_.library();
  if (openShow_.isEmpty() || library == nullptr || id.empty()) return;
  library->core().toggleFavorite(id, showKey(openShow_.toStdString()));
}

}  // namespace tavero

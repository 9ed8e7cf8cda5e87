/*
 * Drives the card-based home: it turns the browse state's views and the library into shelves, hero
 * pages, history rows, a category grid and a detail page, and tracks which pages are open.
 * refresh() pulls a snapshot from the browse state and pushes it into the models; until the index
 * is ready it empties them. Navigation changes pages_, mostly through setPages(), and
 * galleryBack() decides which page closes next. Cards and zap lists hold raw pointers into a
 * channel index, so heldIndex_ and zapIndex_ keep that index alive for as long as they are used. A
 * locked category waits in pendingView_ until the PIN has opened it.
 */
#include "screens/home_gallery_state.h"

#include <algorithm>

#include "glue/qt_text.h"
#include "glue/qt_time.h"
#include "l10n/localization_lookup.h"
#include "models/content_keys.h"
#include "screens/home_screen_state.h"

namespace tavero {

namespace {

// The gallery's message keys and their texts in the current language.
std::string_view galleryText(std::string_view key, const AppLocalizations& l10n) {
  // A text that is none of these keys comes back unchanged, so a title that is already display
  // text passes through. That result borrows the caller's storage and has to be converted before
  // the storage goes.
  if (key == "homeTabLive") return l10n.homeTabLive();
  if (key == "homeTabMovies") return l10n.homeTabMovies();
  if (key == "homeTabSeries") return l10n.homeTabSeries();
  if (key == "guideModeGuideTooltip") return l10n.guideModeGuideTooltip();
  if (key == "galleryFavorites") return l10n.galleryFavorites();
  if (key == "categoryHistory") return l10n.categoryHistory();
  if (key == "gallerySearch") return l10n.gallerySearch();
  return key;
}

}  // namespace

HomeGalleryState::HomeGalleryState(HomeScreenState& home)
    : QObject(&home),
      home_(home),
      rows_(new GalleryRowsModel(this)),
      featured_(new GalleryItemsModel(this)),
      heroPages_(new GalleryItemsModel(this)),
      historyRows_(new GalleryRowsModel(this)),
      grid_(new CategoryGridModel(this)) {
  // One test serves all four models. It asks the library at the time of the call, so no star is
  // stored with a card.
  auto favorite = [this](const GalleryItem& item) { return isFavorite(item); };
  // Test runs point the cast photos at a loopback stand-in of the
  // encyclopedia; no other address is taken from the environment.
  if (const QByteArray base = qgetenv("TAVERO_TEST_ENCYCLOPEDIA"); base.startsWith("http://127.0.0.1:")) {
    PersonPhotos::Options options;
    options.encyclopediaBaseUrl = base.toStdString();
    photos_ = std::make_shared<PersonPhotos>(options);
  }
  rows_->setFavoriteHook(favorite);
  featured_->setFavoriteHook(favorite);
  heroPages_->setFavoriteHook(favorite);
  historyRows_->setFavoriteHook(favorite);
  // A shelf's cards are made when the shelf is built, from the view it
  // shows as it is now.
  rows_->setCardMaker([this](const GalleryRow& row) {
    // row.view is a position in the views as they are at this moment, which may be fewer than when
    // the row was made. A row for view 7 with only 5 views left gets an empty shelf.
    const auto& views = home_.browse()->views();
    if (!row.view || *row.view < 0 || *row.view >= static_cast<int>(views.size())) {
      return std::vector<GalleryItem>{};
    }
    return galleryItemsOfView(views[static_cast<std::size_t>(*row.view)], inputs(), kShelfCards);
  });
  grid_->setOpenHook(
      [this](const GalleryItem& item, std::vector<const Channel*> zap) { openGridItem(item, std::move(zap)); });
  grid_->setFavoriteHooks(favorite, [this](const GalleryItem& item) { toggleFavorite(item); });
}

// Takes the snapshot that the back, rail and header rules decide from. loaded needs both a ready
// index and at least one view, so code that has checked it may take views.front().
GalleryPlace HomeGalleryState::place() const {
  GalleryPlace p;
  const HomeBrowseState* browse = home_.browse();
  if (browse == nullptr) return p;
  const auto& views = browse->views();
  p.loaded = browse->ready() && !views.empty();
  p.tab = static_cast<HomeTab>(browse->tab());
  if (!views.empty()) {
    // An index past the end reads the last view: 9 with 4 views gives 3. The check for an empty
    // list has to come first, because std::clamp is undefined when its upper bound is below its
    // lower one.
    const int i = std::clamp(browse->viewIndex(), 0, static_cast<int>(views.size()) - 1);
    p.selectedKind = views[static_cast<std::size_t>(i)].kind;
  }
  return p;
}

// The result borrows the index, the categories and the guide as plain pointers, and now is fixed
// at the call. Make a fresh one for each use instead of storing it across a change of playlist or
// guide.
GalleryItemInputs HomeGalleryState::inputs() const {
  GalleryItemInputs in;
  const HomeBrowseState* browse = home_.browse();
  in.index = browse->index().get();
  in.progressOf = [this](const Channel& c) { return home_.session().progressOf(c); };
  in.watchedCount = [browse](const Series& s) { return browse->watchedCount(s); };
  if (const AppControllerObject* app = home_.app()) {
    if (app->categories()) in.categories = &*app->categories();
    in.guide = app->epg().get();
    in.now = instantOf(app->now());
  }
  return in;
}

// ---------------------------------------------------------------------------
// Rows

void HomeGalleryState::refresh() {
  // The classic layout shows none of this: nothing is made for it.
  if (!active_) return;
  // Comes before the loaded check, so an open detail page hears of new progress even while an
  // index is being built.
  if (detailPage_ != nullptr) detailPage_->progressChanged();
  const GalleryPlace where = place();
  HomeBrowseState* browse = home_.browse();
  // Only the cards go while loading. pages_ and pendingView_ stay, so an open page or a category
  // waiting for its PIN can carry on once the views are back.
  if (!where.loaded) {
    featured_->setItems({});
    heroPages_->setItems({});
    rows_->setRows({});
    historyRows_->setRows({});
    featuredTitle_.clear();
    featuredView_ = -1;
  } else {
    const auto& views = browse->views();
    // The index alone is not enough: the view must also be unlocked now. The range check stands
    // before the lookup because the views may have been rebuilt since the request.
    if (pendingView_ && browse->viewIndex() == *pendingView_ && *pendingView_ < static_cast<int>(views.size()) &&
        !views[static_cast<std::size_t>(*pendingView_)].locked) {
      // The PIN opened the category that was asked for.
      const int opened = *pendingView_;
      // Cleared before openView(), whose signals could lead back here and open the page a second
      // time.
      pendingView_.reset();
      openView(opened);
    }
    const AppLocalizations l10n = currentL10n();
    GalleryContentTitles titles;
    titles.continueWatching = std::string(l10n.libraryContinueWatching());
    titles.featured = std::string(l10n.galleryFeatured());
    // Passing true for tall lifts the height condition of the classic list, so the cards depend
    // only on the view, the source and its history.
    const std::vector<ContinueItem> continuing = browse->continueFor(views.front(), true);
    GalleryContent content = galleryContent(views, continuing, inputs(), titles);
    featuredTitle_ = content.featured ? toQString(content.featured->title) : QString();
    // -1 means that nothing is featured or that the featured cards come from no single view.
    featuredView_ = content.featured && content.featured->view ? *content.featured->view : -1;
    std::vector<GalleryItem> featured =
        content.featured ? std::move(content.featured->items) : std::vector<GalleryItem>{};
    // The hero pages copy the leading cards before the whole list is moved into featured_; the
    // other way round they would read a moved-from vector. A list shorter than kHeroPages is taken
    // whole.
    heroPages_->setItems(std::vector<GalleryItem>(
        featured.begin(), featured.begin() + std::min<std::ptrdiff_t>(kHeroPages, std::ssize(featured))));
    featured_->setItems(std::move(featured));
    rows_->setRows(std::move(content.rows));
    // History rows are built only while their page shows. setPages() fills them when the page
    // opens later.
    if (effective().history) refreshHistory();
  }
  // Runs in the loading case too, where refreshGrid() clears the grid by its own checks.
  refreshGrid();
  Q_EMIT contentChanged();
  Q_EMIT pagesChanged();
  Q_EMIT navigationChanged();
}

// A detail page already open keeps the controller it was made with, since the hooks are filled
// only when a page is created.
void HomeGalleryState::setMediaInfo(MediaInfoControllerObject* mediaInfo) {
  if (mediaInfo == mediaInfo_) return;
  mediaInfo_ = mediaInfo;
  Q_EMIT mediaInfoChanged();
}

// Brings detailPage_ in line with detail_: a page is there exactly when an item is. A page that
// already exists is kept even if detail_ now holds another item, so whoever opens another card
// must drop the old page first.
void HomeGalleryState::syncDetailPage() {
  if (!detail_) {
    if (detailPage_ == nullptr) return;
    // Its answers still on their way are dropped with it.
    detailPage_->deleteLater();
    detailPage_ = nullptr;
    Q_EMIT detailPageChanged();
    return;
  }
  if (detailPage_ != nullptr) return;
  GalleryDetailHooks hooks;
  hooks.mediaInfo = mediaInfo_;
  hooks.seriesDetails = seriesDetails_;
  hooks.photos = photos_;
  // The item points into this index. The page holds its own share because it outlives the reset of
  // heldIndex_ until its deferred deletion.
  hooks.keepAlive = heldIndex_;
  hooks.progressOf = [this](const Channel& c) { return home_.session().progressOf(c); };
  hooks.play = [this](const Channel& c) {
    const Channel channel = c;  // the page may go while it plays
    home_.session().select(channel);
  };
  // The hooks capture a copy, as detail_ may be reset or replaced while the page still exists.
  const GalleryItem item = *detail_;
  hooks.isFavorite = [this, item] { return isFavorite(item); };
  hooks.toggleFavorite = [this, item] { toggleFavorite(item); };
  detailPage_ = new GalleryDetailState(item, std::move(hooks), this);
  Q_EMIT detailPageChanged();
}

void HomeGalleryState::refreshHistory() {
  const HomeBrowseState* browse = home_.browse();
  const std::string id = home_.session().sourceId();
  LibraryControllerObject* library = home_.library();
  const auto index = browse->index();
  // Without a library, a selected source or an index there is nothing to match history entries
  // against, so the old rows are removed rather than left standing.
  if (library == nullptr || id.empty() || !index) {
    historyRows_->setRows({});
    return;
  }
  const AppLocalizations l10n = currentL10n();
  GalleryHistoryTitles titles;
  titles.live = std::string(l10n.homeTabLive());
  titles.movies = std::string(l10n.homeTabMovies());
  titles.series = std::string(l10n.homeTabSeries());
  const WatchHistory history = library->core().history(id);
  // Without a parental controller the lock counts as open. hidingAdult() then decides from the
  // index and the lock whether adult entries are left out.
  const bool locked = home_.parental() != nullptr && home_.parental()->locked();
  historyRows_->setRows(
      galleryHistoryRows(index.get(), history.entries(), hidingAdult(*index, locked), inputs(), titles));
}

QString HomeGalleryState::emptyText() const {
  const AppLocalizations l10n = currentL10n();
  switch (place().tab) {
    case HomeTab::series:
      return toQString(l10n.libraryNoSeries());
    case HomeTab::movies:
      return toQString(l10n.libraryNoMovies());
    case HomeTab::live:
      break;
  }
  return toQString(l10n.galleryEmptyLive());
}

// ---------------------------------------------------------------------------
// Pages

void HomeGalleryState::setPages(GalleryPages pages) {
  // detail_ has to go before syncDetailPage(), which removes the page only when there is no item.
  // pages_ is stored before the refreshes and the signals, so they see the new pages.
  if (!pages.detail) detail_.reset();
  pages_ = pages;
  syncDetailPage();
  if (effective().history) refreshHistory();
  refreshGrid();
  Q_EMIT pagesChanged();
  Q_EMIT navigationChanged();
}

void HomeGalleryState::closeAll() {
  // Otherwise a PIN accepted later would open a page the user has already left.
  pendingView_.reset();
  setPages(GalleryPages{});
}

// True only while the view page shows and its view is locked; an index out of range counts as
// unlocked.
bool HomeGalleryState::viewLocked() const {
  const HomeBrowseState* browse = home_.browse();
  if (!viewPage() || browse == nullptr) return false;
  const int viewIndex = browse->viewIndex();
  const auto& views = browse->views();
  return viewIndex >= 0 && viewIndex < static_cast<int>(views.size()) &&
         views[static_cast<std::size_t>(viewIndex)].locked;
}

QString HomeGalleryState::detailTitle() const { return detail_ ? toQString(detail_->title) : QString(); }

// Changes with the item, so two cards get different keys: a series titled Dark gives detail-Dark,
// while a film uses its URL.
QString HomeGalleryState::detailKey() const {
  if (!detail_) return {};
  if (detail_->series != nullptr) return QStringLiteral("detail-") + toQString(detail_->series->title());
  return QStringLiteral("detail-") + (detail_->channel ? toQString(detail_->channel->url()) : QString());
}

QString HomeGalleryState::guideKey() const {
  return QStringLiteral("guide-") + QString::fromStdString(home_.session().sourceId());
}

// Choosing the current tab again leads back to its first view. The comparison uses the clamped
// number, so 7 counts as tab 2 and does not look like a change when series is already open.
void HomeGalleryState::gotoTab(int tab) {
  HomeBrowseState* browse = home_.browse();
  // A change of tab selects the first view already.
  if (std::clamp(tab, 0, 2) != browse->tab()) {
    browse->setTab(tab);
  } else {
    browse->selectFirstView();
  }
  // Pages close last, so whatever reacts to that reads the new tab and view.
  closeAll();
}

void HomeGalleryState::openFullView(int viewIndex) {
  HomeBrowseState* browse = home_.browse();
  const auto& views = browse->views();
  if (viewIndex < 0 || viewIndex >= static_cast<int>(views.size())) return;
  // Set before chooseView(), because that call may reach refresh() at once, which then opens the
  // page and clears the request.
  pendingView_ = viewIndex;
  // A locked view asks for the PIN first; the page opens once it is chosen.
  browse->chooseView(viewIndex);
  // Opens the page only if refresh() has not done so already. A locked view stays pending here,
  // and refresh() opens it after the PIN.
  if (pendingView_ && browse->viewIndex() == viewIndex && !views[static_cast<std::size_t>(viewIndex)].locked) {
    pendingView_.reset();
    openView(viewIndex);
  }
}

void HomeGalleryState::openView(int viewIndex) {
  // Channel up and down walk the open view's channels.
  const auto& views = home_.browse()->views();
  if (viewIndex >= 0 && viewIndex < static_cast<int>(views.size())) {
    const HomeView& view = views[static_cast<std::size_t>(viewIndex)];
    // Keeps the view's channel pointers valid even if a new index replaces this one. Only the view
    // is copied here; zapList() filters it when the list is first asked for.
    zapIndex_ = home_.browse()->index();
    zapList_.clear();
    zapView_ = view;
  }
  // Starting from empty pages closes a detail, history or guide page that was open.
  GalleryPages next;
  next.viewOpen = true;
  setPages(next);
}

// Fills a cache on the first call after openView(): a view with two live channels and one film
// gives a list of two. The copied view is then dropped, and later calls return the same list.
const std::vector<const Channel*>& HomeGalleryState::zapList() const {
  if (zapView_) {
    zapList_.clear();
    for (const Channel* c : zapView_->channels) {
      if (c->kind() == ContentKind::live) zapList_.push_back(c);
    }
    zapView_.reset();
  }
  return zapList_;
}

void HomeGalleryState::openFullKind(const QString& kind) {
  const auto& views = home_.browse()->views();
  const std::string wanted = kind.toStdString();
  for (std::size_t i = 0; i < views.size(); ++i) {
    // Groups are skipped so that a playlist category whose id happens to equal a built-in one is
    // not opened by mistake. Without a match nothing happens.
    if (views[i].kind != HomeViewKind::group && views[i].id() == wanted) {
      openFullView(static_cast<int>(i));
      return;
    }
  }
}

void HomeGalleryState::openHistory() {
  // A category still waiting for its PIN must not replace the history page later.
  pendingView_.reset();
  GalleryPages next;
  next.historyOpen = true;
  setPages(next);
}

void HomeGalleryState::openGuide() {
  pendingView_.reset();
  // The guide lists the selected view: channel up and down walk its
  // channels, not the row of a card played before.
  zapList_.clear();
  zapView_.reset();
  // Changing the tab also changes the selected view, so it is done only when coming from films or
  // series; on the live tab the guide keeps the view the user had.
  if (home_.browse()->tab() != static_cast<int>(HomeTab::live)) home_.browse()->setTab(static_cast<int>(HomeTab::live));
  GalleryPages next;
  next.guideOpen = true;
  setPages(next);
}

void HomeGalleryState::openItem(GalleryItemsModel* row, int index) {
  if (row == nullptr) return;
  const GalleryItem* item = row->itemAt(index);
  if (item == nullptr) return;
  // Series and films open a detail page; any other channel plays at once.
  if (item->series != nullptr || (item->channel != nullptr && item->channel->kind() == ContentKind::movie)) {
    // Held before the item is copied, as the copy's series and channel pointers refer to this
    // index.
    heldIndex_ = home_.browse()->index();
    detail_ = *item;
    // Starts from the open pages, so the page beneath the detail is still there when it closes.
    GalleryPages next = pages_;
    next.detail = true;
    next.detailSeries = item->series != nullptr;
    pages_ = next;
    // Another card is another page, with a fresh state.
    if (detailPage_ != nullptr) {
      detailPage_->deleteLater();
      detailPage_ = nullptr;
    }
    syncDetailPage();
    Q_EMIT pagesChanged();
    Q_EMIT navigationChanged();
    return;
  }
  if (item->channel == nullptr) return;
  zapIndex_ = home_.browse()->index();
  // Channel up and down now walk the cards of this row.
  zapList_ = galleryZapList(row->items());
  // A view left here would make the next zapList() call overwrite the row's list.
  zapView_.reset();
  const Channel channel = *item->channel;  // the row may change meanwhile
  home_.session().select(channel);
}

// ---------------------------------------------------------------------------
// The category grid

void HomeGalleryState::refreshGrid() {
  // A locked view must never reach the grid, so it is cleared just as it is when the layout is
  // inactive, no view page shows, the index is not ready or the index is out of range.
  const HomeBrowseState* browse = home_.browse();
  const GalleryPlace where = place();
  const int viewIndex = browse != nullptr ? browse->viewIndex() : -1;
  if (!active_ || !effective().view || !where.loaded || viewIndex < 0 ||
      viewIndex >= static_cast<int>(browse->views().size()) ||
      browse->views()[static_cast<std::size_t>(viewIndex)].locked) {
    grid_->clear();
    return;
  }
  const HomeView& view = browse->views()[static_cast<std::size_t>(viewIndex)];
  const AppLocalizations l10n = currentL10n();
  CategoryGridModel::Texts texts;
  // Source, tab and view together name the grid: source s1 and view 4 give grid-s1-, the tab's
  // name, then -4. A rebuild of the same view keeps the key.
  texts.key = QStringLiteral("grid-") + QString::fromStdString(home_.session().sourceId()) + QLatin1Char('-') +
              toQString(homeTabName(where.tab)) + QLatin1Char('-') + QString::number(viewIndex);
  texts.title = toQString(view.label);
  switch (where.tab) {
    case HomeTab::live:
      texts.emptyText =
          toQString(view.kind == HomeViewKind::favorites ? l10n.favoritesEmptyChannels() : l10n.galleryEmptyLive());
      texts.noMatchText = toQString(l10n.homeNoChannelMatches());
      break;
    case HomeTab::movies:
      texts.emptyText =
          toQString(view.kind == HomeViewKind::favorites ? l10n.favoritesEmptyMovies() : l10n.libraryNoMovies());
      texts.noMatchText = toQString(l10n.libraryNoMovieMatches());
      break;
    case HomeTab::series:
      texts.emptyText =
          toQString(view.kind == HomeViewKind::favorites ? l10n.favoritesEmptySeries() : l10n.libraryNoSeries());
      texts.noMatchText = toQString(l10n.libraryNoSeriesMatches());
      break;
  }
  // Placed after the switch because the history text replaces the tab's own empty text on every
  // tab.
  if (view.kind == HomeViewKind::history) texts.emptyText = toQString(l10n.libraryHistoryEmpty());
  texts.sortLabels = {toQString(l10n.gallerySortDefault()), toQString(l10n.gallerySortNameAsc()),
                      toQString(l10n.gallerySortNameDesc()), toQString(l10n.gallerySortRecent()),
                      toQString(l10n.gallerySortRating())};
  std::optional<XtreamCategories> categories;
  if (const AppControllerObject* app = home_.app()) categories = app->categories();
  GalleryItemInputs in = inputs();
  in.categories = nullptr;  // the grid keeps its own copy
  // The index and the search cache go as shared pointers, so the grid can hold on to them after
  // the browse state moves to new ones. The last argument is true only for the view of everything.
  grid_->setView(browse->index(), browse->search(), view, std::move(categories), std::move(in), std::move(texts),
                 view.kind == HomeViewKind::all);
}

// Follows the same paths as openItem(), except that the grid hands over the zap list ready-made.
void HomeGalleryState::openGridItem(const GalleryItem& item, std::vector<const Channel*> zap) {
  if (item.series != nullptr || (item.channel != nullptr && item.channel->kind() == ContentKind::movie)) {
    heldIndex_ = home_.browse()->index();
    // Copied before any signal goes out, since the reference may point into grid contents that
    // change.
    detail_ = item;
    GalleryPages next = pages_;
    next.detail = true;
    next.detailSeries = item.series != nullptr;
    pages_ = next;
    // Another card is another page, with a fresh state.
    if (detailPage_ != nullptr) {
      detailPage_->deleteLater();
      detailPage_ = nullptr;
    }
    syncDetailPage();
    Q_EMIT pagesChanged();
    Q_EMIT navigationChanged();
    return;
  }
  if (item.channel == nullptr) return;
  zapIndex_ = home_.browse()->index();
  zapList_ = std::move(zap);
  // Without this, zapList() would rebuild from the opened view and lose the list just handed over.
  zapView_.reset();
  const Channel channel = *item.channel;  // the grid may change meanwhile
  home_.session().select(channel);
}

// Stars belong to a source and are stored by key, not by card. A series is keyed by its title, so
// every card of that series in the source shows the same star.
bool HomeGalleryState::isFavorite(const GalleryItem& item) const {
  const std::string id = home_.session().sourceId();
  LibraryControllerObject* library = home_.library();
  if (library == nullptr || id.empty()) return false;
  if (item.series != nullptr) return library->core().isFavorite(id, showKey(item.series->title()));
  if (item.channel != nullptr) return library->core().isFavorite(id, contentKey(*item.channel));
  return false;
}

// Changes only the library; no model is updated and no signal is sent from here.
void HomeGalleryState::toggleFavorite(const GalleryItem& item) {
  const std::string id = home_.session().sourceId();
  LibraryControllerObject* library = home_.library();
  if (library == nullptr || id.empty()) return;
  if (item.series != nullptr) {
    library->core().toggleFavorite(id, showKey(item.series->title()));
  } else if (item.channel != nullptr) {
    library->core().toggleFavorite(id, contentKey(*item.channel));
  }
}

void HomeGalleryState::toggleFavoriteItem(GalleryItemsModel* row, int index) {
  if (row == nullptr) return;
  if (const GalleryItem* item = row->itemAt(index)) toggleFavorite(*item);
}

bool HomeGalleryState::isFavoriteItem(GalleryItemsModel* row, int index) const {
  const GalleryItem* item = row ? row->itemAt(index) : nullptr;
  return item != nullptr && isFavorite(*item);
}

// Closes one page per call. False means that nothing was left to close, and the caller handles the
// back action itself.
bool HomeGalleryState::back() {
  GalleryPages next = pages_;
  switch (galleryBack(pages_, place())) {
    case GalleryBack::leave:
      return false;
    case GalleryBack::detail:
      // Both flags describe the same page and fall together; setPages() then drops the item and
      // its page. Pages beneath stay open.
      next.detail = next.detailSeries = false;
      break;
    case GalleryBack::history:
      next.historyOpen = false;
      break;
    case GalleryBack::guide:
      next.guideOpen = false;
      break;
    case GalleryBack::view:
      next.viewOpen = false;
      break;
  }
  setPages(next);
  return true;
}

void HomeGalleryState::headerBack() {
  GalleryPages next = pages_;
  switch (galleryBack(pages_, place())) {
    case GalleryBack::leave:
      return;
    case GalleryBack::detail:
      next.detail = next.detailSeries = false;
      break;
    case GalleryBack::history:
    case GalleryBack::guide:
      // Unlike back(), the header's button clears history and guide together, so neither is
      // revealed when the other closes.
      next.historyOpen = next.guideOpen = false;
      break;
    case GalleryBack::view:
      next.viewOpen = false;
      break;
  }
  setPages(next);
}

void HomeGalleryState::chooseBar(int index) {
  // The positions must match the order of barLabels(): three tabs, then favorites and history.
  // Other numbers do nothing.
  switch (index) {
    case 0:
    case 1:
    case 2:
      gotoTab(index);
      break;
    case 3:
      // While the playlist loads there is no dependable list of views to find favorites in, so the
      // press is ignored.
      if (place().loaded) openFullKind(QStringLiteral("favorites"));
      break;
    case 4:
      openHistory();
      break;
    default:
      break;
  }
}

void HomeGalleryState::chooseRail(const QString& key) {
  if (key == QLatin1String("rail-live")) {
    gotoTab(0);
  } else if (key == QLatin1String("rail-movies")) {
    gotoTab(1);
  } else if (key == QLatin1String("rail-series")) {
    gotoTab(2);
  } else if (key == QLatin1String("rail-guide")) {
    openGuide();
  } else if (key == QLatin1String("rail-favorites")) {
    openFullKind(QStringLiteral("favorites"));
  } else if (key == QLatin1String("rail-history")) {
    openHistory();
  } else if (key == QLatin1String("rail-search")) {
    // Search has no page of its own: it opens the current tab's view of everything.
    openFullKind(QStringLiteral("all"));
  }
}

void HomeGalleryState::pinAnswered(bool accepted) {
  // An accepted PIN needs nothing here, as refresh() opens the pending view once it is selected
  // and unlocked.
  if (!accepted) pendingView_.reset();
}

void HomeGalleryState::sourceChanged() {
  // A page, a card's detail or a row to zap through of the source left
  // would play and star its items under the new one.
  zapList_.clear();
  zapView_.reset();
  closeAll();
  // The indexes are released last, after the zap list and the detail item that point into them
  // have gone.
  heldIndex_.reset();
  zapIndex_.reset();
}

// ---------------------------------------------------------------------------
// Layout

void HomeGalleryState::setWindowWidth(double width) {
  // An unchanged size sends no signals. A real change sends both, because the rail entries depend
  // on the window's size as well.
  if (width == windowWidth_) return;
  windowWidth_ = width;
  Q_EMIT layoutChanged();
  Q_EMIT navigationChanged();
}

void HomeGalleryState::setWindowHeight(double height) {
  if (height == windowHeight_) return;
  windowHeight_ = height;
  Q_EMIT layoutChanged();
  Q_EMIT navigationChanged();
}

void HomeGalleryState::setTelevision(bool television) {
  if (television == television_) return;
  television_ = television;
  Q_EMIT layoutChanged();
  Q_EMIT navigationChanged();
}

void HomeGalleryState::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  Q_EMIT layoutChanged();
  // Switching on builds everything that was skipped while inactive. Switching off makes refresh()
  // return at once, so the models keep their last contents.
  refresh();
}

QVariantList HomeGalleryState::railEntries() const {
  const AppLocalizations l10n = currentL10n();
  QVariantList out;
  // The shorter side of the window counts, so 1280 by 720 and 720 by 1280 both pass 720.
  for (const GalleryRailEntry& e :
       galleryRailEntries(pages_, place(), television_, std::min(windowWidth_, windowHeight_))) {
    out.push_back(QVariantMap{{QStringLiteral("key"), toQString(e.key)},
                              {QStringLiteral("label"), toQString(galleryText(e.label, l10n))},
                              {QStringLiteral("icon"), toQString(e.icon)},
                              {QStringLiteral("selected"), e.selected}});
  }
  return out;
}

QStringList HomeGalleryState::barLabels() const {
  const AppLocalizations l10n = currentL10n();
  // chooseBar() goes by position, so a label moved here needs its case moved there.
  return {toQString(l10n.homeTabLive()), toQString(l10n.homeTabMovies()), toQString(l10n.homeTabSeries()),
          toQString(l10n.galleryFavorites()), toQString(l10n.categoryHistory())};
}

QString HomeGalleryState::headerTitle() const {
  // The title may be a message key or a text ready to show; galleryText() translates the keys it
  // knows and leaves the rest.
  return toQString(galleryText(galleryHeaderTitle(pages_, place()), currentL10n()));
}

}  // namespace tavero

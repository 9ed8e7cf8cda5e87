/*
 * Feeds a grid or list of channels or shows to QML, with a filter, a sort order, a selection and
 * cards prepared on demand. setView takes a view, starts the sort orders in the background and
 * shows the rows at once; the orders join them when ready. Three layers hold the state: the view's
 * items, shown_ with the view index behind each row, and slots_ with cards cached by view index.
 * The selection is a view index too, so it survives filtering and sorting. Any change of items or
 * inputs must empty the slots before rows are read again.
 */
#include "widgets/category_grid_model.h"

#include <algorithm>

#include <QUrl>

#include "glue/background.h"
#include "glue/qt_text.h"
#include "util/text.h"
#include "widgets/gallery_geometry.h"
#include "widgets/home_list_model.h"

namespace tavero {

// The cache gets its kSlots entries here, and each lookup takes the view index modulo kSlots, so a
// lookup stays inside it however long the view is.
CategoryGridModel::CategoryGridModel(QObject* parent) : QAbstractListModel(parent), slots_(kSlots) {}

// Either hook may be empty: without isFavorite no card is marked, without toggle toggleFavorite
// does nothing. Cards already in slots_ keep their mark until their slot is emptied.
void CategoryGridModel::setFavoriteHooks(std::function<bool(const GalleryItem&)> isFavorite,
                                         std::function<void(const GalleryItem&)> toggle) {
  isFavorite_ = std::move(isFavorite);
  toggleFavorite_ = std::move(toggle);
}

std::size_t CategoryGridModel::viewSize() const {
  if (!hasView_) return 0;
  return view_.holdsShows() ? view_.shows.size() : view_.channels.size();
}

// The order of steps matters: everything that compares with the previous view, or reads an item
// from it, comes before the members are replaced. Three cases follow: another key starts with
// fresh state, the same key with other items keeps query and sort but finds the selection again,
// and the same items keep even their rows.
void CategoryGridModel::setView(std::shared_ptr<const ChannelIndex> channelIndex,
                                std::shared_ptr<const NameSearchCache> search, HomeView view,
                                std::optional<XtreamCategories> categories, GalleryItemInputs inputs, Texts texts,
                                bool startSearching) {
  const bool sameKey = hasView_ && texts.key == texts_.key;
  // The selection follows its item when the same view comes with new items
  // (a reload of the list): positions can now hold other items.
  std::optional<std::string> selectedIdentity;
  // Read while view_, inputs_ and categories_ are still the old ones; after the moves below, the
  // same position could name a different item.
  if (sameKey && selected_ && *selected_ < viewSize()) selectedIdentity = makeItem(*selected_).identity();
  std::vector<const void*> owned;
  // Kept as bare addresses for comparison only: these pointers are never followed, so it does not
  // matter if the items of the previous view are gone by then.
  if (view.ownsItsItems()) {
    owned.assign(view.channels.begin(), view.channels.end());
    owned.insert(owned.end(), view.shows.begin(), view.shows.end());
  }
  // The index's lists are the same items where they are the same list; a
  // list the view owns is compared by what it holds.
  const bool sameItems =
      sameKey && channelIndex == index_ &&
      (view.ownsItsItems()
           ? view_.ownsItsItems() && owned == ownedItems_
           : view.channels.data() == view_.channels.data() && view.channels.size() == view_.channels.size() &&
                 view.shows.data() == view_.shows.data() && view.shows.size() == view_.shows.size());
  ownedItems_ = std::move(owned);
  index_ = std::move(channelIndex);
  search_ = std::move(search);
  view_ = std::move(view);
  hasView_ = true;
  categories_ = std::move(categories);
  inputs_ = std::move(inputs);
  texts_ = std::move(texts);
  // clear() drops hasView_, so the first view after it lands here even when its key equals the
  // last one.
  if (!sameKey) {
    // A fresh state for another view.
    query_.clear();
    sort_ = GridSort::original;
    listMode_ = false;
    searching_ = startSearching;
    selected_.reset();
  }
  // UINT32_MAX marks a slot as empty. Position 3 may now be another item, or the same one with new
  // inputs, so no slot may answer from before.
  for (Slot& s : slots_) s.viewIndex = UINT32_MAX;
  // With the same items the old index still holds. Otherwise the first item with that identity is
  // taken, which settles duplicates, and the selection is dropped when none has it.
  if (selectedIdentity && !sameItems) {
    selected_.reset();
    for (std::size_t i = 0; i < viewSize(); ++i) {
      if (hasIdentity(i, *selectedIdentity)) {
        selected_ = static_cast<std::uint32_t>(i);
        break;
      }
    }
  }
  // The orders stay as well, and generation_ is not advanced, so a run still under way for these
  // items can deliver its result.
  if (sameItems) {
    // The same items (a refresh): the rows stay, and with them the scroll
    // position; the cards on screen read their values again.
    if (!shown_.empty()) Q_EMIT dataChanged(index(0), index(static_cast<int>(shown_.size()) - 1));
    Q_EMIT selectionChanged();
    Q_EMIT viewChanged();
    return;
  }
  // The old orders hold positions of the old items and must go before rebuild. startOrders copies
  // the members set above, so it cannot come earlier; rebuild then shows rows without waiting for
  // it.
  orders_.reset();
  startOrders();
  rebuild();
  // Only now that the rows are the new view's: the view that takes the
  // model at a change of mode reads them at once.
  if (!sameKey) Q_EMIT modeChanged();
  Q_EMIT viewChanged();
  Q_EMIT sortEntriesChanged();
}

// Advancing generation_ makes the result of a run still under way arrive as outdated; without it,
// orders for the removed view would be stored in an empty model.
void CategoryGridModel::clear() {
  if (!hasView_) return;
  ++generation_;
  beginResetModel();
  hasView_ = false;
  view_ = HomeView{};
  index_.reset();
  orders_.reset();
  shown_.clear();
  texts_ = Texts{};
  selected_.reset();
  for (Slot& s : slots_) s.viewIndex = UINT32_MAX;
  endResetModel();
  Q_EMIT viewChanged();
  Q_EMIT shownChanged();
  Q_EMIT sortEntriesChanged();
  Q_EMIT selectionChanged();
}

// For new inputs to the same items: rows, order and selection stay, and only the cached cards are
// dropped, so each is made again when it is next read.
void CategoryGridModel::refreshCards(GalleryItemInputs inputs) {
  if (!hasView_) return;
  inputs_ = std::move(inputs);
  for (Slot& s : slots_) s.viewIndex = UINT32_MAX;
  if (!shown_.empty()) Q_EMIT dataChanged(index(0), index(static_cast<int>(shown_.size()) - 1));
  Q_EMIT selectionChanged();
}

// The run works on its own copies of the members, so setView or clear can replace them meanwhile.
// Each start takes a new number: if run 5 ends after run 6 has started, 5 no longer equals
// generation_ and its orders are thrown away.
void CategoryGridModel::startOrders() {
  const int generation = ++generation_;
  struct Made {
    std::shared_ptr<const GridOrders> orders;
  };
  runInBackground(
      this,
      [index = index_, search = search_, view = view_, categories = categories_]() {
        // The folded names of the view for the filter (the index made those
        // of the big lists already), then the keys and every order.
        if (search && !view.ownsItsItems()) {
          if (view.holdsShows()) {
            search->forSeries(view.shows);
          } else {
            search->forChannels(view.channels);
          }
        }
        // Points into the copy this run captured, not into the model's member, so it stays valid
        // until the run is done.
        const XtreamCategories* cats = categories ? &*categories : nullptr;
        auto orders = std::make_shared<const GridOrders>(
            view.holdsShows() ? GridOrders::make(view.shows.size(),
                                                 [&](std::size_t i) { return gridKeyOfSeries(*view.shows[i], cats); })
                              : GridOrders::make(view.channels.size(), [&](std::size_t i) {
                                  return gridKeyOfChannel(*view.channels[i], cats);
                                }));
        return Made{std::move(orders)};
      },
      [this, generation](Made made) {
        if (generation != generation_) return;  // another view meanwhile
        orders_ = std::move(made.orders);
        // An order chosen before the keys were there applies now; one the
        // view turned out not to offer falls back to the view's own.
        const std::vector<GridSort> offered = gridSortsOffered(orders_->keys.anyAdded(), orders_->keys.anyRating());
        if (std::find(offered.begin(), offered.end(), sort_) == offered.end()) sort_ = GridSort::original;
        // A rebuild resets the model, so the rows already on screen are left alone when the view's
        // own order is in force.
        if (sort_ != GridSort::original) rebuild();
        Q_EMIT sortEntriesChanged();
        Q_EMIT ordersReady();
      },
      [](std::exception_ptr) {});
}

// Makes shown_ from the filter's matches and the current order. matches stays null when the query
// comes out empty, or when there is no shared cache for a list the view does not own; then nothing
// is filtered out. It also runs while orders_ is still null.
void CategoryGridModel::rebuild() {
  const std::size_t n = viewSize();
  NameSearch::Result matches;
  const std::string query = gridQuery(query_.toStdString());
  if (!query.empty() && view_.ownsItsItems()) {
    // The shared cache knows a list by its address and size, and the small
    // lists a view owns (favourites, history) are rebuilt with every change:
    // a new one at a freed one's address would get the old names' results.
    matches = std::make_shared<const std::vector<std::uint32_t>>(
        view_.holdsShows() ? FoldedNames::ofSeries(view_.shows).filter(foldCaseText(query))
                           : FoldedNames::ofChannels(view_.channels).filter(foldCaseText(query)));
  } else if (search_ && !query.empty()) {
    matches = view_.holdsShows() ? search_->find(view_.shows, query) : search_->find(view_.channels, query);
  }
  beginResetModel();
  shown_ = gridShown(n, matches.get(), sort_, orders_.get());
  endResetModel();
  Q_EMIT shownChanged();
  // The selected view index is unchanged here, but its row may have moved or been filtered out.
  Q_EMIT selectionChanged();
}

void CategoryGridModel::setQuery(const QString& query) {
  if (query == query_) return;
  query_ = query;
  if (hasView_) {
    rebuild();
  } else {
    // rebuild would have sent this signal; without a view there are no rows to make, but the query
    // has still changed.
    Q_EMIT shownChanged();
  }
}

// Out of range numbers go to the nearest end, so -1 becomes 0. A sort chosen before the orders are
// there is kept, and the end of startOrders applies it if the view offers it.
void CategoryGridModel::setSort(int sort) {
  const GridSort next = static_cast<GridSort>(std::clamp(sort, 0, kGridSortCount - 1));
  if (next == sort_) return;
  sort_ = next;
  rebuild();
  Q_EMIT sortEntriesChanged();
}

// Until the orders arrive, dates added and ratings count as absent, so the sorts that need them
// join later, announced by sortEntriesChanged. The number of a sort is also its place in
// sortLabels, so the labels must follow the order of the enum.
QVariantList CategoryGridModel::sortEntries() const {
  QVariantList out;
  const bool added = orders_ && orders_->keys.anyAdded();
  const bool rating = orders_ && orders_->keys.anyRating();
  for (const GridSort s : gridSortsOffered(added, rating)) {
    const int i = static_cast<int>(s);
    out.push_back(QVariantMap{{QStringLiteral("sort"), i},
                              {QStringLiteral("label"), texts_.sortLabels[static_cast<std::size_t>(i)]},
                              {QStringLiteral("current"), s == sort_}});
  }
  return out;
}

void CategoryGridModel::setListMode(bool list) {
  if (list == listMode_) return;
  listMode_ = list;
  Q_EMIT modeChanged();
}

void CategoryGridModel::setSearching(bool searching) {
  if (searching == searching_) return;
  searching_ = searching;
  Q_EMIT modeChanged();
  // Closing the search also lifts the filter, so no rows stay hidden by a query.
  if (!searching) setQuery(QString());
}

// The first shown row speaks for the whole grid; with no rows the answer is false.
bool CategoryGridModel::poster() const {
  const GalleryItem* first = cardAt(0);
  return first != nullptr && first->poster;
}

QString CategoryGridModel::message() const {
  switch (gridMessage(viewSize(), shown_.size(), query_.toStdString())) {
    case GridMessage::none:
      return {};
    case GridMessage::noMatch:
      return texts_.noMatchText;
    case GridMessage::empty:
      break;
  }
  return texts_.emptyText;
}

// Turns the selected view index into a row: with shown_ holding 4, 1, 7 and item 1 selected, the
// row is 1. It is -1 without a selection or when the filter hides the item.
int CategoryGridModel::selectedRow() const {
  const std::optional<std::size_t> row = gridSelectedRow(shown_, selected_);
  return row ? static_cast<int>(*row) : -1;
}

// An empty map means no selected row, since cardAt refuses -1. A missing rating is given as -1,
// and a series without episodes has an empty url, vod false and an empty current.
QVariantMap CategoryGridModel::selected() const {
  const GalleryItem* item = cardAt(selectedRow());
  if (item == nullptr) return {};
  // For a series, its first episode stands for it (none without episodes).
  const Channel* channel = item->channel;
  if (item->series != nullptr) {
    channel = item->series->episodes().empty() ? nullptr : item->series->episodes().front().channel;
  }
  const bool playable = channel != nullptr && channel->kind() != ContentKind::live;
  const QString image = item->image.empty() ? QString() : webImageUrl(std::string_view(item->image));
  // What the film and series panel describes: that channel, as a series'
  // episode when the item is a series.
  QVariantMap current;
  if (playable) {
    current = {{QStringLiteral("name"), toQString(item->title)},
               {QStringLiteral("url"), toQString(channel->url())},
               {QStringLiteral("group"), toQString(item->group.value_or(std::string()))},
               {QStringLiteral("logo"), image},
               {QStringLiteral("kind"), item->series != nullptr ? QStringLiteral("series") : QStringLiteral("movie")},
               {QStringLiteral("seriesTitle"), item->series != nullptr ? toQString(item->series->title()) : QString()}};
  }
  return {{QStringLiteral("title"), toQString(item->title)},
          {QStringLiteral("image"), image},
          {QStringLiteral("poster"), item->poster},
          {QStringLiteral("group"), toQString(item->group.value_or(std::string()))},
          {QStringLiteral("rating"), item->rating.value_or(-1.0)},
          {QStringLiteral("series"), item->series != nullptr},
          {QStringLiteral("vod"), playable},
          {QStringLiteral("url"), channel != nullptr ? toQString(channel->url()) : QString()},
          {QStringLiteral("seriesTitle"), item->series != nullptr ? toQString(item->series->title()) : QString()},
          {QStringLiteral("current"), current}};
}

// For a series, "series|Atlas" loses its first 7 characters and "Atlas" is compared with the
// title; a channel is compared by its url. The form must stay the one identity() gives, or the
// selection is lost at a reload.
bool CategoryGridModel::hasIdentity(std::size_t viewIndex, std::string_view identity) const {
  // As GalleryItem::identity tells, without making each item.
  if (view_.holdsShows()) {
    constexpr std::string_view kSeries = "series|";
    return identity.starts_with(kSeries) && identity.substr(kSeries.size()) == view_.shows[viewIndex]->title();
  }
  return identity == view_.channels[viewIndex]->url();
}

// The inputs are copied so that categories can point at the model's own member, which replaces
// whatever pointer the inputs came with.
GalleryItem CategoryGridModel::makeItem(std::uint32_t viewIndex) const {
  GalleryItemInputs in = inputs_;
  if (categories_) in.categories = &*categories_;
  if (view_.holdsShows()) return galleryItemOfShow(*view_.shows[viewIndex], in);
  return galleryItemOfChannel(*view_.channels[viewIndex], in);
}

// Returns the card from its slot, filling it first if another item is there. View indexes kSlots
// apart share a slot, so the pointer holds only until another row is asked for or the slot is
// emptied; itemAt gives a copy to keep.
const GalleryItem* CategoryGridModel::cardAt(int row) const {
  if (row < 0 || row >= static_cast<int>(shown_.size())) return nullptr;
  const std::uint32_t viewIndex = shown_[static_cast<std::size_t>(row)];
  Slot& slot = slots_[viewIndex % kSlots];
  if (slot.viewIndex != viewIndex) {
    slot.item = makeItem(viewIndex);
    slot.favorite = isFavorite_ && isFavorite_(slot.item);
    slot.viewIndex = viewIndex;
    const GalleryItem& item = slot.item;
    slot.title = toQString(item.title);
    slot.cardName = QStringLiteral("card-") + slot.title;
    // With a programme on now, the programme leads and the channel goes below: "Evening News" over
    // "Alpha". Otherwise it is "Alpha" over its group, or over nothing without one.
    const bool onNow = item.nowTitle.has_value() && !item.nowTitle->empty();
    slot.titleLine = onNow ? toQString(*item.nowTitle) : slot.title;
    slot.subtitle = onNow ? slot.title : toQString(item.group.value_or(std::string()));
    slot.initial = galleryInitial(slot.title);
    slot.picture = pictureOf(item);
    slot.rowName = QStringLiteral("grid-row-") + slot.title;
    slot.rowPicture = rowPictureOf(item);
    // A negative rating is shown as 0, while a missing one gives no text.
    slot.ratingText = item.rating ? galleryRatingText(std::max(0.0, *item.rating)) : QString();
  }
  return &slot.item;
}

QString CategoryGridModel::pictureOf(const GalleryItem& item) const {
  // Until a positive width is set no address is given, so no picture is requested at a useless
  // size.
  if (item.image.empty() || pictureWidth_ <= 0) return {};
  // Web addresses only (http and https).
  const QString url = webImageUrl(std::string_view(item.image));
  if (url.isEmpty()) return {};
  // The web address is percent-encoded, its slashes as %2F, so that it cannot be confused with the
  // parts of the image id. The width is part of the id, so a new width makes a new request.
  return QStringLiteral("image://net/") + QString::number(pictureWidth_) + QLatin1Char('/') +
         QString::fromLatin1(QUrl::toPercentEncoding(url));
}

// The list row's picture does not depend on pictureWidth_, which is why setPictureWidth leaves
// rowPicture as it is.
QString CategoryGridModel::rowPictureOf(const GalleryItem& item) {
  if (item.image.empty()) return {};
  const QString url = webImageUrl(std::string_view(item.image));
  if (url.isEmpty()) return {};
  return QStringLiteral("image://net/88x124r16/") + QString::fromLatin1(QUrl::toPercentEncoding(url));
}

void CategoryGridModel::setPictureWidth(int width) {
  width = std::max(0, width);
  if (width == pictureWidth_) return;
  pictureWidth_ = width;
  // The cards on screen ask for their pictures at the new width.
  for (Slot& s : slots_) {
    // Only the picture is made again, the rest of the card being independent of the width. Empty
    // slots are skipped: cardAt fills them with the new width.
    if (s.viewIndex != UINT32_MAX) s.picture = pictureOf(s.item);
  }
  Q_EMIT pictureWidthChanged();
  if (!shown_.empty()) Q_EMIT dataChanged(index(0), index(static_cast<int>(shown_.size()) - 1), {PictureRole});
}

std::optional<GalleryItem> CategoryGridModel::itemAt(int row) const {
  const GalleryItem* item = cardAt(row);
  return item != nullptr ? std::optional<GalleryItem>(*item) : std::nullopt;
}

void CategoryGridModel::select(int row) {
  if (row < 0 || row >= static_cast<int>(shown_.size())) return;
  const std::uint32_t viewIndex = shown_[static_cast<std::size_t>(row)];
  if (selected_ == viewIndex) return;
  const int before = selectedRow();
  selected_ = viewIndex;
  if (selectedRow() != before || row != before) Q_EMIT selectionChanged();
}

// The live channels go along in the order of the rows, filtered and sorted: rows live A, film B,
// live C give A and C, whichever row was opened. For shows the list is empty. The item is a copy,
// so the callback may change the model.
void CategoryGridModel::open(int row) {
  const std::optional<GalleryItem> item = itemAt(row);
  if (!item || !open_) return;
  std::vector<const Channel*> zap;
  if (!view_.holdsShows()) {
    for (const std::uint32_t i : shown_) {
      const Channel* c = view_.channels[i];
      if (c->kind() == ContentKind::live) zap.push_back(c);
    }
  }
  open_(*item, std::move(zap));
}

void CategoryGridModel::toggleFavorite(int row) {
  const std::optional<GalleryItem> item = itemAt(row);
  if (!item || !toggleFavorite_) return;
  // Taken before the hook runs, because the hook can replace shown_ and the row alone would then
  // not tell whether it is the same card.
  const std::uint32_t viewIndex = shown_[static_cast<std::size_t>(row)];
  toggleFavorite_(*item);
  // The library tells the home at once: the favourites view may have been
  // set again meanwhile without that card (its rows reset then). Where the
  // row still holds it, the mark of that card follows at once.
  if (row >= static_cast<int>(shown_.size()) || shown_[static_cast<std::size_t>(row)] != viewIndex) return;
  // Without emptying the slot, the view would read the old mark again, since cardAt asks
  // isFavorite_ only when it fills one.
  slots_[viewIndex % kSlots].viewIndex = UINT32_MAX;
  Q_EMIT dataChanged(index(row), index(row), {FavoriteRole});
}

// A flat list: a row has no children, so a valid parent has to give 0.
int CategoryGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant CategoryGridModel::data(const QModelIndex& index, int role) const {
  const GalleryItem* item = cardAt(index.row());
  if (item == nullptr) return {};
  // cardAt has just filled this slot for the row, so the prepared texts belong to item. It must
  // run first, also because it turns away rows outside shown_.
  const Slot& slot = slots_[shown_[static_cast<std::size_t>(index.row())] % kSlots];
  switch (role) {
    case TitleRole:
      return slot.title;
    case FavoriteRole:
      return slot.favorite;
    case CardNameRole:
      return slot.cardName;
    case TitleLineRole:
      return slot.titleLine;
    case SubtitleRole:
      return slot.subtitle;
    case InitialRole:
      return slot.initial;
    case PictureRole:
      return slot.picture;
    case RatingTextRole:
      return slot.ratingText;
    case RowNameRole:
      return slot.rowName;
    case RowPictureRole:
      return slot.rowPicture;
    default:
      return gallery_card::itemValue(*item, role);
  }
}

// QML reaches a role only through its name here, so a role added to data() needs an entry as well.
QHash<int, QByteArray> CategoryGridModel::roleNames() const {
  QHash<int, QByteArray> names = gallery_card::roleNames("picture");
  names.insert(RowNameRole, "rowName");
  names.insert(RowPictureRole, "rowPicture");
  return names;
}

}  // namespace tavero

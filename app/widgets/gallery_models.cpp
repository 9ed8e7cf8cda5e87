/*
 * Serves the gallery to QML on two levels: a list of rows, and for each row a cards model that is
 * built when cardsFor or the cards role first asks for it. setRows and setItems compare new data
 * with old place by place, then append or cut at the end. A cards model keeps items, converted
 * texts and favourite marks in three vectors with one shared index, so they must change together.
 * The favourite hook is handed down from the rows to their cards, and its answers are cached until
 * the items or marks are refreshed.
 */
#include "widgets/gallery_models.h"

#include <QUrl>

#include <algorithm>

#include "glue/qt_text.h"
#include "widgets/gallery_geometry.h"
#include "widgets/home_list_model.h"

namespace tavero {

GalleryItemsModel::GalleryItemsModel(QObject* parent) : QAbstractListModel(parent) {}

// With a programme on air its title takes the main line and the card's own title moves to the
// subtitle: "News" showing "Weather" gives "Weather" over "News". Otherwise the title leads and
// the group, if there is one, goes below.
GalleryItemsModel::Texts GalleryItemsModel::textsOf(const GalleryItem& item) {
  Texts t;
  t.title = toQString(item.title);
  t.cardName = QStringLiteral("card-") + t.title;
  const bool onNow = item.nowTitle.has_value() && !item.nowTitle->empty();
  t.titleLine = onNow ? toQString(*item.nowTitle) : t.title;
  t.subtitle = onNow ? t.title : toQString(item.group.value_or(std::string()));
  t.initial = galleryInitial(t.title);
  // Web addresses only (http and https).
  const QString url = item.image.empty() ? QString() : webImageUrl(std::string_view(item.image));
  // Encoding turns ':' and '/' into %3A and %2F, so the whole address fits into one path segment
  // of the image address.
  if (!url.isEmpty()) t.pictureKey = QString::fromLatin1(QUrl::toPercentEncoding(url));
  if (item.rating) t.ratingText = galleryRatingText(std::max(0.0, *item.rating));
  return t;
}

void GalleryItemsModel::setFavoriteHook(std::function<bool(const GalleryItem&)> isFavorite) {
  isFavorite_ = std::move(isFavorite);
  refreshFavorites();
}

void GalleryItemsModel::setItems(std::vector<GalleryItem> items) {
  const int before = static_cast<int>(items_.size());
  const int after = static_cast<int>(items.size());
  const int common = std::min(before, after);
  lastChanged_ = 0;
  // Read before any item is replaced, since poster() looks at the first card and shares
  // countChanged as its signal.
  const bool posterBefore = poster();
  // The rows both lists have: only the cards that changed notify.
  int firstChanged = -1;
  int lastChanged = -1;
  for (int i = 0; i < common; ++i) {
    auto& slot = items_[static_cast<std::size_t>(i)];
    auto& next = items[static_cast<std::size_t>(i)];
    // The hook is asked about the new item before it is moved from; a changed mark alone is enough
    // to update the row.
    const bool fav = isFavorite_ && isFavorite_(next);
    if (slot == next && static_cast<bool>(favorite_[static_cast<std::size_t>(i)]) == fav) continue;
    slot = std::move(next);
    texts_[static_cast<std::size_t>(i)] = textsOf(slot);
    favorite_[static_cast<std::size_t>(i)] = fav;
    ++lastChanged_;
    if (firstChanged < 0) firstChanged = i;
    lastChanged = i;
  }
  // One signal spans the first to the last changed row: changes in rows 1 and 4 also announce 2
  // and 3, while lastChanged_ counts 2.
  if (firstChanged >= 0) Q_EMIT dataChanged(index(firstChanged), index(lastChanged));
  if (after > before) {
    // Qt needs the range announced before the vectors grow; going from 3 to 5 cards inserts rows 3
    // to 4.
    beginInsertRows(QModelIndex(), before, after - 1);
    for (int i = before; i < after; ++i) {
      auto& next = items[static_cast<std::size_t>(i)];
      favorite_.push_back(isFavorite_ && isFavorite_(next));
      // Mark and texts are taken while next is still whole; the move below empties it.
      texts_.push_back(textsOf(next));
      items_.push_back(std::move(next));
    }
    endInsertRows();
  } else if (after < before) {
    beginRemoveRows(QModelIndex(), after, before - 1);
    items_.resize(static_cast<std::size_t>(after));
    texts_.resize(static_cast<std::size_t>(after));
    favorite_.resize(static_cast<std::size_t>(after));
    endRemoveRows();
  }
  if (before != after || posterBefore != poster()) Q_EMIT countChanged();
}

void GalleryItemsModel::refreshFavorites() {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const bool fav = isFavorite_ && isFavorite_(items_[i]);
    if (static_cast<bool>(favorite_[i]) == fav) continue;
    favorite_[i] = fav;
    const QModelIndex at = index(static_cast<int>(i));
    Q_EMIT dataChanged(at, at, {FavoriteRole});
  }
}

// The pointer goes into items_, so a later setItems may overwrite the item or leave the pointer
// dangling. Use it at once.
const GalleryItem* GalleryItemsModel::itemAt(int row) const {
  if (row < 0 || row >= static_cast<int>(items_.size())) return nullptr;
  return &items_[static_cast<std::size_t>(row)];
}

int GalleryItemsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant GalleryItemsModel::data(const QModelIndex& index, int role) const {
  const GalleryItem* item = itemAt(index.row());
  if (item == nullptr) return {};
  const Texts& texts = texts_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case TitleRole:
      return texts.title;
    case FavoriteRole:
      return static_cast<bool>(favorite_[static_cast<std::size_t>(index.row())]);
    case CardNameRole:
      return texts.cardName;
    case TitleLineRole:
      return texts.titleLine;
    case SubtitleRole:
      return texts.subtitle;
    case InitialRole:
      return texts.initial;
    case PictureKeyRole:
      return texts.pictureKey;
    case RatingTextRole:
      return texts.ratingText;
    default:
      return gallery_card::itemValue(*item, role);
  }
}

QHash<int, QByteArray> GalleryItemsModel::roleNames() const { return gallery_card::roleNames("pictureKey"); }

// ---------------------------------------------------------------------------

GalleryRowsModel::GalleryRowsModel(QObject* parent) : QAbstractListModel(parent) {}

void GalleryRowsModel::setFavoriteHook(std::function<bool(const GalleryItem&)> isFavorite) {
  isFavorite_ = std::move(isFavorite);
  for (Entry& e : entries_) {
    if (e.cards != nullptr) e.cards->setFavoriteHook(isFavorite_);
  }
}

// Serves both the first build and later refreshes. The hook is set before the items, so new cards
// are inserted with their right marks.
GalleryItemsModel* GalleryRowsModel::makeCards(Entry& entry) {
  if (entry.cards == nullptr) {
    // The parent owns the model, which also keeps the QML engine from garbage-collecting it.
    entry.cards = new GalleryItemsModel(this);
    entry.cards->setFavoriteHook(isFavorite_);
  }
  // The maker is asked only when the row has a view but no items. Its result is not stored in the
  // row, so each refresh asks again.
  if (entry.row.items.empty() && entry.row.view && maker_) {
    entry.cards->setItems(maker_(entry.row));
  } else {
    entry.cards->setItems(entry.row.items);
  }
  entry.built = true;
  return entry.cards;
}

void GalleryRowsModel::setRows(std::vector<GalleryRow> rows) {
  const int before = static_cast<int>(entries_.size());
  const int after = static_cast<int>(rows.size());
  const int common = std::min(before, after);
  const QVariantList chipsBefore = chips();
  for (int i = 0; i < common; ++i) {
    Entry& e = entries_[static_cast<std::size_t>(i)];
    GalleryRow& next = rows[static_cast<std::size_t>(i)];
    // Compared before the move below overwrites the old title and view.
    const bool same = e.row.title == next.title && e.row.view == next.view;
    e.row = std::move(next);
    if (same) {
      if (e.built) makeCards(e);  // in place: the shelf keeps its offset
      continue;
    }
    // Another row at this place: a new shelf.
    if (e.cards != nullptr) e.cards->deleteLater();
    // Cleared before dataChanged, because a view may answer that signal by asking for the cards at
    // once and must get a new model. The old one is deleted later, as views may still be using it.
    e.cards = nullptr;
    e.built = false;
    const QModelIndex at = index(i);
    Q_EMIT dataChanged(at, at);
  }
  if (after > before) {
    beginInsertRows(QModelIndex(), before, after - 1);
    for (int i = before; i < after; ++i) entries_.push_back(Entry{std::move(rows[static_cast<std::size_t>(i)])});
    endInsertRows();
  } else if (after < before) {
    beginRemoveRows(QModelIndex(), after, before - 1);
    // An entry holds a plain pointer, so shrinking the vector alone would leave these models alive
    // until the parent goes.
    for (int i = after; i < before; ++i) {
      if (GalleryItemsModel* cards = entries_[static_cast<std::size_t>(i)].cards) cards->deleteLater();
    }
    entries_.resize(static_cast<std::size_t>(after));
    endRemoveRows();
  }
  if (before != after) Q_EMIT countChanged();
  // Compared by value, so a refresh with the same labels and views stays silent.
  if (chips() != chipsBefore) Q_EMIT chipsChanged();
}

void GalleryRowsModel::refreshFavorites() {
  for (Entry& e : entries_) {
    if (e.cards != nullptr) e.cards->refreshFavorites();
  }
}

GalleryItemsModel* GalleryRowsModel::cardsFor(int row) {
  if (row < 0 || row >= static_cast<int>(entries_.size())) return nullptr;
  Entry& e = entries_[static_cast<std::size_t>(row)];
  return e.built ? e.cards : makeCards(e);
}

int GalleryRowsModel::builtRows() const {
  int n = 0;
  for (const Entry& e : entries_) n += e.built ? 1 : 0;
  return n;
}

QVariantList GalleryRowsModel::chips() const {
  QVariantList out;
  for (const Entry& e : entries_) {
    if (!e.row.view) continue;
    out.push_back(
        QVariantMap{{QStringLiteral("label"), toQString(e.row.title)}, {QStringLiteral("view"), *e.row.view}});
  }
  return out;
}

int GalleryRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant GalleryRowsModel::data(const QModelIndex& index, int role) const {
  if (index.row() < 0 || index.row() >= static_cast<int>(entries_.size())) return {};
  const Entry& e = entries_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case TitleRole:
      return toQString(e.row.title);
    case ViewRole:
      return e.row.view.value_or(-1);
    case ItemsRole:
      // Reading this role can build the row's cards, hence the cast in a const method; reading it
      // for every row would undo the lazy building.
      return QVariant::fromValue(const_cast<GalleryRowsModel*>(this)->cardsFor(index.row()));
    case KeyRole:
      // A row titled "Drama" with view 3 gives "3|Drama", and without a view "-1|Drama".
      return QString::number(e.row.view.value_or(-1)) + QLatin1Char('|') + toQString(e.row.title);
    default:
      return {};
  }
}

QHash<int, QByteArray> GalleryRowsModel::roleNames() const {
  return {{TitleRole, "title"}, {ViewRole, "view"}, {ItemsRole, "cards"}, {KeyRole, "rowKey"}};
}

}  // namespace tavero

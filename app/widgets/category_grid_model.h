#pragma once
// The category grid of the gallery: every item of one view (a category, the
// all-items view, favourites or history), filtered by a typed text through
// the index's folded names and sorted by one of five orders, as a grid or a
// list. Rows are indexes into the view; a card's values are made only when
// a delegate on screen reads them. The sort keys and orders of a view are
// made once, off the GUI thread; a sort or a keystroke afterwards walks
// index vectors only.

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/name_search.h"
#include "screens/category_grid.h"
#include "screens/gallery_content.h"
#include "screens/home_views.h"
#include "sources/xtream_categories.h"
#include "widgets/gallery_card_roles.h"

namespace tavero {

class CategoryGridModel : public QAbstractListModel, public GalleryCardRoles {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The gallery state makes its grid")
  /// "grid-<source>-<tab>-<view>": a view with another key starts afresh.
  Q_PROPERTY(QString key READ key NOTIFY viewChanged)
  Q_PROPERTY(QString title READ title NOTIFY viewChanged)
  Q_PROPERTY(int count READ rowCount NOTIFY shownChanged)
  /// Items of the view before the filter.
  Q_PROPERTY(int viewCount READ viewCount NOTIFY viewChanged)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY shownChanged)
  /// A GridSort value.
  Q_PROPERTY(int sort READ sort WRITE setSort NOTIFY shownChanged)
  /// The sort menu: [{sort, label, current}] in menu order.
  Q_PROPERTY(QVariantList sortEntries READ sortEntries NOTIFY sortEntriesChanged)
  /// The view's sort keys and orders are made.
  Q_PROPERTY(bool sortReady READ sortReady NOTIFY sortEntriesChanged)
  Q_PROPERTY(bool listMode READ listMode WRITE setListMode NOTIFY modeChanged)
  Q_PROPERTY(bool searching READ searching WRITE setSearching NOTIFY modeChanged)
  /// The first shown item is a poster (2:3) card: the whole grid is drawn so.
  Q_PROPERTY(bool poster READ poster NOTIFY shownChanged)
  /// The centred text while nothing shows ("" while items show).
  Q_PROPERTY(QString message READ message NOTIFY shownChanged)
  /// The selected row of the shown list, -1 with none.
  Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectionChanged)
  /// The selected item: {title, image, poster, group, rating, series, vod
  /// (a film, or a series with episodes), url, seriesTitle, current (for a
  /// vod, what the film and series panel describes: {name, url, group,
  /// logo, kind "movie" or "series", seriesTitle})}; empty with none.
  Q_PROPERTY(QVariantMap selected READ selected NOTIFY selectionChanged)
  /// The width in device pixels the cards' pictures are decoded at: the
  /// `picture` role's address asks the "net" image provider for it.
  Q_PROPERTY(int pictureWidth READ pictureWidth WRITE setPictureWidth NOTIFY pictureWidthChanged)

 public:
  /// Beyond the card roles (GalleryCardRoles; PictureRole is
  /// "image://net/<pictureWidth>/<address>", "" without a picture), what a
  /// row of the list shows.
  enum RowRole {
    /// "grid-row-<title>": the row's object name.
    RowNameRole = FirstOwnRole,
    /// "image://net/88x124r16/<address>": the row's 44 × 62 poster decoded
    /// at twice its size with rounded corners; "" without a picture.
    RowPictureRole,
  };

  struct Texts {
    QString key;
    QString title;
    QString emptyText;
    QString noMatchText;
    /// The sort menu's labels, in GridSort order.
    std::array<QString, kGridSortCount> sortLabels;
  };
  /// Opens or plays an item; `zap` holds the live channels of the shown
  /// list, in its order (what channel up and down then walk).
  using OpenHook = std::function<void(const GalleryItem& item, std::vector<const Channel*> zap)>;

  explicit CategoryGridModel(QObject* parent = nullptr);

  void setOpenHook(OpenHook hook) { open_ = std::move(hook); }
  void setFavoriteHooks(std::function<bool(const GalleryItem&)> isFavorite,
                        std::function<void(const GalleryItem&)> toggle);

  /// Shows a view of `index` (kept alive by the model). With the key of the
  /// view shown now the query, order, presentation, search and selection
  /// stay; another key starts with the search closed unless
  /// `startSearching`, no query, the view's own order and the grid.
  void setView(std::shared_ptr<const ChannelIndex> index, std::shared_ptr<const NameSearchCache> search, HomeView view,
               std::optional<XtreamCategories> categories, GalleryItemInputs inputs, Texts texts, bool startSearching);
  /// No view (the page closed or the playlist went).
  void clear();
  /// The library, the lock or the clock moved: cards on screen read their
  /// values again. The rows stay.
  void refreshCards(GalleryItemInputs inputs);

  QString key() const { return texts_.key; }
  QString title() const { return texts_.title; }
  int viewCount() const { return static_cast<int>(viewSize()); }
  QString query() const { return query_; }
  void setQuery(const QString& query);
  int sort() const { return static_cast<int>(sort_); }
  void setSort(int sort);
  QVariantList sortEntries() const;
  bool sortReady() const { return orders_ != nullptr; }
  bool listMode() const { return listMode_; }
  void setListMode(bool list);
  bool searching() const { return searching_; }
  /// Closing the search clears the query.
  void setSearching(bool searching);
  bool poster() const;
  QString message() const;
  int selectedRow() const;
  QVariantMap selected() const;
  int pictureWidth() const { return pictureWidth_; }
  void setPictureWidth(int width);

  /// The shown list (indexes into the view), for tests.
  [[nodiscard]] const std::vector<std::uint32_t>& shown() const { return shown_; }
  /// The item of a shown row, made now.
  [[nodiscard]] std::optional<GalleryItem> itemAt(int row) const;

  /// The item under focus or pointer.
  Q_INVOKABLE void select(int row);
  Q_INVOKABLE void open(int row);
  Q_INVOKABLE void toggleFavorite(int row);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void viewChanged();
  void shownChanged();
  void sortEntriesChanged();
  void modeChanged();
  void selectionChanged();
  void pictureWidthChanged();
  /// The view's orders arrived (tests wait for it).
  void ordersReady();

 private:
  std::size_t viewSize() const;
  GalleryItem makeItem(std::uint32_t viewIndex) const;
  // Whether the item at a view index stands for identity (GalleryItem::identity).
  bool hasIdentity(std::size_t viewIndex, std::string_view identity) const;
  /// The item of a row from the cache of cards on screen.
  const GalleryItem* cardAt(int row) const;
  void startOrders();
  /// Filter and order again; a reset of the rows.
  void rebuild();

  std::shared_ptr<const ChannelIndex> index_;
  std::shared_ptr<const NameSearchCache> search_;
  HomeView view_;
  // The items of a view that owns its list (favourites, history), as they
  // were set: such a list is rebuilt with every change, and a new one can
  // sit where the old one was.
  std::vector<const void*> ownedItems_;
  bool hasView_ = false;
  std::optional<XtreamCategories> categories_;
  GalleryItemInputs inputs_;
  Texts texts_;
  OpenHook open_;
  std::function<bool(const GalleryItem&)> isFavorite_;
  std::function<void(const GalleryItem&)> toggleFavorite_;

  QString query_;
  GridSort sort_ = GridSort::original;
  bool listMode_ = false;
  bool searching_ = false;
  std::optional<std::uint32_t> selected_;
  std::shared_ptr<const GridOrders> orders_;
  int generation_ = 0;
  std::vector<std::uint32_t> shown_;
  int pictureWidth_ = 0;

  /// Cards on screen, by view index (direct-mapped): a delegate reads all
  /// its roles in a row, so each card is made once per refresh.
  struct Slot {
    std::uint32_t viewIndex = UINT32_MAX;
    GalleryItem item;
    bool favorite = false;
    /// The card's texts, converted once.
    QString title;
    QString cardName;
    QString titleLine;
    QString subtitle;
    QString initial;
    QString picture;
    QString ratingText;
    QString rowName;
    QString rowPicture;
  };
  /// The picture role of a slot made for the decode width now.
  QString pictureOf(const GalleryItem& item) const;
  /// The row poster's address (its size is fixed).
  static QString rowPictureOf(const GalleryItem& item);
  static constexpr std::size_t kSlots = 256;
  mutable std::vector<Slot> slots_;
};

}  // namespace tavero

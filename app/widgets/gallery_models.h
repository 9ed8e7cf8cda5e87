#pragma once
// The gallery's list models: the cards of one row, and the rows of a page.
// Both are updated in place: a refresh changes the roles of the cards that
// changed (and inserts or removes at the end), never resetting, so a
// shelf's scroll offset and the hero carousel's page survive the minute
// tick and every library or lock change.

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screens/gallery_content.h"
#include "widgets/gallery_card_roles.h"

namespace tavero {

class GalleryItemsModel : public QAbstractListModel, public GalleryCardRoles {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The home state makes the gallery's rows")
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
  /// The first card is a poster (2:3) card: the whole row is drawn so.
  Q_PROPERTY(bool poster READ poster NOTIFY countChanged)

 public:
  /// The card's picture: its web address, percent-encoded for
  /// image://net/<width>/…; "" without.
  static constexpr int PictureKeyRole = PictureRole;

  explicit GalleryItemsModel(QObject* parent = nullptr);

  /// Whether a card is a favourite (the library's answer).
  void setFavoriteHook(std::function<bool(const GalleryItem&)> isFavorite);
  /// New cards: the rows whose card changed get dataChanged, extra rows are
  /// inserted or removed at the end. Never a reset.
  void setItems(std::vector<GalleryItem> items);
  /// The favourite marks were re-read.
  void refreshFavorites();

  [[nodiscard]] const std::vector<GalleryItem>& items() const { return items_; }
  [[nodiscard]] const GalleryItem* itemAt(int row) const;
  bool poster() const { return !items_.empty() && items_.front().poster; }
  /// How many rows the last setItems changed in place (tests).
  [[nodiscard]] int lastChanged() const { return lastChanged_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();

 private:
  /// A card's texts, converted once.
  struct Texts {
    QString title;
    QString cardName;
    QString titleLine;
    QString subtitle;
    QString initial;
    QString pictureKey;
    QString ratingText;
  };
  static Texts textsOf(const GalleryItem& item);

  std::vector<GalleryItem> items_;
  std::vector<Texts> texts_;
  std::vector<char> favorite_;
  std::function<bool(const GalleryItem&)> isFavorite_;
  int lastChanged_ = 0;
};

/// The rows of a gallery page: title, view and their cards. A row's cards
/// are made when a shelf first asks for them (cardsFor), so the shelves
/// that are never built make none.
class GalleryRowsModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The home state makes the gallery's rows")
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
  /// Chips: one per row with a view, {label, view}.
  Q_PROPERTY(QVariantList chips READ chips NOTIFY chipsChanged)

 public:
  enum Role {
    TitleRole = Qt::UserRole + 1,
    ViewRole,   // -1 without a view
    ItemsRole,  // the row's GalleryItemsModel
    KeyRole,    // "<view>|<title>": the shelf's identity
  };
  Q_ENUM(Role)

  /// Makes the cards of a row that carries none yet.
  using CardMaker = std::function<std::vector<GalleryItem>(const GalleryRow&)>;

  explicit GalleryRowsModel(QObject* parent = nullptr);
  void setCardMaker(CardMaker maker) { maker_ = std::move(maker); }
  void setFavoriteHook(std::function<bool(const GalleryItem&)> isFavorite);

  /// New rows. A row at the same place with the same view and title keeps
  /// its cards model (refreshed in place when it was built); others are
  /// replaced; extra rows are inserted or removed at the end.
  void setRows(std::vector<GalleryRow> rows);
  void refreshFavorites();

  /// The cards of a row (made on first use), or null.
  Q_INVOKABLE tavero::GalleryItemsModel* cardsFor(int row);
  [[nodiscard]] int builtRows() const;
  QVariantList chips() const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();
  void chipsChanged();

 private:
  struct Entry {
    GalleryRow row;
    /// Made when the shelf asks; refreshed on every setRows afterwards.
    GalleryItemsModel* cards = nullptr;
    bool built = false;
  };
  GalleryItemsModel* makeCards(Entry& entry);

  std::vector<Entry> entries_;
  CardMaker maker_;
  std::function<bool(const GalleryItem&)> isFavorite_;
};

}  // namespace tavero

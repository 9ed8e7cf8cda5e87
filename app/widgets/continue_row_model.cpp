/*
 * Serves a row of continue items to a view, making each value when the view asks for it. setItems
 * replaces the rows, while setState supplies the current address and the test for items open
 * elsewhere, which data combines with the item. Since no text is cached, announcing changed data
 * is enough to renew the cards.
 */
#include "widgets/continue_row_model.h"

#include "glue/qt_text.h"
#include "l10n/localization_lookup.h"
#include "models/content_keys.h"
#include "widgets/home_list_model.h"
#include "widgets/library_panels.h"

namespace tavero {

namespace {

// Decides whether setItems may ignore a new list. A field newly shown on the card must be compared
// here too, or a change to it alone would never reach the view.
bool sameCard(const ContinueItem& a, const ContinueItem& b) {
  return a.channel.url() == b.channel.url() && a.title == b.title && a.detail == b.detail && a.position == b.position &&
         a.imageUrl == b.imageUrl && a.progress == b.progress && a.isNextEpisode == b.isNextEpisode;
}

}  // namespace

ContinueRowModel::ContinueRowModel(QObject* parent) : QAbstractListModel(parent) {}

void ContinueRowModel::setItems(std::vector<ContinueItem> items) {
  // Order and length count as well. Returning here spares the view a reset, which would make it
  // build its delegates again.
  if (std::equal(items.begin(), items.end(), items_.begin(), items_.end(), sameCard)) return;
  // Compared before the move below, which leaves items without a dependable size.
  const bool countMoved = items.size() != items_.size();
  beginResetModel();
  items_ = std::move(items);
  endResetModel();
  if (countMoved) Q_EMIT countChanged();
}

void ContinueRowModel::setState(std::string currentUrl, std::function<bool(const std::string&)> isDetached) {
  currentUrl_ = std::move(currentUrl);
  isDetached_ = std::move(isDetached);
  // With no rows, rowCount() - 1 would be -1 and give an invalid index.
  if (!items_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

void ContinueRowModel::refreshTexts() {
  if (!items_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

// The pointer holds only until setItems next replaces the list.
const ContinueItem* ContinueRowModel::itemAt(int row) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  return &items_[static_cast<std::size_t>(row)];
}

bool ContinueRowModel::detached(const ContinueItem& item) const {
  // Calling an empty std::function throws, so it is tested first; without one no item counts as
  // detached.
  return isDetached_ && isDetached_(std::string(item.channel.url()));
}

int ContinueRowModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant ContinueRowModel::data(const QModelIndex& index, int role) const {
  const ContinueItem* item = index.isValid() ? itemAt(index.row()) : nullptr;
  if (item == nullptr) return {};
  const bool elsewhere = detached(*item);
  switch (role) {
    case KeyRole:
      return toQString(contentKey(item->channel));
    case TitleRole:
      return toQString(item->title);
    case LabelRole: {
      const auto label = continueCardLabel(*item, elsewhere, currentL10n());
      return label ? toQString(*label) : QString();
    }
    case ImageRole:
      return webImageUrl(item->imageUrl);
    case ProgressRole:
      // -1 means no progress to show, which keeps it distinct from a true fraction of 0.
      return item->progress && !elsewhere ? item->progress->fraction() : -1.0;
    case RemainingRole:
      return item->progress && !elsewhere ? toQString(remainingLabel(*item->progress, currentL10n())) : QString();
    case NextEpisodeRole:
      // Progress takes precedence, so a card never has both a progress value and the next-episode
      // mark.
      return !item->progress && item->isNextEpisode && !elsewhere;
    case SelectedRole:
      // An empty current address selects nothing, not even an item whose own address is empty.
      return !currentUrl_.empty() && item->channel.url() == currentUrl_;
    case InOtherWindowRole:
      return elsewhere;
    default:
      return {};
  }
}

QHash<int, QByteArray> ContinueRowModel::roleNames() const {
  return {{KeyRole, "itemKey"},
          {TitleRole, "title"},
          {LabelRole, "label"},
          {ImageRole, "image"},
          {ProgressRole, "progress"},
          {RemainingRole, "remaining"},
          {NextEpisodeRole, "nextEpisode"},
          {SelectedRole, "selected"},
          {InOtherWindowRole, "inOtherWindow"}};
}

}  // namespace tavero

/*
 * Turns the home's views into sidebar rows and narrows them by the typed text. entries_ holds all
 * views, and visible_ the ascending positions of those that pass the filter. Rows are read through
 * visible_, while selected_ stays a position in the full list, so filtering does not move the
 * selection. New labels or a new filter recompute visible_ inside a model reset.
 */
#include "widgets/home_sidebar_model.h"

#include <algorithm>
#include <string>

#include "util/text.h"

namespace tavero {

HomeSidebarModel::HomeSidebarModel(QObject* parent) : QAbstractListModel(parent) {}

std::vector<HomeSidebarModel::Entry> HomeSidebarModel::entriesOf(const std::vector<HomeView>& views) {
  std::vector<Entry> entries;
  entries.reserve(views.size());
  for (const HomeView& view : views) {
    const auto icon = view.icon();
    entries.push_back({QString::fromStdString(view.label), static_cast<int>(view.count()),
                       QString::fromLatin1(icon.data(), static_cast<qsizetype>(icon.size())), view.special(),
                       view.locked});
  }
  return entries;
}

// With the entries All, Favourites (special), News and Sport, the filter "ne" gives 0, 1 and 2:
// the first two stay regardless and News matches.
std::vector<int> HomeSidebarModel::computeVisible() const {
  std::vector<int> rows;
  // Folded as the list's search folds names, so that a Greek name in capitals
  // is found by its word typed with a final sigma.
  const std::string query = foldCaseText(filter_.trimmed().toStdString());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (i == 0 || e.special || query.empty() || foldCaseText(e.label.toStdString()).find(query) != std::string::npos) {
      rows.push_back(static_cast<int>(i));
    }
  }
  return rows;
}

void HomeSidebarModel::setEntries(std::vector<Entry> entries, int selected) {
  // Only labels are compared, in order. When they agree, visible_ is kept and its positions stay
  // in range because the sizes are equal.
  const bool sameShape = entries.size() == entries_.size() &&
                         std::equal(entries.begin(), entries.end(), entries_.begin(),
                                    [](const Entry& a, const Entry& b) { return a.label == b.label; });
  const int oldSelected = selected_;
  selected_ = selected;
  if (sameShape) {
    entries_ = std::move(entries);
    // No roles are named, so views read all of them again, including isSelected when only the
    // selection moved. The check avoids an index of -1 when no row is visible.
    if (!visible_.empty()) Q_EMIT dataChanged(index(0), index(static_cast<int>(visible_.size()) - 1));
  } else {
    beginResetModel();
    entries_ = std::move(entries);
    visible_ = computeVisible();
    endResetModel();
  }
  Q_EMIT entriesChanged();
  if (oldSelected != selected_) Q_EMIT selectedChanged();
}

void HomeSidebarModel::setKey(const QString& key) {
  if (key == key_) return;
  // Stored before the filter is cleared, so a handler of filterChanged already reads the new key.
  key_ = key;
  setFilter(QString());
  Q_EMIT keyChanged();
}

void HomeSidebarModel::setFilter(const QString& filter) {
  if (filter == filter_) return;
  beginResetModel();
  filter_ = filter;
  visible_ = computeVisible();
  endResetModel();
  Q_EMIT filterChanged();
  // The count property follows the visible rows and uses this signal to notify.
  Q_EMIT entriesChanged();
}

int HomeSidebarModel::categoryCount() const {
  int n = 0;
  // Starts after the first view and reads entries_, not visible_. All, Favourites (special), News
  // and Sport give 2.
  for (std::size_t i = 1; i < entries_.size(); ++i) {
    if (!entries_[i].special) ++n;
  }
  return n;
}

int HomeSidebarModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(visible_.size());
}

QVariant HomeSidebarModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  // With 0, 1 and 3 visible, row 2 reads entry 3 and reports 3 as its view index. selected_ uses
  // the same numbering, so the two can be compared directly.
  const int viewIndex = visible_[static_cast<std::size_t>(index.row())];
  const Entry& e = entries_[static_cast<std::size_t>(viewIndex)];
  switch (role) {
    case LabelRole:
      return e.label;
    case CountRole:
      return e.count;
    case IconRole:
      return e.icon;
    case SpecialRole:
      return e.special;
    case LockedRole:
      return e.locked;
    case ViewIndexRole:
      return viewIndex;
    case SelectedRole:
      return viewIndex == selected_;
    default:
      return {};
  }
}

QHash<int, QByteArray> HomeSidebarModel::roleNames() const {
  return {{LabelRole, "label"},   {CountRole, "count"},         {IconRole, "icon"},          {SpecialRole, "special"},
          {LockedRole, "locked"}, {ViewIndexRole, "viewIndex"}, {SelectedRole, "isSelected"}};
}

}  // namespace tavero

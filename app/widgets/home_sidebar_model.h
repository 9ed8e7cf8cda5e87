#pragma once
// The category sidebar of the home: one row per view of the current tab
// (label, item count, icon, special), narrowed by a filter on the labels.
// The first view and the special ones (favourites, history) always stay;
// the filter is trimmed and case-insensitive. Rows report their index in
// the full view list, which is what selecting a row selects.
// The filter belongs to the sidebar's key (its place and tab, such as
// "sidebar-live"): a new key starts with an empty filter, so text typed on
// one tab never narrows another tab's list.

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QString>

#include <vector>

#include "screens/home_views.h"

namespace tavero {

class HomeSidebarModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The home screen state owns its sidebar")
  Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
  Q_PROPERTY(QString key READ key NOTIFY keyChanged)
  Q_PROPERTY(int selected READ selected NOTIFY selectedChanged)
  /// Views after the first that are not special; the filter leaves it alone.
  Q_PROPERTY(int categoryCount READ categoryCount NOTIFY entriesChanged)
  Q_PROPERTY(int count READ rowCount NOTIFY entriesChanged)

 public:
  enum Role { LabelRole = Qt::UserRole + 1, CountRole, IconRole, SpecialRole, LockedRole, ViewIndexRole, SelectedRole };

  struct Entry {
    QString label;
    int count = 0;
    QString icon;
    bool special = false;
    bool locked = false;
  };

  explicit HomeSidebarModel(QObject* parent = nullptr);

  /// New entries; rows whose content did not change are left in place when
  /// the list keeps its shape (counts and icons update in place).
  void setEntries(std::vector<Entry> entries, int selected);
  [[nodiscard]] static std::vector<Entry> entriesOf(const std::vector<HomeView>& views);

  [[nodiscard]] QString key() const { return key_; }
  /// Another key clears the filter; the same key keeps it.
  void setKey(const QString& key);
  [[nodiscard]] QString filter() const { return filter_; }
  void setFilter(const QString& filter);
  [[nodiscard]] int selected() const { return selected_; }
  [[nodiscard]] int categoryCount() const;
  /// The visible rows' view indexes (for tests).
  [[nodiscard]] const std::vector<int>& visible() const { return visible_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void filterChanged();
  void keyChanged();
  void selectedChanged();
  void entriesChanged();

 private:
  std::vector<int> computeVisible() const;

  std::vector<Entry> entries_;
  std::vector<int> visible_;
  QString filter_;
  QString key_;
  int selected_ = 0;
};

}  // namespace tavero

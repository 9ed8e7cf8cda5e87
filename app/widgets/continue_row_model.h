#pragma once
// The cards of the continue-watching row (at most twelve): what each card
// says (title, episode label, time left, next-episode tag), whether it is
// the item playing now, and whether it plays in another window (the card is
// then inert and shows no progress).

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "library/continue_watching.h"

namespace tavero {

class ContinueRowModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The home screen state owns the continue row")
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

 public:
  enum Role {
    KeyRole = Qt::UserRole + 1,  // contentKey of the card's item
    TitleRole,
    LabelRole,        // "" without one
    ImageRole,        // an http(s) URL or ""
    ProgressRole,     // 0..1, -1 without a strip
    RemainingRole,    // the time left, "" without progress
    NextEpisodeRole,  // shows the next-episode line
    SelectedRole,
    InOtherWindowRole,
  };
  Q_ENUM(Role)

  explicit ContinueRowModel(QObject* parent = nullptr);

  /// The cards; the model resets only when they changed.
  void setItems(std::vector<ContinueItem> items);
  /// Which item plays here and which play in pop-out windows.
  void setState(std::string currentUrl, std::function<bool(const std::string& url)> isDetached);
  /// Texts in a new language.
  void refreshTexts();

  [[nodiscard]] const std::vector<ContinueItem>& items() const { return items_; }
  [[nodiscard]] bool isEmpty() const { return items_.empty(); }
  /// The item of a card, or null.
  [[nodiscard]] const ContinueItem* itemAt(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();

 private:
  [[nodiscard]] bool detached(const ContinueItem& item) const;

  std::vector<ContinueItem> items_;
  std::string currentUrl_;
  std::function<bool(const std::string&)> isDetached_;
};

}  // namespace tavero

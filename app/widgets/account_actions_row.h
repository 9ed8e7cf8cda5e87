#pragma once
// The account summary's three action buttons (sign out, refresh, delete).
// From 620 px the first two wrap side by side at the line's start and the
// last one stands alone at the line's end, 16 px clear of them; narrower,
// all three wrap together. Gaps are 10 px both ways. The row lays out its
// own children in the order they were declared; in a mirrored layout the
// line's start is the right edge.

#include <QtQml/qqmlregistration.h>
#include <QPointF>
#include <QQuickItem>
#include <QSizeF>

#include <vector>

namespace tavero {

inline constexpr double kAccountActionsWideFrom = 620.0;
inline constexpr double kAccountActionsGap = 10.0;
inline constexpr double kAccountActionsEndGap = 16.0;

struct AccountActionsPlacement {
  std::vector<QPointF> positions;  ///< one per size, top-left corners
  double height = 0.0;             ///< of the whole row
};

/// Where buttons of these sizes go in a row `width` wide. The last size is
/// the one that stands at the line's end when the row is wide. A button
/// wider than the room left on a line starts a new one; a line never starts
/// empty because of a wide button (it takes a line of its own).
[[nodiscard]] AccountActionsPlacement placeAccountActions(const std::vector<QSizeF>& sizes, double width,
                                                          bool mirrored);

class AccountActionsRow : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY mirroredChanged)

 public:
  explicit AccountActionsRow(QQuickItem* parent = nullptr);

  bool mirrored() const { return mirrored_; }
  void setMirrored(bool mirrored);

 Q_SIGNALS:
  void mirroredChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void updatePolish() override;

 private:
  bool mirrored_ = false;
};

}  // namespace tavero

#pragma once

// The product's logo: a rounded square in the brand's diagonal gradient
// (purple at the top left to pink at the bottom right) with a white "T"
// monogram and a small "TV" badge at the bottom right. It is drawn on a
// 64 x 64 grid scaled to the item's side, so it is sharp at any size and
// never needs repainting. QML uses it as TaveroMark (TaveroMark.qml), which
// adds the size and the accessible name.

#include <QtQml/qqmlregistration.h>
#include <QQuickPaintedItem>

class QPainter;

namespace tavero {

class TaveroMarkItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit TaveroMarkItem(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

  /// Draws the logo into the square of the given side at the painter's
  /// origin, antialiased.
  static void paintMark(QPainter& painter, qreal side);
};

}  // namespace tavero

#pragma once
// The gallery's small icons, drawn with QPainter so that they need no icon
// or emoji font and no script: chevronLeft, chevronRight, star, check, live,
// tv, film, history, search, guide, link, trash. An unknown name draws
// nothing. The drawing is laid out on a 24 × 24 grid and scaled to the
// item's shorter side, centred.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QString>

class QPainter;

namespace tavero {

class GalleryIcon : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

 public:
  explicit GalleryIcon(QQuickItem* parent = nullptr);

  QString name() const { return name_; }
  void setName(const QString& name);
  QColor color() const { return color_; }
  void setColor(const QColor& color);

  void paint(QPainter* painter) override;

  /// Draws the icon `name` in `color` into a box of `size` at the painter's
  /// origin; false (nothing drawn) for an unknown name.
  static bool draw(QPainter& painter, const QString& name, const QColor& color, QSizeF size);

 Q_SIGNALS:
  void nameChanged();
  void colorChanged();

 private:
  QString name_;
  QColor color_ = Qt::white;
};

}  // namespace tavero

/*
 * Paints one small icon chosen by name, as a Qt Quick item or on a painter passed to the static
 * draw. The setters store name and colour and ask for a repaint; paint then hands both, with the
 * item's size, to draw. There one pen is set up in grid units and the name picks the shapes. The
 * painter is saved first and restored last, so the caller's pen, brush and transform survive every
 * branch.
 */
#include "widgets/gallery_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace tavero {

namespace {

// An arc of a circle as a 2D canvas draws it: angles in radians, growing
// clockwise on the screen.
void strokeArc(QPainter& painter, QPointF centre, qreal radius, qreal from, qreal to) {
  // Qt measures arc angles in degrees, counterclockwise, hence the factor and the minus signs:
  // -0.8 to 0.8 starts at about 45.8° and sweeps about -91.7°.
  const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  constexpr qreal kDegrees = 180.0 / std::numbers::pi;
  QPainterPath path;
  // Starts the path on the arc itself; otherwise arcTo would first draw a line from the origin.
  path.arcMoveTo(box, -from * kDegrees);
  path.arcTo(box, -from * kDegrees, -(to - from) * kDegrees);
  painter.drawPath(path);
}

void polyline(QPainter& painter, std::initializer_list<qreal> xy) {
  QPolygonF points;
  for (auto it = xy.begin(); it != xy.end() && it + 1 != xy.end(); it += 2) points << QPointF(*it, *(it + 1));
  painter.drawPolyline(points);
}

}  // namespace

GalleryIcon::GalleryIcon(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setImplicitSize(24, 24);
  setAntialiasing(true);
}

void GalleryIcon::setName(const QString& name) {
  if (name == name_) return;
  name_ = name;
  update();
  Q_EMIT nameChanged();
}

void GalleryIcon::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
  Q_EMIT colorChanged();
}

void GalleryIcon::paint(QPainter* painter) { draw(*painter, name_, color_, size()); }

bool GalleryIcon::draw(QPainter& painter, const QString& name, const QColor& color, QSizeF size) {
  const qreal s = std::min(size.width(), size.height()) / 24.0;
  // An empty box returns false even for a known name, ahead of save(), so there is nothing to
  // restore.
  if (s <= 0) return false;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  // Centring comes before scaling because the shift is in box units: a 72 × 48 box gives s = 2 and
  // a shift of 12, which scale() would otherwise double.
  painter.translate((size.width() - 24 * s) / 2, (size.height() - 24 * s) / 2);
  painter.scale(s, s);
  QPen pen(color, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  bool drawn = true;
  if (name == QLatin1String("chevronLeft")) {
    polyline(painter, {15, 5, 8, 12, 15, 19});
  } else if (name == QLatin1String("chevronRight")) {
    polyline(painter, {9, 5, 16, 12, 9, 19});
  } else if (name == QLatin1String("check")) {
    polyline(painter, {5, 12.5, 10, 17.5, 19, 7});
  } else if (name == QLatin1String("star")) {
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
      // Ten points 36° apart alternate between the outer and inner radius, starting at the top: i
      // = 0 lands on (12, 2.5).
      const qreal r = i % 2 == 0 ? 10 : 4.2;
      const qreal a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
      star << QPointF(12 + r * std::cos(a), 12.5 + r * std::sin(a));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(star);
  } else if (name == QLatin1String("live")) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QPointF(12, 12), 2.6, 2.6);
    // The dot is filled without an outline; the arcs need the pen back and no brush, or they would
    // be filled too.
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    strokeArc(painter, {12, 12}, 6.5, -0.8, 0.8);
    strokeArc(painter, {12, 12}, 6.5, std::numbers::pi - 0.8, std::numbers::pi + 0.8);
  } else if (name == QLatin1String("tv")) {
    painter.drawRect(QRectF(3, 6, 18, 12));
    polyline(painter, {8, 21, 16, 21});
  } else if (name == QLatin1String("film")) {
    painter.drawRect(QRectF(4, 3, 16, 18));
    polyline(painter, {8, 3, 8, 21});
    polyline(painter, {16, 3, 16, 21});
  } else if (name == QLatin1String("history")) {
    painter.drawEllipse(QPointF(12, 12), 8.5, 8.5);
    polyline(painter, {12, 7, 12, 12, 15.5, 14});
  } else if (name == QLatin1String("search")) {
    painter.drawEllipse(QPointF(10.5, 10.5), 6, 6);
    polyline(painter, {15, 15, 20, 20});
  } else if (name == QLatin1String("guide")) {
    polyline(painter, {4, 7, 20, 7});
    polyline(painter, {4, 12, 14, 12});
    polyline(painter, {4, 17, 17, 17});
  } else if (name == QLatin1String("link")) {
    // Two chain links across the diagonal.
    painter.translate(12, 12);
    painter.rotate(-45);
    painter.drawRoundedRect(QRectF(-10, -4, 11, 8), 4, 4);
    painter.drawRoundedRect(QRectF(-1, -4, 11, 8), 4, 4);
  } else if (name == QLatin1String("trash")) {
    polyline(painter, {4, 7, 20, 7});
    polyline(painter, {9.5, 7, 9.5, 4.5, 14.5, 4.5, 14.5, 7});
    polyline(painter, {6.5, 7, 7.5, 20, 16.5, 20, 17.5, 7});
    polyline(painter, {10.5, 10.5, 10.5, 16.5});
    polyline(painter, {13.5, 10.5, 13.5, 16.5});
  } else {
    drawn = false;
  }
  painter.restore();
  return drawn;
}

}  // namespace tavero

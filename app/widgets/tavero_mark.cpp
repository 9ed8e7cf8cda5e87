#include "widgets/tavero_mark.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <algorithm>

namespace tavero {

namespace {
constexpr qreal kGrid = 64;
const QColor kPurple = QColor::fromRgba(0xFF7C6CFF);
const QColor kPink = QColor::fromRgba(0xFFFF5FC8);
const QColor kGround = QColor::fromRgba(0xFF0D0F2B);
}  // namespace

TaveroMarkItem::TaveroMarkItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  setOpaquePainting(false);
}

void TaveroMarkItem::paint(QPainter* painter) {
  const qreal side = std::min(width(), height());
  if (side <= 0) return;
  painter->save();
  painter->translate((width() - side) / 2, (height() - side) / 2);
  paintMark(*painter, side);
  painter->restore();
}

void TaveroMarkItem::paintMark(QPainter& painter, qreal side) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.scale(side / kGrid, side / kGrid);

  // The tile.
  QLinearGradient gradient(QPointF(0, 0), QPointF(kGrid, kGrid));
  gradient.setColorAt(0, kPurple);
  gradient.setColorAt(1, kPink);
  QPainterPath tile;
  tile.addRoundedRect(QRectF(0, 0, kGrid, kGrid), 17, 17);
  painter.fillPath(tile, gradient);

  // The monogram, the initial of "Tavero.TV": one closed polygon inside the
  // box (9, 9) to (42, 38), filled and outlined in white so that the round
  // joins soften its corners.
  const QPolygonF monogram{{QPointF(9, 9), QPointF(42, 9), QPointF(42, 16.5), QPointF(29.5, 16.5), QPointF(29.5, 38),
                            QPointF(21.5, 38), QPointF(21.5, 16.5), QPointF(9, 16.5)}};
  painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::white);
  painter.drawPolygon(monogram);

  // The TV badge: a dark rounded rectangle outlined in white with "TV" in
  // three strokes.
  painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(kGround);
  painter.drawRoundedRect(QRectF(QPointF(34, 42), QPointF(58, 58)), 4.5, 4.5);
  painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawLine(QPointF(38.5, 46.5), QPointF(45, 46.5));
  painter.drawLine(QPointF(41.75, 46.5), QPointF(41.75, 53.5));
  const QPointF v[] = {QPointF(47, 46.5), QPointF(50.25, 53.5), QPointF(53.5, 46.5)};
  painter.drawPolyline(v, 3);
  painter.restore();
}

}  // namespace tavero

#include "widgets/epg_block_item.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

#include <algorithm>

namespace tavero {
namespace {

constexpr qreal kInset = 8;
constexpr qreal kRadius = 8;
constexpr qreal kLineGap = 2;
const QColor kTile = QColor::fromRgba(0xFF161A42);
const QColor kTileBorder = QColor::fromRgba(0xFF2D3375);
const QColor kLiveTile = QColor::fromRgba(qRgba(0xFF, 0x5F, 0xC8, 41));
const QColor kLiveBorder = QColor::fromRgba(qRgba(0xFF, 0x5F, 0xC8, 179));
const QColor kSecondary = QColor::fromRgba(0xFF9EA2D0);

}  // namespace

EpgBlockItem::EpgBlockItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  setOpaquePainting(false);
}

void EpgBlockItem::setTitle(const QString& title) {
  if (title == title_) return;
  title_ = title;
  update();
  Q_EMIT titleChanged();
}

void EpgBlockItem::setTimeRange(const QString& timeRange) {
  if (timeRange == timeRange_) return;
  timeRange_ = timeRange;
  update();
  Q_EMIT timeRangeChanged();
}

void EpgBlockItem::setLive(bool live) {
  if (live == live_) return;
  live_ = live;
  update();
  Q_EMIT liveChanged();
}

void EpgBlockItem::setMirrored(bool mirrored) {
  if (mirrored == mirrored_) return;
  mirrored_ = mirrored;
  update();
  Q_EMIT mirroredChanged();
}

QColor EpgBlockItem::color() const { return live_ ? kLiveTile : kTile; }

void EpgBlockItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  // A move alone keeps the drawing; a new size draws it again.
  if (newGeometry.size() == oldGeometry.size()) return;
  update();
  const auto shown = [](qreal w) { return std::pair(w >= kTitleWidth, w >= kTimeWidth); };
  if (shown(newGeometry.width()) != shown(oldGeometry.width())) Q_EMIT shownChanged();
}

void EpgBlockItem::paint(QPainter* painter) {
  const qreal w = width();
  const qreal h = height();
  if (w <= 0 || h <= 0) return;
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setRenderHint(QPainter::TextAntialiasing, true);
  // The tile: a one-pixel border inside its edge, as a QML Rectangle draws it.
  const qreal radius = std::min({kRadius, w / 2, h / 2});
  painter->setPen(QPen(live_ ? kLiveBorder : kTileBorder, 1));
  painter->setBrush(color());
  painter->drawRoundedRect(QRectF(0.5, 0.5, std::max(0.0, w - 1), std::max(0.0, h - 1)), radius, radius);
  if (!titleShown()) return;

  if (mirrored_) {
    // The grid's mirroring is undone here so the texts read normally; the
    // text box is symmetric within the tile, so it stays where it was.
    painter->translate(w, 0);
    painter->scale(-1, 1);
  }
  const qreal textWidth = w - 2 * kInset;
  QFont titleFont = painter->font();
  titleFont.setPixelSize(12);
  titleFont.setBold(true);
  QFont timeFont = painter->font();
  timeFont.setPixelSize(10);
  const QFontMetricsF titleMetrics(titleFont);
  const QFontMetricsF timeMetrics(timeFont);
  const bool withTime = timeShown();
  const qreal total = titleMetrics.height() + (withTime ? kLineGap + timeMetrics.height() : 0);
  const qreal top = (h - total) / 2;
  painter->setClipRect(QRectF(kInset, 0, textWidth, h));

  // The title is a text from outside: its own script sets its direction
  // and its start edge.
  const bool rightToLeft = title_.isRightToLeft();
  QTextOption titleOption(Qt::AlignVCenter | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
  titleOption.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  titleOption.setWrapMode(QTextOption::NoWrap);
  painter->setFont(titleFont);
  painter->setPen(Qt::white);
  painter->drawText(QRectF(kInset, top, textWidth, titleMetrics.height()),
                    titleMetrics.elidedText(title_, Qt::ElideRight, textWidth), titleOption);
  if (withTime) {
    QTextOption timeOption(Qt::AlignVCenter | Qt::AlignLeft | Qt::AlignAbsolute);
    timeOption.setWrapMode(QTextOption::NoWrap);
    painter->setFont(timeFont);
    painter->setPen(kSecondary);
    painter->drawText(QRectF(kInset, top + titleMetrics.height() + kLineGap, textWidth, timeMetrics.height()),
                      timeRange_, timeOption);
  }
}

}  // namespace tavero

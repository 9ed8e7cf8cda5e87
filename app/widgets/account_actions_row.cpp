/*
 * Lays out a row of buttons, wrapping them onto further lines when the width runs out. Changes to
 * the children, the width or the mirroring only request a polish. The polish step then measures
 * the visible children, has the placement computed from plain sizes, and applies the positions and
 * the resulting height.
 */
#include "widgets/account_actions_row.h"

#include <algorithm>

namespace tavero {
namespace {

// Wraps sizes[first, last) into lines from x0 within a span of `room`;
// returns the height used and writes the positions (left-to-right).
double wrap(const std::vector<QSizeF>& sizes, std::size_t first, std::size_t last, double x0, double room,
            std::vector<QPointF>& positions) {
  double x = 0.0;
  double y = 0.0;
  double lineHeight = 0.0;
  for (std::size_t i = first; i < last; ++i) {
    const QSizeF& size = sizes[i];
    // x already includes the gap after the previous button. With room 210 and three buttons 100
    // wide, the second ends at 110 + 100 = 210 and fits, while the third starts a new line. The x
    // > 0 test keeps an overwide button from leaving an empty line before it.
    if (x > 0.0 && x + size.width() > room) {
      x = 0.0;
      y += lineHeight + kAccountActionsGap;
      lineHeight = 0.0;
    }
    positions[i] = QPointF(x0 + x, y);
    x += size.width() + kAccountActionsGap;
    lineHeight = std::max(lineHeight, size.height());
  }
  return first < last ? y + lineHeight : 0.0;
}

}  // namespace

AccountActionsPlacement placeAccountActions(const std::vector<QSizeF>& sizes, double width, bool mirrored) {
  AccountActionsPlacement placement;
  placement.positions.assign(sizes.size(), QPointF());
  if (sizes.empty()) return placement;
  const bool wide = width >= kAccountActionsWideFrom && sizes.size() > 1;
  if (wide) {
    const QSizeF& end = sizes.back();
    // At width 700 with a last button of 120, the others get 700 - 120 - 16 = 564. When nothing is
    // left, room is 0 and each of them takes its own line.
    const double room = std::max(0.0, width - end.width() - kAccountActionsEndGap);
    const double startHeight = wrap(sizes, 0, sizes.size() - 1, 0.0, room, placement.positions);
    placement.positions.back() = QPointF(width - end.width(), 0.0);
    placement.height = std::max(startHeight, end.height());
  } else {
    placement.height = wrap(sizes, 0, sizes.size(), 0.0, width, placement.positions);
  }
  if (mirrored) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      // Reflects the finished left-to-right layout: at width 300, a button 100 wide at x 0 moves
      // to 200.
      placement.positions[i].setX(width - placement.positions[i].x() - sizes[i].width());
    }
  }
  return placement;
}

AccountActionsRow::AccountActionsRow(QQuickItem* parent) : QQuickItem(parent) {}

void AccountActionsRow::setMirrored(bool mirrored) {
  if (mirrored_ == mirrored) return;
  mirrored_ = mirrored;
  Q_EMIT mirroredChanged();
  polish();
}

void AccountActionsRow::itemChange(ItemChange change, const ItemChangeData& data) {
  if (change == ItemChildAddedChange && data.item != nullptr) {
    QQuickItem* child = data.item;
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
    polish();
  } else if (change == ItemChildRemovedChange && data.item != nullptr) {
    // Drops all of the child's connections to this row, so a button moved elsewhere no longer
    // triggers its layout.
    disconnect(data.item, nullptr, this, nullptr);
    polish();
  }
  QQuickItem::itemChange(change, data);
}

void AccountActionsRow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  // Height is a result of the layout, so reacting to it would only request needless passes.
  if (newGeometry.width() != oldGeometry.width()) polish();
}

void AccountActionsRow::updatePolish() {
  std::vector<QQuickItem*> shown;
  std::vector<QSizeF> sizes;
  for (QQuickItem* child : childItems()) {
    // Hidden children take no space, and the last visible one gets the end position.
    if (!child->isVisible()) continue;
    shown.push_back(child);
    // Buttons keep their own (implicit) size.
    child->setSize(QSizeF(child->implicitWidth(), child->implicitHeight()));
    sizes.emplace_back(child->implicitWidth(), child->implicitHeight());
  }
  const AccountActionsPlacement placement = placeAccountActions(sizes, width(), mirrored_);
  // Positions are indexed by the visible children, not by childItems().
  for (std::size_t i = 0; i < shown.size(); ++i) shown[i]->setPosition(placement.positions[i]);
  setImplicitHeight(placement.height);
}

}  // namespace tavero

/*
 * Finds where the focus can go in a Qt Quick scene and moves it there. An arrow's search runs from
 * navigationArea, which picks the sub-tree, through focusCandidates, which walks it, to
 * spatialPick, which chooses among scene rectangles by index. Recovery works alike but prefers the
 * nearest focus scope and ends in recoveryPick. The caller hands the result to focusByNavigation,
 * which focuses it and scrolls it into view. No result is cached: each call reads the live item
 * tree.
 */
#include "tv/spatial_focus.h"

#include <QQuickItem>
#include <QQuickWindow>

#include "tv/tv_focus.h"

namespace tavero::tv {
namespace {

bool isPopupItem(const QQuickItem* item) { return item != nullptr && item->inherits("QQuickPopupItem"); }

// Appends in tree order, parent before children. Each early return drops the whole sub-tree, so a
// transparent or skipped container hides everything inside it.
void collect(QQuickItem* item, std::vector<QQuickItem*>& out) {
  if (!item->isVisible() || !item->isEnabled() || item->opacity() <= 0) return;
  if (const auto* marks = tvFocusMarks(item); marks != nullptr && marks->skip()) return;
  // An item that fails this test is only left out itself; its children are still visited, since a
  // scope or a container without a size can hold usable controls.
  if (item->activeFocusOnTab() && !isFocusScope(item) && item->width() > 0 && item->height() > 0) {
    out.push_back(item);
  }
  for (QQuickItem* child : item->childItems()) collect(child, out);
}

// Whether every ancestor up to the window is visible and not transparent
// (the walk from a sub-tree root checks only what lies below it).
bool shownInWindow(const QQuickItem* item) {
  for (; item != nullptr; item = item->parentItem()) {
    // Opacity is the item's own value and does not include its parents', so each ancestor has to
    // be asked.
    if (!item->isVisible() || item->opacity() <= 0) return false;
  }
  return true;
}

QRectF sceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// The open modal popup whose item is `item`, found through the popup
// objects: the popup item itself does not say whether it is modal.
bool isOpenModalPopupItem(QQuickWindow* window, QQuickItem* item) {
  // Tested first because the search below goes through the window's whole object tree.
  if (!isPopupItem(item) || !item->isVisible()) return false;
  // Popups declared on the window itself are its children, not the items'.
  const auto objects = window->findChildren<QObject*>();
  for (QObject* object : objects) {
    if (!object->inherits("QQuickPopup")) continue;
    if (!object->property("modal").toBool() || !object->property("visible").toBool()) continue;
    auto* content = object->property("contentItem").value<QQuickItem*>();
    // The content item lies somewhere inside the popup's item, so climbing from it tells which
    // popup object belongs to `item`.
    for (QQuickItem* up = content; up != nullptr; up = up->parentItem()) {
      if (up == item) return true;
    }
  }
  return false;
}

}  // namespace

bool isTextField(const QQuickItem* item) {
  // The nearest text item on the way up decides: a read-only one ends the search with false.
  for (; item != nullptr; item = item->parentItem()) {
    if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) {
      return !item->property("readOnly").toBool();
    }
  }
  return false;
}

bool isFocusScope(const QQuickItem* item) {
  return item != nullptr && (item->flags() & QQuickItem::ItemIsFocusScope) != 0;
}

std::vector<QQuickItem*> focusCandidates(QQuickItem* under) {
  std::vector<QQuickItem*> out;
  // The walk tests `under` itself too, so a hidden or disabled root gives an empty list, as null
  // does.
  if (under != nullptr) collect(under, out);
  return out;
}

QQuickItem* navigationArea(QQuickWindow* window) {
  if (window == nullptr) return nullptr;
  QQuickItem* content = window->contentItem();
  // Popups live in the overlay, the content item's child painted last.
  QQuickItem* topModal = nullptr;
  qreal topZ = 0;
  for (QQuickItem* child : content->childItems()) {
    if (!child->inherits("QQuickOverlay")) continue;
    for (QQuickItem* popup : child->childItems()) {
      if (!isOpenModalPopupItem(window, popup)) continue;
      // On equal z the later child wins, as Qt Quick paints later siblings on top. The null test
      // lets a first popup with a negative z in, since topZ starts at 0.
      if (topModal == nullptr || popup->z() >= topZ) {
        topModal = popup;
        topZ = popup->z();
      }
    }
  }
  if (topModal != nullptr) return topModal;
  // A page over the whole window (a full-screen route), the top-most one.
  const QList<QQuickItem*> layers = content->childItems();
  QQuickItem* topArea = nullptr;
  // Only direct children of the content item are considered, so a page has to sit there for its
  // area mark to count.
  for (QQuickItem* layer : layers) {
    const TvFocusAttached* marks = tvFocusMarks(layer);
    if (marks == nullptr || !marks->area() || !layer->isVisible()) continue;
    if (topArea == nullptr || layer->z() >= topArea->z()) topArea = layer;
  }
  return topArea != nullptr ? topArea : content;
}

bool liesUnderOpenDialog(QQuickWindow* window, const QQuickItem* item) {
  if (window == nullptr || item == nullptr) return false;
  const QQuickItem* area = navigationArea(window);
  // A full-screen page or the content item as the area means no modal popup is open.
  if (!isPopupItem(area)) return false;
  for (const QQuickItem* up = item; up != nullptr; up = up->parentItem()) {
    if (up == area || isPopupItem(up)) return false;
  }
  return true;
}

QQuickItem* spatialNext(QQuickWindow* window, QQuickItem* from, Direction direction, bool rightToLeft) {
  if (window == nullptr || from == nullptr) return nullptr;
  std::vector<QQuickItem*> items = focusCandidates(navigationArea(window));
  // Has to happen before the rectangles are built: the pick is an index used for both lists, so
  // they must match one to one.
  std::erase(items, from);
  std::vector<QRectF> rects;
  rects.reserve(items.size());
  for (QQuickItem* item : items) rects.push_back(sceneRect(item));
  const auto pick = spatialPick(sceneRect(from), direction, rects, rightToLeft);
  return pick ? items[*pick] : nullptr;
}

QQuickItem* recoveryTarget(QQuickWindow* window, QQuickItem* focused, bool rightToLeft) {
  if (window == nullptr) return nullptr;
  QQuickItem* scope = nullptr;
  if (focused != nullptr && isFocusScope(focused)) {
    scope = focused;
  } else if (focused != nullptr) {
    for (QQuickItem* up = focused->parentItem(); up != nullptr; up = up->parentItem()) {
      if (isFocusScope(up)) {
        scope = up;
        break;
      }
    }
  }
  // A scope outside the open modal dialog (or full-screen page) gives way
  // to it: the page below cannot take the focus.
  QQuickItem* area = navigationArea(window);
  // The content item is a focus scope itself, so the climb above ends there when no nearer scope
  // exists. It is replaced by the area, which may be narrower.
  if (scope == nullptr || scope == window->contentItem() || !shownInWindow(scope)) scope = area;
  bool inside = false;
  for (const QQuickItem* up = scope; up != nullptr; up = up->parentItem()) inside = inside || up == area;
  if (!inside) scope = area;
  std::vector<QQuickItem*> items = focusCandidates(scope);
  // A scope without controls of its own leaves the choice to the area.
  if (items.empty() && scope != area) items = focusCandidates(area);
  std::vector<RecoveryCandidate> candidates;
  candidates.reserve(items.size());
  // The initial mark is looked up through the ancestors, so one mark on a container prefers all
  // candidates inside it.
  for (QQuickItem* item : items) candidates.push_back({sceneRect(item), tvInitialFocusCovers(item)});
  const auto pick = recoveryPick(candidates, rightToLeft);
  return pick ? items[*pick] : nullptr;
}

void scrollIntoView(QQuickItem* item) {
  if (item == nullptr) return;
  for (QQuickItem* up = item->parentItem(); up != nullptr; up = up->parentItem()) {
    if (!up->inherits("QQuickFlickable")) continue;
    // Measured in the Flickable's own coordinates, where 0 to its height is the visible part. It
    // is computed anew for each Flickable, innermost first, because scrolling an inner one moves
    // the item within the outer ones.
    const QRectF r = item->mapRectToItem(up, QRectF(0, 0, item->width(), item->height()));
    const auto shift = [&](const char* position, const char* origin, const char* extent, qreal start, qreal end,
                           qreal viewport) {
      qreal delta = 0;
      // An item larger than the viewport is aligned by its start. With a viewport of 400, an item
      // at 380 to 460 gives 60, one at -30 to 50 gives -30, and one at 100 to 600 gives 100.
      if (end - start > viewport || start < 0) {
        delta = start;
      } else if (end > viewport) {
        delta = end - viewport;
      }
      if (delta == 0) return;
      const qreal lowest = up->property(origin).toReal();
      // With origin 0, extent 1000 and viewport 400 the position stays within 0 to 600. Content
      // shorter than the viewport makes both limits equal, which keeps the clamp's bounds in
      // order.
      const qreal highest = lowest + std::max<qreal>(0, up->property(extent).toReal() - viewport);
      up->setProperty(position, std::clamp(up->property(position).toReal() + delta, lowest, highest));
    };
    shift("contentY", "originY", "contentHeight", r.top(), r.bottom(), up->height());
    shift("contentX", "originX", "contentWidth", r.left(), r.right(), up->width());
  }
}

void focusByNavigation(QQuickItem* item) {
  if (item == nullptr) return;
  // With the Tab reason Qt Quick Controls treat this as keyboard focus and set visualFocus.
  item->forceActiveFocus(Qt::TabFocusReason);
  scrollIntoView(item);
}

}  // namespace tavero::tv

/*
 * Places the focus inside a dialog that has just appeared. Becoming visible or entering a window
 * schedules one attempt after the next frame, and the attempt picks a target among the focusable
 * items of the parent. An attempt leaves a focus that is already inside alone, so repeating it is
 * harmless.
 */
#include "tv/tv_window_focus.h"

#include <QQuickWindow>

#include "app/app_mode.h"
#include "tv/spatial_focus.h"
#include "tv/tv_focus.h"

namespace tavero::tv {
namespace {

// Checks the item and its ancestors below top, so a button inside a highlighted row counts too. An
// item without these properties yields an invalid value, which reads as false.
bool inSelectedRow(const QQuickItem* item, const QQuickItem* top) {
  for (; item != nullptr && item != top; item = item->parentItem()) {
    if (item->property("checked").toBool() || item->property("highlighted").toBool()) return true;
  }
  return false;
}

}  // namespace

TvWindowFocus::TvWindowFocus(QQuickItem* parent) : QQuickItem(parent), active_(AppMode::isTelevision()) {
  setActiveFocusOnTab(false);
}

void TvWindowFocus::setActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  Q_EMIT activeChanged();
}

void TvWindowFocus::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemVisibleHasChanged && value.boolValue) attemptAfterFrame();
  if (change == ItemSceneChange && value.window != nullptr && isVisible()) attemptAfterFrame();
}

void TvWindowFocus::attemptAfterFrame() {
  if (!active_ || waiting_ || window() == nullptr) return;
  // Visibility and scene changes can arrive together; the flag merges them into one attempt.
  waiting_ = true;
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = connect(window(), &QQuickWindow::frameSwapped, this, [this, connection] {
    QObject::disconnect(*connection);
    waiting_ = false;
    attempt();
  });
  // An idle window may draw nothing, and frameSwapped would then not arrive.
  window()->update();
}

bool TvWindowFocus::attempt() {
  if (!active_ || window() == nullptr || parentItem() == nullptr || !isVisible()) return false;
  QQuickItem* area = parentItem();
  QQuickItem* focused = window()->activeFocusItem();
  for (QQuickItem* up = focused; up != nullptr; up = up->parentItem()) {
    // Focus on the area itself does not count as inside.
    if (up == area && focused != area) return false;
  }
  std::vector<QQuickItem*> candidates = focusCandidates(area);
  if (candidates.empty()) return false;
  // Narrows the list only when some candidate is covered, so it never becomes empty.
  if (std::any_of(candidates.begin(), candidates.end(), [](QQuickItem* c) { return tvInitialFocusCovers(c); })) {
    std::erase_if(candidates, [](QQuickItem* c) { return !tvInitialFocusCovers(c); });
  }
  QQuickItem* target = candidates.front();
  for (QQuickItem* candidate : candidates) {
    if (inSelectedRow(candidate, area)) {
      target = candidate;
      break;
    }
  }
  focusByNavigation(target);
  return true;
}

}  // namespace tavero::tv

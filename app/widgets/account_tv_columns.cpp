#include "widgets/account_tv_columns.h"

#include <QKeyEvent>
#include <QQuickWindow>

#include <algorithm>
#include <vector>

#include "tv/spatial_focus.h"

namespace tavero {

AccountColumnStep accountColumnStep(bool down, int index, int count, bool lastColumn) noexcept {
  using Kind = AccountColumnStep::Kind;
  if (index < 0 || index >= count) return {};
  if (!down) return index > 0 ? AccountColumnStep{Kind::move, index - 1} : AccountColumnStep{};
  if (index + 1 < count) return {Kind::move, index + 1};
  return lastColumn ? AccountColumnStep{Kind::stay, -1} : AccountColumnStep{};
}

bool accountEntryMovesToSummary(bool landedInDevices, bool returningFromDialog, bool summaryHasMembers) noexcept {
  return landedInDevices && !returningFromDialog && summaryHasMembers;
}

namespace {

// The focusable controls of a column, in the order they are laid out.
std::vector<QQuickItem*> membersOf(QQuickItem* column) {
  if (column == nullptr || !column->isVisible()) return {};
  return tv::focusCandidates(column);
}

// The index of the member that holds (or contains) the focused item; -1.
int memberIndex(const std::vector<QQuickItem*>& members, const QQuickItem* focused) {
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i] == focused || members[i]->isAncestorOf(focused)) return static_cast<int>(i);
  }
  return -1;
}

QQuickItem* enclosingPopupItem(QQuickItem* item) {
  for (; item != nullptr; item = item->parentItem()) {
    if (item->inherits("QQuickPopupItem")) return item;
  }
  return nullptr;
}

}  // namespace

AccountTvColumns::AccountTvColumns(QQuickItem* parent) : QQuickItem(parent) { setActiveFocusOnTab(false); }

void AccountTvColumns::setSummary(QQuickItem* item) {
  if (summary_ == item) return;
  summary_ = item;
  Q_EMIT columnsChanged();
}

void AccountTvColumns::setDevices(QQuickItem* item) {
  if (devices_ == item) return;
  devices_ = item;
  Q_EMIT columnsChanged();
}

void AccountTvColumns::setActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  watch(active_ ? window() : nullptr);
  Q_EMIT activeChanged();
}

void AccountTvColumns::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemSceneChange) watch(active_ ? value.window : nullptr);
}

void AccountTvColumns::watch(QQuickWindow* window) {
  QObject::disconnect(focusConnection_);
  focusInside_ = false;
  leftForDialog_ = false;
  if (window == nullptr) return;
  focusInside_ = isAncestorOf(window->activeFocusItem());
  focusConnection_ = connect(window, &QQuickWindow::activeFocusItemChanged, this, &AccountTvColumns::onFocusChanged);
}

void AccountTvColumns::keyPressEvent(QKeyEvent* event) {
  event->ignore();
  if (!active_ || window() == nullptr) return;
  const bool down = event->key() == Qt::Key_Down;
  if (!down && event->key() != Qt::Key_Up) return;
  QQuickItem* focused = window()->activeFocusItem();
  if (focused == nullptr) return;
  QQuickItem* const columns[] = {summary_.data(), devices_.data()};
  for (int column = 0; column < 2; ++column) {
    const std::vector<QQuickItem*> members = membersOf(columns[column]);
    const int index = memberIndex(members, focused);
    if (index < 0) continue;
    const AccountColumnStep step = accountColumnStep(down, index, static_cast<int>(members.size()), column == 1);
    if (step.kind == AccountColumnStep::Kind::move) {
      tv::focusByNavigation(members[static_cast<std::size_t>(step.index)]);
    }
    if (step.kind != AccountColumnStep::Kind::passOn) event->accept();
    return;
  }
}

void AccountTvColumns::onFocusChanged() {
  QQuickWindow* win = window();
  if (win == nullptr) return;
  QQuickItem* now = win->activeFocusItem();
  const bool inside = now != nullptr && isAncestorOf(now);
  if (inside) {
    const bool entering = !focusInside_;
    focusInside_ = true;
    lastFocus_ = now;
    if (!entering) return;
    const bool returning = leftForDialog_;
    leftForDialog_ = false;
    const std::vector<QQuickItem*> summary = membersOf(summary_);
    const bool inDevices = memberIndex(membersOf(devices_), now) >= 0;
    if (accountEntryMovesToSummary(inDevices, returning, !summary.empty())) focusLater(summary.front());
    return;
  }
  QQuickItem* popup = enclosingPopupItem(this);
  if (focusInside_) {
    focusInside_ = false;
    // Left for a dialog of its own (another popup than the section's).
    leftForDialog_ = now != nullptr && now->isVisible() && enclosingPopupItem(now) != popup;
    return;
  }
  // The dialog closed and left the focus on no control (Qt gives it to the
  // window, or to the section's popup as a whole): back to the control it
  // was opened from, while the section is still shown.
  QQuickItem* nowPopup = enclosingPopupItem(now);
  const bool noControl = now == nullptr || now == nowPopup || now == win->contentItem() || tv::isFocusScope(now);
  const bool back = leftForDialog_ && noControl && (nowPopup == nullptr || nowPopup == popup) && isVisible();
  if (back && lastFocus_ && lastFocus_->isVisible() && lastFocus_->isEnabled()) focusLater(lastFocus_);
}

// Focus moves made from a focus change itself are posted: Qt finishes the
// change that is under way first, which would undo a move made inside it.
void AccountTvColumns::focusLater(QQuickItem* item) {
  QPointer<QQuickItem> target = item;
  QMetaObject::invokeMethod(
      this,
      [target] {
        if (target && target->isVisible() && target->isEnabled()) tv::focusByNavigation(target);
      },
      Qt::QueuedConnection);
}

}  // namespace tavero

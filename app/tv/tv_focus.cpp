/*
 * Backs the marks that QML attaches to items, and the lookups that read them. The TvFocus setters
 * only store a flag and signal a real change; some lookups climb the parents, so a mark on a
 * container covers what is inside. The hold mark acts by itself: while enabled it filters its
 * item's key events and passes select keys to hold_, whose outcome decides whether held() is
 * emitted and whether the event stops here.
 */
#include "tv/tv_focus.h"

#include <QtQml/qqml.h>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QQuickItem>

namespace tavero::tv {

void TvFocusAttached::setInitial(bool initial) {
  if (initial_ == initial) return;
  initial_ = initial;
  Q_EMIT initialChanged();
}

void TvFocusAttached::setSkip(bool skip) {
  if (skip_ == skip) return;
  skip_ = skip;
  Q_EMIT skipChanged();
}

void TvFocusAttached::setArea(bool area) {
  if (area_ == area) return;
  area_ = area;
  Q_EMIT areaChanged();
}

bool TvFocusAttached::hasActivation() const {
  return isSignalConnected(QMetaMethod::fromSignal(&TvFocusAttached::activated));
}

TvFocusAttached* tvFocusMarks(const QQuickItem* item) {
  if (item == nullptr) return nullptr;
  // The false argument keeps Qt from creating the attached object, so asking about an unmarked
  // item gives null and leaves it unmarked.
  return qobject_cast<TvFocusAttached*>(qmlAttachedPropertiesObject<TvFocus>(item, false));
}

bool tvInitialFocusCovers(const QQuickItem* item) {
  for (; item != nullptr; item = item->parentItem()) {
    if (const auto* marks = tvFocusMarks(item); marks != nullptr && marks->initial()) return true;
  }
  return false;
}

bool tvSkipFocusCovers(const QQuickItem* item) {
  for (; item != nullptr; item = item->parentItem()) {
    if (const auto* marks = tvFocusMarks(item); marks != nullptr && marks->skip()) return true;
  }
  return false;
}

TvHoldToFavoriteAttached::TvHoldToFavoriteAttached(QObject* parent) : QObject(parent) {}

void TvHoldToFavoriteAttached::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Key events of the item's subtree pass the item on their way up when the
  // focused control leaves them; a filter on the item sees them even when
  // the item itself holds the focus.
  if (enabled_) {
    parent()->installEventFilter(this);
  } else {
    parent()->removeEventFilter(this);
  }
  Q_EMIT enabledChanged();
}

bool TvHoldToFavoriteAttached::eventFilter(QObject* watched, QEvent* event) {
  if (watched != parent() || !enabled_) return false;
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (!isSelectKey(key->key())) return false;
  // A held key repeats as release and press pairs. The repeat's release is not the end of the
  // hold, so hold_ must not see it.
  if (key->type() == QEvent::KeyRelease && key->isAutoRepeat()) return false;
  const KeyPhase phase = key->type() == QEvent::KeyRelease ? KeyPhase::release
                         : key->isAutoRepeat()             ? KeyPhase::repeat
                                                           : KeyPhase::press;
  const HoldToFavorite::Outcome outcome = hold_.onSelectKey(phase);
  // Firing and handling are separate answers: only `handled` keeps the event from going on to the
  // item.
  if (outcome.fire) Q_EMIT held();
  if (outcome.handled) key->accept();
  return outcome.handled;
}

TvHoldToFavoriteAttached* tvHoldToFavoriteFor(const QQuickItem* item) {
  for (; item != nullptr; item = item->parentItem()) {
    auto* hold = qobject_cast<TvHoldToFavoriteAttached*>(qmlAttachedPropertiesObject<TvHoldToFavorite>(item, false));
    // A disabled mark is passed over, so an enabled one further up still applies.
    if (hold != nullptr && hold->enabled()) return hold;
  }
  return nullptr;
}

bool isSelectKey(int key) { return key == Qt::Key_Select || key == Qt::Key_Enter || key == Qt::Key_Return; }

}  // namespace tavero::tv

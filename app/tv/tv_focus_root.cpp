#include "tv/tv_focus_root.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QTimer>

#include "tv/spatial_focus.h"
#include "tv/tv_focus.h"
#include "tv/tv_focus_rules.h"
#include "tv/tv_keyboard_qt.h"
#include "util/log.h"

namespace tavero::tv {
namespace {

std::optional<Direction> arrowOf(int key) {
  switch (key) {
    case Qt::Key_Left:
      return Direction::left;
    case Qt::Key_Right:
      return Direction::right;
    case Qt::Key_Up:
      return Direction::up;
    case Qt::Key_Down:
      return Direction::down;
    default:
      return std::nullopt;
  }
}

// About two frames at 60 Hz.
constexpr int kFrameFallbackMs = 32;
// How long a select key's release waits for the press that would make it
// half of a repeat. The two leave the X server together; only their reading
// can come apart.
constexpr int kSplitRepeatMs = 40;

QQuickItem* enclosingPopupItem(QQuickItem* item) {
  for (; item != nullptr; item = item->parentItem()) {
    if (item->inherits("QQuickPopupItem")) return item;
  }
  return nullptr;
}

// The focus as the log shows it: the item's objectName, or its nearest
// named ancestor's (a text field's focus lies on its inner input).
void logFocus(const QQuickItem* item) {
  while (item != nullptr && item->objectName().isEmpty()) item = item->parentItem();
  debugLog("tv: focus " + (item != nullptr ? item->objectName().toStdString() : std::string("(none)")));
}

bool isButton(const QQuickItem* item) { return item != nullptr && item->inherits("QQuickAbstractButton"); }

}  // namespace

TvFocusRoot::TvFocusRoot(QQuickItem* parent) : QQuickItem(parent) {
  heldReleaseTimer_ = new QTimer(this);
  heldReleaseTimer_->setSingleShot(true);
  heldReleaseTimer_->setInterval(kSplitRepeatMs);
  connect(heldReleaseTimer_, &QTimer::timeout, this, &TvFocusRoot::releaseHeldBack);
  // The root's own node: it holds the focus at start, so the first arrow or
  // select runs the focus recovery; Tab and the arrows never land on it.
  setFlag(ItemIsFocusScope, false);
  setActiveFocusOnTab(false);
  setFocus(true);
}

TvFocusRoot::~TvFocusRoot() { detach(); }

bool TvFocusRoot::keyboardActive() const { return keyboard_ && keyboard_->keyboard().active(); }

void TvFocusRoot::itemChange(ItemChange change, const ItemChangeData& value) {
  if (change == ItemSceneChange) {
    detach();
    if (value.window != nullptr) attach(value.window);
  }
  QQuickItem::itemChange(change, value);
}

void TvFocusRoot::attach(QQuickWindow* window) {
  window_ = window;
  contentItem_ = window->contentItem();
  window->installEventFilter(this);
  contentItem_->installEventFilter(this);
  keyboard_ = std::make_unique<TvKeyboardQt>(window, this);
  keyboard_->keyboard().install();
  connections_ << connect(window, &QQuickWindow::activeFocusItemChanged, this, [this] {
    if (keyboard_ && window_) keyboard_->keyboard().focusChanged(window_->activeFocusItem());
    logFocus(window_ ? window_->activeFocusItem() : nullptr);
    keepFocusOnTop();
    Q_EMIT keyboardChanged();
    scheduleRing();
    scheduleLift();
  });
  connections_ << connect(keyboard_.get(), &TvKeyboardQt::floatingChanged, this, [this](bool floating) {
    debugLog(floating ? "tv: keyboard floats" : "tv: keyboard does not float");
    Q_EMIT keyboardChanged();
    scheduleLift();
  });
  // A keyboard's rectangle can come after the keyboard itself (and change
  // with its layout): the lift follows it.
  connections_ << connect(QGuiApplication::inputMethod(), &QInputMethod::keyboardRectangleChanged, this, [this] {
    if (!keyboard_ || !keyboard_->keyboard().active()) return;
    const QRect area = QGuiApplication::inputMethod()->keyboardRectangle().toAlignedRect();
    debugLog("tv: keyboard at " + std::to_string(area.x()) + " " + std::to_string(area.y()) + " " +
             std::to_string(area.width()) + " " + std::to_string(area.height()));
    scheduleLift();
  });
  // After every frame the ring follows its control through animations and
  // layout changes. Nothing here asks for a frame unless something moved.
  connections_ << connect(window, &QQuickWindow::frameSwapped, this, &TvFocusRoot::afterFrame);
  forceActiveFocus(Qt::OtherFocusReason);
}

void TvFocusRoot::detach() {
  heldRelease_.reset();
  if (heldReleaseTimer_ != nullptr) heldReleaseTimer_->stop();
  for (const auto& connection : connections_) disconnect(connection);
  connections_.clear();
  if (window_) window_->removeEventFilter(this);
  if (contentItem_) {
    contentItem_->removeEventFilter(this);
    contentItem_->setY(0);
  }
  lift_ = 0;
  keyboard_.reset();
  window_ = nullptr;
  contentItem_ = nullptr;
}

bool TvFocusRoot::rightToLeft() const { return QGuiApplication::layoutDirection() == Qt::RightToLeft; }

void TvFocusRoot::scheduleRing() {
  if (ringScheduled_ || !window_) return;
  ringScheduled_ = true;
  requestFrame();
}

void TvFocusRoot::scheduleLift() {
  if (liftScheduled_ || !window_) return;
  liftScheduled_ = true;
  requestFrame();
}

void TvFocusRoot::requestFrame() {
  window_->update();
  // A render loop with nothing to redraw may swap no frame at all; the
  // scheduled update then runs on the next turn of the event loop instead.
  QTimer::singleShot(kFrameFallbackMs, this, [this] {
    if (ringScheduled_ || liftScheduled_) afterFrame();
  });
}

void TvFocusRoot::afterFrame() {
  ringScheduled_ = false;
  updateRing();
  if (liftScheduled_) {
    liftScheduled_ = false;
    updateLift();
  }
}

void TvFocusRoot::updateRing() {
  QQuickItem* focused = window_ ? window_->activeFocusItem() : nullptr;
  FocusedKind kind = FocusedKind::control;
  if (focused == nullptr) {
    kind = FocusedKind::nothing;
  } else if (focused == this) {
    kind = FocusedKind::root;
  } else if (tv::isFocusScope(focused)) {
    kind = FocusedKind::scope;
  } else if (tv::isTextField(focused)) {
    kind = FocusedKind::textField;
  } else if (!focused->isVisible() || focused->width() <= 0 || focused->height() <= 0 || width() <= 0 ||
             height() <= 0) {
    // A control hidden while focused keeps Qt's focus until the next arrow
    // recovers it; it gets no ring where it used to be.
    kind = FocusedKind::notLaidOut;
  }
  QRectF bounds;
  if (kind == FocusedKind::control) {
    bounds = focused->mapRectToItem(this, QRectF(0, 0, focused->width(), focused->height()));
  }
  const auto ring = ringRectFor(kind, bounds, size());
  const bool visible = ring.has_value();
  const QRectF rect = ring.value_or(QRectF());
  if (visible == ringVisible_ && rect == ring_) return;
  ringVisible_ = visible;
  ring_ = rect;
  Q_EMIT ringChanged();
}

void TvFocusRoot::updateLift() {
  QQuickItem* focused = window_ ? window_->activeFocusItem() : nullptr;
  const bool inField = focused != nullptr && tv::isTextField(focused);
  const bool floats = keyboard_ && keyboard_->keyboard().floating();
  const bool laidOut = inField && height() > 0 && focused->height() > 0;
  // The whole window content moves with the lift (the page and the dialogs
  // over it alike), so the field is measured on the window, where the
  // keyboard's rectangle is given too; neither the window nor the keyboard
  // moves.
  qreal bottom = 0;
  if (laidOut) bottom = focused->mapToScene(QPointF(0, focused->height())).y();
  std::optional<qreal> keyboardTop;
  const QRectF keyboard = QGuiApplication::inputMethod()->keyboardRectangle();
  if (floats && !keyboard.isEmpty()) keyboardTop = keyboard.top();
  const qreal next = liftFor(floats, inField, laidOut, bottom, lift_, window_->height(), keyboardTop);
  if (!liftChanges(lift_, next)) return;
  lift_ = next;
  debugLog("tv: lift " + std::to_string(qRound(lift_)));
  if (contentItem_) contentItem_->setY(-lift_);
  Q_EMIT liftChanged();
  scheduleRing();
}

bool TvFocusRoot::recover() {
  // The root's own node counts as nothing focused: its enclosing scope (the
  // loader that made it) holds no controls.
  QQuickItem* focused = window_ ? window_->activeFocusItem() : nullptr;
  if (focused == this) focused = nullptr;
  QQuickItem* target = recoveryTarget(window_, focused, rightToLeft());
  if (target == nullptr) return false;
  focusByNavigation(target);
  return true;
}

void TvFocusRoot::keepFocusOnTop() {
  QQuickItem* focused = window_ ? window_->activeFocusItem() : nullptr;
  if (focused == nullptr || focused == this) return;
  if (!liesUnderOpenDialog(window_, focused)) {
    if (!tv::isFocusScope(focused)) lastOnTop_ = focused;
    return;
  }
  // Something took the focus to the page under an open dialog (a card of a
  // home built behind it, say): the remote's keys would act there, unseen.
  // It goes back on top once the change that moved it has settled (a dialog
  // that is opening takes it itself).
  if (keepScheduled_) return;
  keepScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    keepScheduled_ = false;
    QQuickItem* now = window_ ? window_->activeFocusItem() : nullptr;
    if (!liesUnderOpenDialog(window_, now)) return;
    debugLog("tv: focus taken under a dialog goes back");
    QQuickItem* back = lastOnTop_.data();
    if (back != nullptr && !liesUnderOpenDialog(window_, back) && back->isVisible() && back->isEnabled() &&
        back->window() == window_) {
      focusByNavigation(back);
      return;
    }
    if (QQuickItem* target = recoveryTarget(window_, nullptr, rightToLeft())) focusByNavigation(target);
  });
}

bool TvFocusRoot::activate(QQuickItem* item) {
  if (isButton(item)) {
    // Qt's buttons click on Space alone; the remote's OK key clicks them the
    // same way, press then release.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(item, &press);
    QCoreApplication::sendEvent(item, &release);
    return true;
  }
  if (auto* marks = tvFocusMarks(item); marks != nullptr && marks->hasActivation()) {
    marks->activate();
    return true;
  }
  return false;
}

bool TvFocusRoot::handleKeyBeforeDelivery(QKeyEvent* event) {
  if (!window_) return false;
  QQuickItem* focused = window_->activeFocusItem();
  const int key = event->key();
  const bool select = isSelectKey(key);
  const auto arrow = arrowOf(key);
  if (!select && !arrow) return false;
  if (event->type() == QEvent::KeyRelease) {
    if (!select) return false;
    // The platform repeats a held key as a release and a press, both
    // flagged as repeats. The key is still down: no control may take such a
    // release for the end of a press (Qt's buttons click on the release of
    // Select), so a hold acts once, at its real release.
    if (event->isAutoRepeat()) return true;
    QPointer<QQuickItem> armed = armed_;
    armed_ = nullptr;
    if (armed.isNull() || armed != focused) return false;
    // A hold that fired its favourite action is not also a press.
    const TvHoldToFavoriteAttached* hold = tvHoldToFavoriteFor(focused);
    if (hold != nullptr && hold->fired()) return false;
    return activate(focused);
  }
  if (event->type() != QEvent::KeyPress) return false;
  // A control that was hidden or disabled while focused keeps Qt's focus
  // but can do nothing with it: the keys recover as if nothing had it.
  // So does one under an open dialog: keys never act on the page below it.
  const bool nothingUseful = focused == nullptr || focused == this || tv::isFocusScope(focused) ||
                             !focused->isVisible() || !focused->isEnabled() || liesUnderOpenDialog(window_, focused);
  if (nothingUseful) {
    if (event->isAutoRepeat() && select) return true;
    return recover();
  }
  if (tv::isTextField(focused)) {
    TvKeyboard& keyboard = keyboard_->keyboard();
    if (select) {
      if (event->isAutoRepeat()) return true;
      if (!keyboard.active() || keyboard.lastReport() == std::optional<bool>(false)) {
        keyboard.open(focused);
        Q_EMIT keyboardChanged();
        return true;
      }
      return false;
    }
    if (keyboard.active() && keyboard.lastReport() == std::optional<bool>(true)) return true;
    if (keyboard_->keyboardVisible()) return false;
    if (QQuickItem* next = spatialNext(window_, focused, *arrow, rightToLeft())) focusByNavigation(next);
    return true;
  }
  if (select && !event->isAutoRepeat()) armed_ = nullptr;
  // A popup takes every key that reaches it, so what its controls leave
  // never comes back up to the window. Inside one, the keys go up to the
  // popup from here, and what is left is navigation's.
  if (QQuickItem* popup = enclosingPopupItem(focused)) {
    for (QQuickItem* item = focused; item != nullptr && item != popup; item = item->parentItem()) {
      event->accept();
      QCoreApplication::sendEvent(item, event);
      if (event->isAccepted()) return true;
    }
    return handleKeyAfterDelivery(event);
  }
  return false;
}

bool TvFocusRoot::handleKeyAfterDelivery(QKeyEvent* event) {
  if (!window_ || event->type() != QEvent::KeyPress) return false;
  QQuickItem* focused = window_->activeFocusItem();
  if (isSelectKey(event->key())) {
    // No control took the press: a Qt button or an item with an activation
    // is activated when the key comes up (not after a hold).
    if (event->isAutoRepeat()) return false;
    const TvFocusAttached* marks = tvFocusMarks(focused);
    if (!isButton(focused) && (marks == nullptr || !marks->hasActivation())) return false;
    armed_ = focused;
    return true;
  }
  const auto arrow = arrowOf(event->key());
  if (!arrow) return false;
  if (focused == nullptr || focused == this || tv::isFocusScope(focused)) return recover();
  QQuickItem* next = spatialNext(window_, focused, *arrow, rightToLeft());
  if (next == nullptr) return false;
  focusByNavigation(next);
  return true;
}

// The X server repeats a held key as a release and a press with the same
// server time; Qt flags the two as a repeat only when the press is already
// read when it handles the release. Under load the two are read apart and
// arrive as a real release and a real press: a held select would then
// activate its control, re-arm its favourite hold and fire again in the
// middle of one hold. So a select key's release with a server time is held
// back briefly: a press of the same key at the same time makes the pair the
// repeat it is; anything else lets the release go first. Events without a
// server time (made by the program) cannot be such a pair and pass at once.
bool TvFocusRoot::filterSplitRepeat(QKeyEvent* event) {
  const bool select = isSelectKey(event->key());
  if (heldRelease_) {
    const bool pairsWithHeld = select && event->type() == QEvent::KeyPress && event->key() == heldRelease_->key &&
                               event->timestamp() == heldRelease_->timestamp;
    if (pairsWithHeld) {
      heldRelease_.reset();
      heldReleaseTimer_->stop();
      replay(QEvent::KeyPress, event->key(), event->modifiers(), true, event->timestamp());
      return true;
    }
    releaseHeldBack();
  }
  if (select && event->type() == QEvent::KeyRelease && !event->isAutoRepeat() && event->timestamp() != 0) {
    heldRelease_ = HeldRelease{event->key(), event->modifiers(), event->timestamp()};
    heldReleaseTimer_->start();
    return true;
  }
  return false;
}

void TvFocusRoot::releaseHeldBack() {
  if (!heldRelease_) return;
  const HeldRelease held = *heldRelease_;
  heldRelease_.reset();
  heldReleaseTimer_->stop();
  replay(QEvent::KeyRelease, held.key, held.modifiers, false, held.timestamp);
}

void TvFocusRoot::replay(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat,
                         quint64 timestamp) {
  if (!window_) return;
  QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
  event.setTimestamp(timestamp);
  const bool wasReplaying = replaying_;
  replaying_ = true;
  QCoreApplication::sendEvent(window_, &event);
  replaying_ = wasReplaying;
}

bool TvFocusRoot::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (watched == window_ && !replaying_ && filterSplitRepeat(key)) {
    key->accept();
    return true;
  }
  bool consumed = false;
  if (watched == window_) {
    consumed = handleKeyBeforeDelivery(key);
  } else if (watched == contentItem_) {
    // Only keys that every item on the way up left unhandled get here.
    consumed = handleKeyAfterDelivery(key);
  }
  if (consumed) key->accept();
  return consumed;
}

}  // namespace tavero::tv

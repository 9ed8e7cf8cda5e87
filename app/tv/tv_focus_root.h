#pragma once

// The remote-control navigation of a TV window. Placed once in the root view
// in TV mode only, it watches the window's keys (dialogs in the overlay
// included):
//   - an arrow that the focused control leaves unhandled moves the focus to
//     the nearest item in that direction (spatial_focus.h);
//   - with nothing, the root or a scope focused, arrows and select run the
//     focus recovery;
//   - on a text field, select opens the on-screen keyboard, and arrows leave
//     the field unless the keyboard is up;
//   - Select, Enter and Return activate a focused Qt button (which itself
//     knows only Space) or an item with TvFocus.onActivated, on release, and
//     not after a hold fired its favourite action.
// It publishes the focus ring's rectangle (ringRect, ringVisible) for the
// view to draw, and lifts the window's content (moved up by `lift`, page and
// dialogs alike) above a floating keyboard; both are recomputed after frames
// only, so an idle window draws nothing.

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>

#include <memory>
#include <optional>

namespace tavero::tv {

class TvKeyboardQt;

class TvFocusRoot : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QRectF ringRect READ ringRect NOTIFY ringChanged)
  Q_PROPERTY(bool ringVisible READ ringVisible NOTIFY ringChanged)
  Q_PROPERTY(qreal lift READ lift NOTIFY liftChanged)
  Q_PROPERTY(bool keyboardActive READ keyboardActive NOTIFY keyboardChanged)

 public:
  explicit TvFocusRoot(QQuickItem* parent = nullptr);
  ~TvFocusRoot() override;

  QRectF ringRect() const { return ring_; }
  bool ringVisible() const { return ringVisible_; }
  qreal lift() const { return lift_; }
  bool keyboardActive() const;

  /// Handles one key event as the window-level filter does; true when it
  /// was consumed. Public for tests that drive it without a real keyboard.
  bool handleKeyBeforeDelivery(QKeyEvent* event);
  bool handleKeyAfterDelivery(QKeyEvent* event);

 Q_SIGNALS:
  void ringChanged();
  void liftChanged();
  void keyboardChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void attach(QQuickWindow* window);
  void detach();
  void afterFrame();
  void scheduleRing();
  void scheduleLift();
  void requestFrame();
  void updateRing();
  void updateLift();
  bool recover();
  void keepFocusOnTop();
  bool activate(QQuickItem* item);
  bool rightToLeft() const;
  bool filterSplitRepeat(QKeyEvent* event);
  void releaseHeldBack();
  void replay(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat, quint64 timestamp);

  QPointer<QQuickWindow> window_;
  QPointer<QQuickItem> contentItem_;
  QRectF ring_;
  bool ringVisible_ = false;
  bool ringScheduled_ = false;
  bool liftScheduled_ = false;
  qreal lift_ = 0;
  // The item a select press was seen on; its release activates it.
  QPointer<QQuickItem> armed_;
  // The last control focused that no modal dialog covered, where focus
  // taken from under a dialog goes back to.
  QPointer<QQuickItem> lastOnTop_;
  bool keepScheduled_ = false;
  // A select key's release held back until it is known not to be half of
  // a repeat (see filterSplitRepeat).
  struct HeldRelease {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    quint64 timestamp = 0;
  };
  std::optional<HeldRelease> heldRelease_;
  QTimer* heldReleaseTimer_ = nullptr;
  bool replaying_ = false;
  std::unique_ptr<TvKeyboardQt> keyboard_;
  QList<QMetaObject::Connection> connections_;
};

}  // namespace tavero::tv

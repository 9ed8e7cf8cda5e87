#pragma once

// Marks that views put on their items for remote-control navigation. They
// change nothing by themselves: only the TV navigation (TvFocusRoot,
// TvWindowFocus) reads them, and it exists in TV mode alone, so outside TV
// mode every marked item behaves exactly as without the mark.
//
//   TvFocus.initial: true        tvInitialFocus: focusable items below are
//                                preferred as the first focus target
//   TvFocus.skip: true           tvSkipFocus: neither the item nor anything
//                                inside it takes the focus by navigation
//   TvFocus.onActivated: ...     what Select, Enter and Return do on a
//                                focused item that is not a Qt button
//   TvFocus.area: true           a page over the whole window (a full-screen
//                                route): while it is shown, navigation
//                                stays inside it
//   TvHoldToFavorite.enabled     holding select on the item (or a control
//   TvHoldToFavorite.onHeld      inside it) calls onHeld once per hold

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>

#include "tv/tv_focus_rules.h"

class QQuickItem;

namespace tavero::tv {

class TvFocusAttached : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool initial READ initial WRITE setInitial NOTIFY initialChanged)
  Q_PROPERTY(bool skip READ skip WRITE setSkip NOTIFY skipChanged)
  Q_PROPERTY(bool area READ area WRITE setArea NOTIFY areaChanged)

 public:
  explicit TvFocusAttached(QObject* parent) : QObject(parent) {}
  bool initial() const { return initial_; }
  void setInitial(bool initial);
  bool skip() const { return skip_; }
  void setSkip(bool skip);
  bool area() const { return area_; }
  void setArea(bool area);
  /// Whether QML connected onActivated (the item then is activatable).
  bool hasActivation() const;
  void activate() { Q_EMIT activated(); }

 Q_SIGNALS:
  void initialChanged();
  void skipChanged();
  void areaChanged();
  void activated();

 private:
  bool initial_ = false;
  bool skip_ = false;
  bool area_ = false;
};

class TvFocus : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("TvFocus is an attached property")
  QML_ATTACHED(TvFocusAttached)

 public:
  static TvFocusAttached* qmlAttachedProperties(QObject* object) { return new TvFocusAttached(object); }
};

/// The marks of an item itself, or null when it has none.
TvFocusAttached* tvFocusMarks(const QQuickItem* item);
/// Whether the item or an ancestor carries TvFocus.initial.
bool tvInitialFocusCovers(const QQuickItem* item);
/// Whether the item or an ancestor carries TvFocus.skip.
bool tvSkipFocusCovers(const QQuickItem* item);

class TvHoldToFavoriteAttached : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

 public:
  explicit TvHoldToFavoriteAttached(QObject* parent);
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  /// Whether the current press of select already fired.
  bool fired() const { return hold_.fired(); }

 Q_SIGNALS:
  void enabledChanged();
  void held();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool enabled_ = false;
  HoldToFavorite hold_;
};

class TvHoldToFavorite : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("TvHoldToFavorite is an attached property")
  QML_ATTACHED(TvHoldToFavoriteAttached)

 public:
  static TvHoldToFavoriteAttached* qmlAttachedProperties(QObject* object) {
    return new TvHoldToFavoriteAttached(object);
  }
};

/// The nearest enabled hold-to-favourite mark on the item or its ancestors.
TvHoldToFavoriteAttached* tvHoldToFavoriteFor(const QQuickItem* item);

/// Select (the remote's OK key), Enter and Return.
bool isSelectKey(int key);

}  // namespace tavero::tv

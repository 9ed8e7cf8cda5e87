#pragma once

// Moves the focus into a dialog or window once it has opened, in TV mode:
// after the first frame in which it is shown, and once more when the dialog
// reports its entrance animation done (attempt(), from the dialog's
// onOpened). Put it inside the dialog's content; it searches its parent
// item. A focus attempt does nothing when the focus already is inside, and
// prefers items under TvFocus.initial, then the first one that is a selected
// row (checked or highlighted). Outside TV mode it does nothing at all.

#include <QtQml/qqmlregistration.h>
#include <QQuickItem>

namespace tavero::tv {

class TvWindowFocus : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

 public:
  explicit TvWindowFocus(QQuickItem* parent = nullptr);

  bool active() const { return active_; }
  void setActive(bool active);

  /// One focus attempt; true when it focused something.
  Q_INVOKABLE bool attempt();

 Q_SIGNALS:
  void activeChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  void attemptAfterFrame();
  bool active_;
  bool waiting_ = false;
};

}  // namespace tavero::tv

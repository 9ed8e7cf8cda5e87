#pragma once
// The account section's remote-control handling on a TV, where the summary
// and the device list stand side by side as two columns:
//   - Up and Down move through the focusable controls of the column that
//     holds the focus, in the order they are laid out; Up on the first
//     control of a column, and Down on the last control of the summary, are
//     left to the ordinary arrow navigation (out of the section); Down on the
//     last control of the device list keeps the focus there;
//   - focus that comes into the section lands on the summary's first control
//     when it arrived in the device list, unless it comes back from a dialog
//     the section opened (closing the dialog returns it where it was).
// Outside TV mode (active false) it changes nothing.

#include <QtQml/qqmlregistration.h>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>

namespace tavero {

/// What Up or Down does on the member `index` of a column of `count`
/// focusable controls (`index` 0-based; `last` says whether the column is
/// the last one, the device list).
struct AccountColumnStep {
  enum class Kind { passOn, stay, move };
  Kind kind = Kind::passOn;
  int index = -1;  ///< the member to focus (move only)
  friend bool operator==(const AccountColumnStep&, const AccountColumnStep&) = default;
};
[[nodiscard]] AccountColumnStep accountColumnStep(bool down, int index, int count, bool lastColumn) noexcept;

/// Whether focus that just came into the section moves to the summary's
/// first control: only when it landed in the device list, did not come back
/// from a dialog of the section, and the summary has a control to take it.
[[nodiscard]] bool accountEntryMovesToSummary(bool landedInDevices, bool returningFromDialog,
                                              bool summaryHasMembers) noexcept;

class AccountTvColumns : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickItem* summary READ summary WRITE setSummary NOTIFY columnsChanged)
  Q_PROPERTY(QQuickItem* devices READ devices WRITE setDevices NOTIFY columnsChanged)
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

 public:
  explicit AccountTvColumns(QQuickItem* parent = nullptr);

  QQuickItem* summary() const { return summary_; }
  void setSummary(QQuickItem* item);
  QQuickItem* devices() const { return devices_; }
  void setDevices(QQuickItem* item);
  bool active() const { return active_; }
  void setActive(bool active);

 Q_SIGNALS:
  void columnsChanged();
  void activeChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  void watch(QQuickWindow* window);
  void onFocusChanged();
  void focusLater(QQuickItem* item);

  QPointer<QQuickItem> summary_;
  QPointer<QQuickItem> devices_;
  QPointer<QQuickItem> lastFocus_;  // the control last focused inside
  bool active_ = false;
  bool focusInside_ = false;
  bool leftForDialog_ = false;
  QMetaObject::Connection focusConnection_;
};

}  // namespace tavero

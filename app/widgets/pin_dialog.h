#pragma once
// The logic behind the PIN prompt that stands between the user and
// restricted content: whether a prompt is needed at all, submitting the PIN
// (one check at a time), what a refused PIN tells the user, and the digit
// filter of the PIN field. The dialog view only lays out and binds.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>

#include "app/parental_controller.h"
#include "parental/parental_control.h"

namespace tavero {

/// Why a PIN was refused, with the number its sentence needs.
struct PinFailure {
  Q_GADGET
  QML_VALUE_TYPE(pinFailure)
  Q_PROPERTY(Kind kind MEMBER kind)
  Q_PROPERTY(int count MEMBER count)

 public:
  enum class Kind {
    /// A wrong PIN that did not start a lock-out; count = attempts left.
    wrongAttempts,
    /// Locked out for a minute or more; count = minutes, rounded up.
    lockedOutMinutes,
    /// Locked out for less than a minute; count = seconds, 1 to 59.
    lockedOutSeconds,
  };
  Q_ENUM(Kind)

  Kind kind = Kind::wrongAttempts;
  int count = 0;

  bool operator==(const PinFailure&) const = default;
};

/// The reason of a check that is not ok: not locked out gives wrongAttempts
/// with the attempts left; a lock-out of at least one whole minute gives
/// lockedOutMinutes with the whole seconds divided by 60, rounded up; a
/// shorter one gives lockedOutSeconds with the whole seconds kept within 1
/// to 59.
[[nodiscard]] PinFailure pinFailureReason(const PinCheck& check);

/// The sentence of a refused PIN in the current interface language (the
/// remembered locale, no view needed): pinWrongAttempts, pinLockedOutMinutes
/// or pinLockedOutSeconds of its pinFailureReason. The PIN dialog shows it,
/// and so do the settings forms that check a PIN.
[[nodiscard]] QString pinFailureMessage(const PinCheck& check);
/// The sentence of a reason, as pinFailureMessage gives it.
[[nodiscard]] QString pinFailureText(const PinFailure& failure);

/// The PIN field's input filter: the new text with everything but the ASCII
/// digits dropped, at most 8 of them. When that leaves more than 8 digits,
/// the old text stays when it already held 8 (a ninth digit is refused),
/// else the first 8 are kept (a pasted text).
[[nodiscard]] QString filterPinText(const QString& oldText, const QString& newText);

/// One PIN prompt, from the decision to show it until it closes. Finishes
/// exactly once: with true when the PIN opened the lock (or no prompt was
/// needed), with false when it was closed any other way.
class PinPrompt : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(tavero::ParentalController* parental READ parental WRITE setParental NOTIFY parentalChanged)
  /// A PIN is being checked; the unlock action is disabled.
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  /// The last PIN was refused; error tells why.
  Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
  Q_PROPERTY(tavero::PinFailure error READ error NOTIFY errorChanged)
  /// The sentence of error (pinFailureText); empty without an error.
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)
  /// The prompt has finished (the signal finished told how); named apart
  /// from the signal so that QML can reach both.
  Q_PROPERTY(bool answered READ isFinished NOTIFY finished)

 public:
  explicit PinPrompt(QObject* parent = nullptr);
  PinPrompt(ParentalController* parental, QObject* parent = nullptr);

  ParentalController* parental() const { return parental_; }
  void setParental(ParentalController* parental);
  bool busy() const { return busy_; }
  bool hasError() const { return hasError_; }
  PinFailure error() const { return error_; }
  QString errorText() const { return hasError_ ? pinFailureText(error_) : QString(); }
  bool isFinished() const { return finished_; }

  /// Starts the prompt. When no PIN is needed (no controller, parental
  /// control off or unlocked) the prompt finishes with true at once and the
  /// result is false: show nothing. Otherwise the result is true: show the
  /// dialog.
  Q_INVOKABLE bool begin();

  /// Submits the field's text: trimmed; nothing happens when it is empty,
  /// while a check runs or after the prompt finished. A right PIN finishes
  /// the prompt with true (busy stays set); a refused one clears busy, sets
  /// error and errorText and emits pinRefused (the view empties the field and
  /// focuses it again).
  Q_INVOKABLE void submit(const QString& text);

  /// The dialog closed without success (Cancel, a tap outside, any other
  /// way): finishes with false. A check still running is ignored when it
  /// ends.
  Q_INVOKABLE void close();

  /// filterPinText, for the view's field.
  Q_INVOKABLE QString filterText(const QString& oldText, const QString& newText) const {
    return filterPinText(oldText, newText);
  }

 Q_SIGNALS:
  void parentalChanged();
  void busyChanged();
  void errorChanged();
  void pinRefused();
  void finished(bool accepted);

 private:
  void checked(const PinCheck& check);
  void finish(bool accepted);
  void setBusy(bool busy);

  QPointer<ParentalController> parental_;
  bool busy_ = false;
  bool hasError_ = false;
  PinFailure error_;
  bool finished_ = false;
};

}  // namespace tavero

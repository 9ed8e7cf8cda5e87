/*
 * Runs a PIN prompt from the decision to show it until its single finished signal, and words the
 * refusals. begin() either finishes at once or asks for the dialog; submit() hands the PIN to the
 * controller, whose answer comes back through checked(). busy_ admits one check at a time, and
 * finished_ makes late answers and repeated closes do nothing.
 */
#include "widgets/pin_dialog.h"

#include <algorithm>
#include <chrono>

#include "l10n/localization_lookup.h"

namespace tavero {
namespace {

constexpr qsizetype kMaxPinLength = 8;

QString asciiDigits(const QString& text) {
  QString digits;
  digits.reserve(text.size());
  for (QChar c : text) {
    // The range is compared by hand because QChar::isDigit also accepts the digits of other
    // scripts.
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
  }
  return digits;
}

}  // namespace

PinFailure pinFailureReason(const PinCheck& check) {
  if (!check.isLockedOut()) return {PinFailure::Kind::wrongAttempts, check.attemptsLeft};
  const auto seconds = std::chrono::floor<std::chrono::seconds>(check.remaining).count();
  // The fraction is dropped first, then minutes round up: 60.9 s gives 60 and 1 minute, 61 s gives
  // 2 minutes, and 59.9 s gives 59 and falls through to seconds.
  if (seconds >= 60) return {PinFailure::Kind::lockedOutMinutes, static_cast<int>((seconds + 59) / 60)};
  // The lower bound matters in the last moment: 0.4 s left floors to 0 but is told as 1 second.
  return {PinFailure::Kind::lockedOutSeconds, static_cast<int>(std::clamp<long long>(seconds, 1, 59))};
}

QString pinFailureMessage(const PinCheck& check) { return pinFailureText(pinFailureReason(check)); }

QString pinFailureText(const PinFailure& failure) {
  const AppLocalizations l10n = currentL10n();
  switch (failure.kind) {
    case PinFailure::Kind::wrongAttempts:
      return QString::fromStdString(l10n.pinWrongAttempts(failure.count));
    case PinFailure::Kind::lockedOutMinutes:
      return QString::fromStdString(l10n.pinLockedOutMinutes(failure.count));
    case PinFailure::Kind::lockedOutSeconds:
      return QString::fromStdString(l10n.pinLockedOutSeconds(failure.count));
  }
  return {};
}

QString filterPinText(const QString& oldText, const QString& newText) {
  const QString digits = asciiDigits(newText);
  if (digits.size() <= kMaxPinLength) return digits;
  // With "12345678" in the field, a 9 typed in front would push out the last digit if the new text
  // were cut; keeping the old text avoids that.
  if (oldText.size() >= kMaxPinLength) return oldText.left(kMaxPinLength);
  return digits.left(kMaxPinLength);
}

PinPrompt::PinPrompt(QObject* parent) : QObject(parent) {}

PinPrompt::PinPrompt(ParentalController* parental, QObject* parent) : QObject(parent), parental_(parental) {}

void PinPrompt::setParental(ParentalController* parental) {
  if (parental_ == parental) return;
  parental_ = parental;
  Q_EMIT parentalChanged();
}

bool PinPrompt::begin() {
  if (finished_) return false;
  if (parental_ == nullptr || !parental_->locked()) {
    finish(true);
    return false;
  }
  return true;
}

void PinPrompt::submit(const QString& text) {
  const QString pin = text.trimmed();
  if (pin.isEmpty() || busy_ || finished_ || parental_ == nullptr) return;
  // Set before unlock() so that a callback running within that call can clear it again.
  setBusy(true);
  // The callbacks hold a QPointer instead of this, since the prompt may be destroyed before they
  // run; it then reads as null.
  QPointer<PinPrompt> self(this);
  parental_->unlock(
      pin,
      [self](const PinCheck& check) {
        // The dialog may have been closed while the PIN was checked.
        PinPrompt* prompt = self.data();
        if (prompt != nullptr) prompt->checked(check);
      },
      [self](std::exception_ptr) {
        // Only a failing crypto library gets here; let the user try again.
        PinPrompt* prompt = self.data();
        if (prompt != nullptr && !prompt->finished_) prompt->setBusy(false);
      });
}

void PinPrompt::checked(const PinCheck& check) {
  if (finished_) return;
  if (check.ok) {
    finish(true);
    return;
  }
  setBusy(false);
  // Both error fields are set before errorChanged, because errorText is built from the two
  // together.
  error_ = pinFailureReason(check);
  hasError_ = true;
  Q_EMIT errorChanged();
  Q_EMIT pinRefused();
}

void PinPrompt::close() { finish(false); }

void PinPrompt::finish(bool accepted) {
  if (finished_) return;
  // Set before the signal, so a handler that calls close() cannot cause a second finished, and
  // answered already reads true.
  finished_ = true;
  Q_EMIT finished(accepted);
}

void PinPrompt::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  Q_EMIT busyChanged();
}

}  // namespace tavero

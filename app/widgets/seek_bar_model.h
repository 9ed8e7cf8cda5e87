#pragma once
// The seek bar's logic: the scale, the pointer fraction, the preview's slot
// and the arrow keys gathered into one pending target that is sought once,
// when the keys go quiet, on a confirm key or when the bar loses the focus.
// Holding an arrow speeds the steps up from 10 s to 300 s.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <optional>

namespace tavero {

/// The arrow step in milliseconds for the number of auto-repeats of the
/// current hold: 10 s at 0, 30 s at 1-5, 60 s at 6-15, 300 s from 16 on.
[[nodiscard]] std::int64_t seekStepMs(int repeatCount);

/// The fraction of a bar `barWidth` wide at pointer x: the 12 px at each end
/// are the slider track's inset. 0 when the bar is 24 px or narrower.
[[nodiscard]] double seekFractionAt(double x, double barWidth);

/// The left edge of the 64 px preview slot for a fraction, kept inside the
/// bar (0 when the bar is narrower than 64 px).
[[nodiscard]] double seekPreviewLeft(double fraction, double barWidth);

/// The preview's second line: "+m:ss" or "\u2212m:ss" of the distance from
/// the position, or empty when the target is less than a second away.
[[nodiscard]] QString seekPreviewDelta(std::int64_t targetMs, std::int64_t positionMs);

/// a / b rounded half away from zero, as the bar rounds its times.
[[nodiscard]] std::int64_t roundedMs(double value);

class SeekBarModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(qint64 positionMs READ positionMs WRITE setPositionMs NOTIFY changed)
  Q_PROPERTY(qint64 durationMs READ durationMs WRITE setDurationMs NOTIFY changed)
  /// Set while dragging (0..1), else -1.
  Q_PROPERTY(double dragFraction READ dragFraction WRITE setDragFraction NOTIFY changed)
  /// Set while the pointer is over the bar (0..1), else -1.
  Q_PROPERTY(double hoverFraction READ hoverFraction WRITE setHoverFraction NOTIFY changed)
  /// The pending key target, or -1.
  Q_PROPERTY(qint64 keyTargetMs READ keyTargetMs NOTIFY changed)
  Q_PROPERTY(bool keyPending READ keyPending NOTIFY changed)
  Q_PROPERTY(int repeatCount READ repeatCount NOTIFY changed)
  /// What the slider and the left label show (0..1).
  Q_PROPERTY(double shownFraction READ shownFraction NOTIFY changed)
  Q_PROPERTY(qint64 shownMs READ shownMs NOTIFY changed)
  /// The preview's fraction (drag, else key target, else hover), or -1 when
  /// no preview shows (also while the duration is zero).
  Q_PROPERTY(double previewFraction READ previewFraction NOTIFY changed)
  Q_PROPERTY(qint64 previewMs READ previewMs NOTIFY changed)
  Q_PROPERTY(QString previewDelta READ previewDelta NOTIFY changed)
  /// Quiet time before a key target is sought; 1500 ms.
  Q_PROPERTY(int commitDelayMs READ commitDelayMs WRITE setCommitDelayMs NOTIFY commitDelayChanged)

 public:
  explicit SeekBarModel(QObject* parent = nullptr);

  [[nodiscard]] qint64 positionMs() const { return positionMs_; }
  void setPositionMs(qint64 value);
  [[nodiscard]] qint64 durationMs() const { return durationMs_; }
  void setDurationMs(qint64 value);
  [[nodiscard]] double dragFraction() const { return dragFraction_.value_or(-1); }
  void setDragFraction(double value);
  [[nodiscard]] double hoverFraction() const { return hoverFraction_.value_or(-1); }
  void setHoverFraction(double value);
  [[nodiscard]] qint64 keyTargetMs() const { return keyTarget_.value_or(-1); }
  [[nodiscard]] bool keyPending() const { return keyTarget_.has_value(); }
  [[nodiscard]] int repeatCount() const { return repeatCount_; }
  [[nodiscard]] double shownFraction() const;
  [[nodiscard]] qint64 shownMs() const;
  [[nodiscard]] double previewFraction() const;
  [[nodiscard]] qint64 previewMs() const;
  [[nodiscard]] QString previewDelta() const;
  [[nodiscard]] int commitDelayMs() const { return commitTimer_.interval(); }
  void setCommitDelayMs(int ms);

  /// The scale T: the duration in milliseconds, at least 1.
  [[nodiscard]] qint64 scaleMs() const { return durationMs_ < 1 ? 1 : durationMs_; }

  /// An arrow press (direction +1 or -1); always handled. Nothing happens
  /// while the duration is zero.
  Q_INVOKABLE bool arrow(int direction, bool autoRepeat);
  /// A confirm key (Enter, Select): handled only with a pending target; a
  /// key-down seeks at once, a repeat does nothing.
  Q_INVOKABLE bool confirm(bool autoRepeat);
  /// Escape or back: handled only with a pending target, which is dropped.
  Q_INVOKABLE bool cancel();
  /// The bar's focus changed; losing it seeks to a pending target.
  Q_INVOKABLE void focusChanged(bool hasFocus);
  /// The end of a drag or a click at `fraction`: seeks there.
  Q_INVOKABLE void release(double fraction);
  /// Seeks to the pending target now, if there is one.
  Q_INVOKABLE void commit();
  /// The pointer's fraction over a bar of that width.
  Q_INVOKABLE double fractionAt(double x, double barWidth) const { return seekFractionAt(x, barWidth); }
  Q_INVOKABLE double previewLeft(double barWidth) const { return seekPreviewLeft(previewFraction(), barWidth); }

 Q_SIGNALS:
  void changed();
  void commitDelayChanged();
  /// Seek the player there.
  void seekRequested(qint64 positionMs);
  /// The user did something with the bar (the view shows its controls).
  void interacted();

 private:
  [[nodiscard]] double clampFraction(double value) const;

  qint64 positionMs_ = 0;
  qint64 durationMs_ = 0;
  std::optional<double> dragFraction_;
  std::optional<double> hoverFraction_;
  std::optional<qint64> keyTarget_;
  int repeatCount_ = 0;
  QTimer commitTimer_;
};

}  // namespace tavero

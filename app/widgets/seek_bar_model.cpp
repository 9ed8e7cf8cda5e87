/*
 * Turns pointer and key input into a shown position, a preview and seek requests. A drag fraction
 * wins over a pending key target, which wins over the playback position or, in the preview, over
 * the hover. Arrows move the target and restart a single-shot timer; its timeout, a confirm key or
 * the loss of focus leads to commit, which clears the target before it emits seekRequested. The
 * model never moves the position itself: that comes in through setPositionMs.
 */
#include "widgets/seek_bar_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "player/playback_time.h"

namespace tavero {

std::int64_t seekStepMs(int repeatCount) {
  if (repeatCount <= 0) return 10'000;
  if (repeatCount <= 5) return 30'000;
  if (repeatCount <= 15) return 60'000;
  return 300'000;
}

double seekFractionAt(double x, double barWidth) {
  const double track = barWidth - 24;
  // Written as a negation so that a NaN width also returns 0.
  if (!(track > 0)) return 0;
  return std::clamp((x - 12) / track, 0.0, 1.0);
}

double seekPreviewLeft(double fraction, double barWidth) {
  // Centres the slot on the track point, 32 being half of its 64 px. On a 424 px bar, fraction 0.5
  // gives 0.5 * 400 + 12 - 32 = 180.
  const double left = fraction * (barWidth - 24) + 12 - 32;
  const double max = barWidth - 64;
  if (max < 0) return 0;
  return std::clamp(left, 0.0, max);
}

std::int64_t roundedMs(double value) { return static_cast<std::int64_t>(std::llround(value)); }

QString seekPreviewDelta(std::int64_t targetMs, std::int64_t positionMs) {
  const std::int64_t difference = targetMs - positionMs;
  if (std::llabs(difference) < 1000) return {};
  const std::string time = formatPlaybackTime(std::chrono::milliseconds(std::llabs(difference)));
  return (difference > 0 ? QStringLiteral("+") : QStringLiteral("\u2212")) + QString::fromStdString(time);
}

SeekBarModel::SeekBarModel(QObject* parent) : QObject(parent) {
  commitTimer_.setSingleShot(true);
  commitTimer_.setInterval(1500);
  connect(&commitTimer_, &QTimer::timeout, this, &SeekBarModel::commit);
}

void SeekBarModel::setPositionMs(qint64 value) {
  if (positionMs_ == value) return;
  positionMs_ = value;
  Q_EMIT changed();
}

void SeekBarModel::setDurationMs(qint64 value) {
  if (durationMs_ == value) return;
  durationMs_ = value;
  Q_EMIT changed();
}

void SeekBarModel::setDragFraction(double value) {
  std::optional<double> next;
  if (value >= 0) next = std::clamp(value, 0.0, 1.0);
  if (dragFraction_ == next) return;
  // Starting or moving a drag counts as interaction; ending one with a negative value does not.
  if (next) Q_EMIT interacted();
  dragFraction_ = next;
  Q_EMIT changed();
}

void SeekBarModel::setHoverFraction(double value) {
  std::optional<double> next;
  if (value >= 0) next = std::clamp(value, 0.0, 1.0);
  if (hoverFraction_ == next) return;
  hoverFraction_ = next;
  Q_EMIT changed();
}

void SeekBarModel::setCommitDelayMs(int ms) {
  if (commitTimer_.interval() == ms) return;
  commitTimer_.setInterval(ms);
  Q_EMIT commitDelayChanged();
}

double SeekBarModel::clampFraction(double value) const { return std::clamp(value, 0.0, 1.0); }

double SeekBarModel::shownFraction() const {
  if (dragFraction_) return *dragFraction_;
  // scaleMs is at least 1, so the divisions below hold even without a duration.
  const double scale = static_cast<double>(scaleMs());
  if (keyTarget_) return clampFraction(static_cast<double>(*keyTarget_) / scale);
  return clampFraction(static_cast<double>(positionMs_) / scale);
}

qint64 SeekBarModel::shownMs() const { return roundedMs(shownFraction() * static_cast<double>(scaleMs())); }

double SeekBarModel::previewFraction() const {
  if (durationMs_ <= 0) return -1;
  if (dragFraction_) return *dragFraction_;
  if (keyTarget_) return clampFraction(static_cast<double>(*keyTarget_) / static_cast<double>(scaleMs()));
  if (hoverFraction_) return *hoverFraction_;
  return -1;
}

qint64 SeekBarModel::previewMs() const {
  const double f = previewFraction();
  return f < 0 ? -1 : roundedMs(f * static_cast<double>(scaleMs()));
}

QString SeekBarModel::previewDelta() const {
  const qint64 target = previewMs();
  return target < 0 ? QString() : seekPreviewDelta(target, positionMs_);
}

bool SeekBarModel::arrow(int direction, bool autoRepeat) {
  if (durationMs_ <= 0) return true;
  repeatCount_ = autoRepeat ? repeatCount_ + 1 : 0;
  // Presses add up from the pending target, not from the moving position: at 60 s, two separate
  // right presses within the delay give 70 s, then 80 s, and a single seek.
  const qint64 from = keyTarget_.value_or(positionMs_);
  const qint64 target = std::clamp<qint64>(from + (direction < 0 ? -1 : 1) * seekStepMs(repeatCount_), 0, durationMs_);
  Q_EMIT interacted();
  keyTarget_ = target;
  // Starting a running timer restarts it, so the delay counts from the last press.
  commitTimer_.start();
  Q_EMIT changed();
  return true;
}

bool SeekBarModel::confirm(bool autoRepeat) {
  if (!keyTarget_) return false;
  if (!autoRepeat) commit();
  return true;
}

bool SeekBarModel::cancel() {
  if (!keyTarget_) return false;
  commitTimer_.stop();
  keyTarget_.reset();
  repeatCount_ = 0;
  Q_EMIT changed();
  return true;
}

void SeekBarModel::focusChanged(bool hasFocus) {
  if (!hasFocus && keyTarget_) commit();
}

void SeekBarModel::release(double fraction) {
  // Dropped first, as a drag fraction would go on hiding the position in shownFraction.
  dragFraction_.reset();
  Q_EMIT changed();
  // Without a duration there is nothing to scale the click by: the bar
  // ignores it, as it ignores the arrows.
  if (durationMs_ <= 0) return;
  Q_EMIT seekRequested(roundedMs(clampFraction(fraction) * static_cast<double>(scaleMs())));
}

void SeekBarModel::commit() {
  commitTimer_.stop();
  // Emptied before the signals, so a slot that calls back into commit finds no target and the seek
  // is not requested twice.
  const std::optional<qint64> target = std::exchange(keyTarget_, std::nullopt);
  repeatCount_ = 0;
  Q_EMIT changed();
  if (target) Q_EMIT seekRequested(*target);
}

}  // namespace tavero

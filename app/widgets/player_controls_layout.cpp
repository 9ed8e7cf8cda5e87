#include "widgets/player_controls_layout.h"

namespace tavero {

ControlsBudget controlsBudget(double width, bool live, bool openInWindow) {
  ControlsBudget b;
  b.narrow = width < 440;
  b.tiny = width < 280;
  b.signal = width >= 330 || (live && width >= 290);
  b.skipButtons = !live && !b.tiny;
  b.volumeSlider = !b.narrow;
  // 16: the row's padding; 110: the volume slider; 144 or 192: play, mute
  // and full screen, plus open in window; 96: the skip buttons; 36: the
  // gauge; 72: the live clock.
  double r = width - 16;
  if (!b.narrow) r -= 110;
  r -= openInWindow ? 192 : 144;
  if (b.skipButtons) r -= 96;
  if (b.signal) r -= 36;
  if (live) r -= 72;
  b.remaining = r;
  b.tracksMenu = r >= 56;
  b.fitMenu = r >= 108;
  return b;
}

void PlayerControlsLayout::setWidth(double width) {
  if (width_ == width) return;
  width_ = width;
  Q_EMIT changed();
}

void PlayerControlsLayout::setLive(bool live) {
  if (live_ == live) return;
  live_ = live;
  Q_EMIT changed();
}

void PlayerControlsLayout::setOpenInWindow(bool on) {
  if (openInWindow_ == on) return;
  openInWindow_ = on;
  Q_EMIT changed();
}

}  // namespace tavero

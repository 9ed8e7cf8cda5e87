// Seeking in PlayerController: a seek is in progress from the request until
// the engine plays on at (or, for a start position it may ignore, away from)
// the target, or its time-outs run out.

#include "player/player_controller.h"

namespace tavero {

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

constexpr Duration kSeekReachWindow = milliseconds(1500);
constexpr Duration kSeekSettled = milliseconds(300);
constexpr Duration kIgnoredStartMargin = seconds(2);

}  // namespace

void PlayerController::seekTo(Duration position) {
  if (!engine_ || !channel_ || _isLiveItem(*channel_)) return;
  if (position < Duration::zero()) position = Duration::zero();
  const Duration duration = playback_.value().duration;
  if (duration > Duration::zero() && position > duration) position = duration;
  _beginSeek(position, false);
  const std::uint64_t attempt = attempt_;
  std::weak_ptr<int> weak = alive_;
  try {
    engine_->seek(position, [this, weak, attempt](std::exception_ptr error) {
      if (!error || weak.expired() || _stale(attempt)) return;
      _endSeek();
    });
  } catch (...) {
    _endSeek();
  }
}

void PlayerController::seekBy(Duration delta) {
  if (!channel_ || _isLiveItem(*channel_)) return;
  // A step goes from where the film is headed: a seek still on its way
  // (libmpv reports the new position only once it has done it), or the start
  // of an attempt whose engine has reported no position yet.
  Duration from = playback_.value().position;
  if (phase_ == PlayerPhase::opening || phase_ == PlayerPhase::reconnecting) {
    from = resumePosition_;
  } else if (seeking_ && seekTarget_ && !seekMayBeIgnored_) {
    from = *seekTarget_;
  }
  seekTo(from + delta);
}

void PlayerController::_beginSeek(Duration target, bool mayBeIgnored) {
  seeking_ = true;
  seekTarget_ = target;
  seekReached_ = false;
  seekBaseline_.reset();
  seekMayBeIgnored_ = mayBeIgnored;
  seekBuffered_ = phase_ == PlayerPhase::buffering;
  cancelTimer(scheduler_, seekShortTimer_);
  cancelTimer(scheduler_, seekLongTimer_);
  // A paused engine will not move toward the target: stop waiting soon.
  seekShortTimer_ = scheduler_.schedule(milliseconds(800), _guard([this] {
                                          seekShortTimer_ = 0;
                                          if (seeking_ && !playback_.value().playing) _endSeek();
                                        }));
  seekLongTimer_ = scheduler_.schedule(seconds(20), _guard([this] {
                                         seekLongTimer_ = 0;
                                         _endSeek();
                                       }));
  _notify();
}

void PlayerController::_checkSeekProgress(const PlaybackState& state) {
  if (!seeking_ || !seekTarget_) return;
  const Duration target = *seekTarget_;
  const Duration distance = state.position > target ? state.position - target : target - state.position;
  if (distance <= kSeekReachWindow) seekReached_ = true;
  if (!seekReached_ && seekMayBeIgnored_) {
    // The engine may have started elsewhere than asked; once it plays on
    // from its first position, there is nothing left to wait for.
    if (!seekBaseline_) seekBaseline_ = state.position;
    if (state.playing && state.position >= *seekBaseline_ + kIgnoredStartMargin) {
      _endSeek();
      return;
    }
  }
  if (seekReached_ && state.playing && state.position >= target + kSeekSettled) _endSeek();
}

void PlayerController::_endSeek() {
  cancelTimer(scheduler_, seekShortTimer_);
  cancelTimer(scheduler_, seekLongTimer_);
  if (!seeking_) return;
  seeking_ = false;
  seekTarget_.reset();
  _notify();
}

}  // namespace tavero

// The recovery half of PlayerController: watching an opened stream, stalls,
// losses, reconnects with back-off, live-edge returns and skips, giving up,
// healing, and the quality figures built from what was watched.

#include <algorithm>

#include "player/player_controller.h"
#include "player/url_parts.h"
#include "util/log.h"
#include "util/redact.h"

namespace tavero {

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

constexpr milliseconds kStallCheckPeriod = seconds(2);
constexpr Duration kInterruptionAfter = seconds(2);
constexpr Duration kLossAfter = seconds(15);
constexpr milliseconds kHealthDelay = seconds(20);
constexpr milliseconds kProviderBackOff = seconds(20);
constexpr int kMaxRetries = 4;
constexpr Duration kRepeatWindow = seconds(180);
constexpr Duration kRepeatMinPlayed = seconds(3);
constexpr Duration kRepeatPositionMargin = seconds(15);
constexpr Duration kRepeatPlayedMargin = seconds(5);
constexpr Duration kSkipEndMargin = seconds(3);
constexpr Duration kSkipLimitMinDuration = seconds(10);
constexpr int kMaxLoops = 3;
constexpr Duration kHealAfter = seconds(90);
constexpr Duration kLongStall = seconds(4);

Duration since(SteadyTime now, SteadyTime then) { return std::chrono::duration_cast<Duration>(now - then); }

}  // namespace

// ---------------------------------------------------------------------------
// Watching

void PlayerController::_startWatching() {
  const SteadyTime now = scheduler_.now();
  playingSince_ = now;
  lastProgress_ = now;
  bufferingSince_.reset();
  recoveryNote_ = RecoveryNote::none;
  _scheduleStallCheck();
  if (adGate_ != nullptr) _scheduleAdTick();
  cancelTimer(scheduler_, healthTimer_);
  healthTimer_ = scheduler_.schedule(kHealthDelay, _guard([this] {
                                       healthTimer_ = 0;
                                       if (loopCount_ == 0 && retries_ != 0) {
                                         retries_ = 0;
                                         _notify();
                                       }
                                     }));
}

void PlayerController::_scheduleAdTick() {
  cancelTimer(scheduler_, adTimer_);
  adTimer_ = scheduler_.schedule(kAdTickPeriod, _guard([this] {
                                   adTimer_ = 0;
                                   _scheduleAdTick();
                                   _adTick();
                                 }));
}

// Play time counts in 10 s steps of actual playing; when a mid-roll is due,
// the stream is paused for the ad and resumed afterwards when it is still
// the same session.
void PlayerController::_adTick() {
  if (adBreak_ || adGate_ == nullptr) return;
  const bool playing = phase_ == PlayerPhase::playing && playback_.value().playing;
  adGate_->tick(playing);
  if (!playing || !adGate_->midRollDue()) return;
  adBreak_ = true;
  const std::uint64_t session = attempt_;
  togglePause();
  adGate_->midRoll([this, weak = std::weak_ptr<int>(alive_), session](std::exception_ptr error) {
    if (weak.expired()) return;
    adBreak_ = false;
    if (error) debugLog("mid-roll ad failed");
    if (_stale(session) || !engine_ || !channel_) return;
    if (!engine_->state().value().playing) togglePause();
  });
}

void PlayerController::_scheduleStallCheck() {
  cancelTimer(scheduler_, stallTimer_);
  stallTimer_ = scheduler_.schedule(kStallCheckPeriod, _guard([this] {
                                      stallTimer_ = 0;
                                      _scheduleStallCheck();
                                      _checkStall();
                                    }));
}

Duration PlayerController::_noProgressTime(SteadyTime now) const {
  std::optional<SteadyTime> latest = lastProgress_;
  if (bufferingSince_ && (!latest || *bufferingSince_ > *latest)) latest = bufferingSince_;
  return latest ? since(now, *latest) : Duration::zero();
}

void PlayerController::_checkStall() {
  const SteadyTime now = scheduler_.now();
  // 1. The tuner decays while things go well.
  if (phase_ == PlayerPhase::playing || phase_ == PlayerPhase::buffering) {
    if (BufferTuner* tuner = _currentTuner()) _retune(tuner->tick(now));
  }
  // 2. Healing.
  _checkLoopHealed();
  // 3. Only a player waiting for data can stall.
  if (phase_ != PlayerPhase::buffering) {
    stallFlagged_ = false;
    return;
  }
  // 4.-5. One interruption per stall, however long it lasts.
  const Duration stalled = _noProgressTime(now);
  if (stalled < kInterruptionAfter) {
    stallFlagged_ = false;
  } else if (!stallFlagged_) {
    stallFlagged_ = true;
    quality_.addInterruption(now);
    if (BufferTuner* tuner = _currentTuner()) _retune(tuner->onInterruption(now));
    _notify();
  }
  // 6. Too long without data is a loss.
  if (stalled >= kLossAfter) _onLost(std::string(kStallReason));
}

void PlayerController::_stallEnded(SteadyTime now) {
  const Duration lasted = since(now, *bufferingSince_);
  if (lasted >= kLongStall) quality_.addLongStall(now);
  if (BufferTuner* tuner = _currentTuner()) _retune(tuner->onStallEnded(lasted, now));
}

void PlayerController::_retune(bool changed) {
  if (!changed) return;
  if (engine_) {
    if (const BufferTuner* tuner = _currentTuner()) {
      try {
        engine_->applyBuffer(tuner->plan(), [](std::exception_ptr) {});
      } catch (...) {}
    }
  }
  _notify();
}

// ---------------------------------------------------------------------------
// Losses

void PlayerController::_onLost(std::string reason) {
  // 1.-2. Every loss is logged, whatever the phase.
  reason = redactUrls(reason);
  if (!channel_) return;
  const PlayItem item = *channel_;
  debugLog("Se perdió " + redactUrls(item.name) + " con " +
           (engineKind_ ? std::string(engineKindName(*engineKind_)) : std::string("sin motor")) + ": " + reason);
  // 3. Only a stream that was playing is recovered.
  if (phase_ != PlayerPhase::playing && phase_ != PlayerPhase::buffering) return;
  const bool live = _isLiveItem(item);
  const SteadyTime now = scheduler_.now();
  // 4. A film that never got going is not retried.
  if (!live && !progressed_) {
    _giveUp(reason, classifyPlaybackFailure(reason).value_or(PlaybackFailure::none));
    return;
  }
  // 5. Where it was lost, and how long it had played.
  std::optional<Duration> from;
  if (!live && resumePosition_ > Duration::zero()) from = resumePosition_;
  const Duration played = playingSince_ ? since(now, *playingSince_) : Duration::zero();
  const bool repeat = _isRepeatedLoss(from, played, now);
  // 6. The engine that lost it goes last next time.
  if (engineKind_) {
    failedEngines_[_lostKey(item)].insert(*engineKind_);
    if (live) {
      try {
        preferences_->setMpvFirst(urlHost(item.url), *engineKind_ == EngineKind::native);
      } catch (...) {}
    }
  }
  // 7. A first loss: back to where it was.
  if (!repeat) {
    const Duration resumeAt = live ? Duration::zero() : resumePosition_;
    losses_.push_back({now, from, played, resumeAt});
    _retry(reason, resumeAt, RecoveryNote::none);
    return;
  }
  // 8. The same loss again: around the trouble, or give up.
  ++loopCount_;
  if (loopCount_ > kMaxLoops) {
    _giveUp(reason, PlaybackFailure::none, true);
    return;
  }
  if (live) {
    losses_.push_back({now, std::nullopt, played, Duration::zero()});
    liveEdge_ = true;
    _retry(reason, Duration::zero(), RecoveryNote::skipLive);
    return;
  }
  const Duration skip = loopCount_ == 1 ? seconds(10) : loopCount_ == 2 ? seconds(30) : seconds(90);
  const Duration target = _skipTarget(resumePosition_, resumePosition_ + skip);
  losses_.push_back({now, from, played, target});
  _retry(reason, target, RecoveryNote::skipPart);
}

bool PlayerController::_isRepeatedLoss(std::optional<Duration> from, Duration played, SteadyTime now) const {
  if (losses_.empty()) return false;
  const Loss& last = losses_.back();
  if (since(now, last.at) > kRepeatWindow) return false;
  if (played < kRepeatMinPlayed) return false;
  if (from && last.from) {
    return *last.from - kRepeatPositionMargin <= *from && *from <= last.resumeAt + kRepeatPositionMargin;
  }
  if (last.after < kRepeatMinPlayed) return false;
  const Duration margin = std::max<Duration>(Duration(last.after.count() / 4), kRepeatPlayedMargin);
  const Duration difference = played > last.after ? played - last.after : last.after - played;
  return difference <= margin;
}

Duration PlayerController::_skipTarget(Duration position, Duration target) const {
  if (!knownDuration_ || *knownDuration_ < kSkipLimitMinDuration) return target;
  const Duration limit = *knownDuration_ - kSkipEndMargin;
  if (target <= limit) return target;
  return position < limit ? limit : position;
}

std::chrono::milliseconds PlayerController::_backOff() const {
  static constexpr milliseconds kSteps[] = {seconds(1), seconds(2), seconds(4), seconds(8)};
  milliseconds delay = kSteps[std::clamp(retries_, 1, kMaxRetries) - 1];
  // Only the loss at hand counts: the trace in the detail text may still name
  // a turn-away the stream has long recovered from.
  if (channel_ && _isLiveItem(*channel_) && providerRejected_) {
    delay = std::max(delay, kProviderBackOff);
  }
  return delay;
}

void PlayerController::_retry(const std::string& reason, Duration startAt, RecoveryNote note) {
  if (!channel_) return;
  if (retries_ >= kMaxRetries) {
    _giveUp(reason, PlaybackFailure::none, loopCount_ > 0);
    return;
  }
  ++retries_;
  // A turn-away keeps the long wait for the rest of this recovery (its later
  // tries may fail otherwise while the provider still holds the slot), not
  // for losses after the stream has recovered.
  const bool rejected = isProviderRejection(reason);
  providerRejected_ = rejected || (retries_ > 1 && providerRejected_);
  recoveryNote_ = note != RecoveryNote::none ? note : rejected ? RecoveryNote::providerLimit : RecoveryNote::none;
  detailText_ = _failureText(reason);
  const SteadyTime now = scheduler_.now();
  quality_.addReconnect(now);
  _tunerFor(*channel_).onReconnect(now);
  _run(*channel_, true, startAt);
}

std::string PlayerController::_failureText(std::string_view reason) const {
  std::string text;
  for (const std::string& line : trace_) {
    if (!text.empty()) text += " → ";
    text += line;
  }
  if (!text.empty()) text += " | ";
  text += engineKind_ ? std::string(engineKindName(*engineKind_)) : std::string("sin motor");
  text += " · ";
  text += redactUrls(reason);
  return text;
}

void PlayerController::_giveUp(const std::string& reason, PlaybackFailure failure, bool loop) {
  _stopTimers();
  failure_ = failure;
  detailText_ = _failureText(reason);
  std::shared_ptr<PlaybackEngine> engine = _takeEngine();
  engineKind_.reset();
  phase_ = PlayerPhase::error;
  loopDetected_ = loop;
  // A loop is told with the view's own message for live streams or films.
  errorText_ = loop ? std::nullopt : std::optional<std::string>(redactUrls(reason));
  ended_ = false;
  _watchStop();
  _notify();
  _disposeEngine(std::move(engine), nullptr);
}

// ---------------------------------------------------------------------------
// Healing

void PlayerController::_checkLoopHealed() {
  if (loopCount_ == 0 || phase_ != PlayerPhase::playing) return;
  const SteadyTime now = scheduler_.now();
  bool healed = playingSince_ && since(now, *playingSince_) >= kHealAfter;
  if (!healed && channel_ && !_isLiveItem(*channel_) && !losses_.empty()) {
    healed = resumePosition_ >= losses_.back().resumeAt + kHealAfter;
  }
  if (!healed) return;
  losses_.clear();
  loopCount_ = 0;
  liveEdge_ = false;
  const bool changed = retries_ != 0;
  retries_ = 0;
  if (changed) _notify();
}

void PlayerController::_forgetLoop() {
  losses_.clear();
  knownDuration_.reset();
  loopCount_ = 0;
  liveEdge_ = false;
  loopDetected_ = false;
  recoveryNote_ = RecoveryNote::none;
  playingSince_.reset();
}

// ---------------------------------------------------------------------------
// Quality

std::optional<Duration> PlayerController::bufferAhead() const { return quality_.bufferAhead(scheduler_.now()); }

std::optional<Duration> PlayerController::bufferPeak() const { return quality_.bufferPeak(); }

int PlayerController::recentInterruptions() { return quality_.recentInterruptions(scheduler_.now()); }

int PlayerController::signalBars() {
  const SteadyTime now = scheduler_.now();
  SignalPhase phase = SignalPhase::other;
  if (phase_ == PlayerPhase::reconnecting || phase_ == PlayerPhase::error) {
    phase = SignalPhase::broken;
  } else if (phase_ == PlayerPhase::buffering) {
    phase = SignalPhase::buffering;
  }
  return quality_.signalBars(now, phase, _noProgressTime(now));
}

}  // namespace tavero

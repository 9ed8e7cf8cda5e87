// The core of PlayerController: its observable state, the engine it owns and
// what that engine reports, pause, volume and fit, and the queries of the
// view. Opening an item is in player_attempt.cpp, seeking in player_seek.cpp,
// tracks in player_tracks.cpp and recovery in player_recovery.cpp.

#include "player/player_controller.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "library/watch_progress.h"
#include "player/url_parts.h"

namespace tavero {

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// When the trace is longer than this, its oldest lines go first.
constexpr std::size_t kTraceLines = 6;

}  // namespace

std::string_view playerPhaseName(PlayerPhase phase) noexcept {
  switch (phase) {
    case PlayerPhase::idle:
      return "idle";
    case PlayerPhase::opening:
      return "opening";
    case PlayerPhase::playing:
      return "playing";
    case PlayerPhase::buffering:
      return "buffering";
    case PlayerPhase::reconnecting:
      return "reconnecting";
    case PlayerPhase::error:
      return "error";
  }
  return "idle";
}

// Without preferences from the caller the controller creates and owns a set, so preferences_ is
// never null. Preferences and an ad gate that are passed in stay the caller's and have to outlive
// the controller, as does the scheduler.
PlayerController::PlayerController(Scheduler& scheduler, EngineFactory engineFactory, AwakeCallback awake,
                                   PlayerPreferences* preferences, bool lite, PlayerAdGate* adGate)
    : scheduler_(scheduler),
      engineFactory_(std::move(engineFactory)),
      awakeCallback_(std::move(awake)),
      ownPreferences_(preferences == nullptr ? std::make_unique<PlayerPreferences>() : nullptr),
      preferences_(preferences == nullptr ? ownPreferences_.get() : preferences),
      lite_(lite),
      adGate_(adGate) {
  fit_ = preferences_->fit();
}

PlayerController::~PlayerController() {
  if (!disposed_) dispose();
}

// ---------------------------------------------------------------------------
// Notification, awake flag, stopwatch

void PlayerController::_updateAwake() {
  bool awake = false;
  switch (phase_) {
    case PlayerPhase::opening:
    case PlayerPhase::buffering:
    case PlayerPhase::reconnecting:
      awake = true;
      break;
    // A paused player in the playing phase does not hold the awake flag, which is why
    // _onEngineState calls _updateAwake again after each new state.
    case PlayerPhase::playing:
      awake = playback_.value().playing;
      break;
    case PlayerPhase::idle:
    case PlayerPhase::error:
      awake = false;
      break;
  }
  // The callback hears only changes, so repeated notifications in the same state do not call it
  // again.
  if (awake == awake_) return;
  awake_ = awake;
  if (awakeCallback_) awakeCallback_(awake);
}

void PlayerController::_notify() {
  if (disposed_) return;
  _updateAwake();
  listeners_.notify();
}

void PlayerController::_watchStart() {
  // Called for each playing state the engine reports; keeping the first start time is what stops
  // those calls from cutting the running stretch short.
  if (!watchedSince_) watchedSince_ = scheduler_.now();
}

void PlayerController::_watchStop() {
  if (!watchedSince_) return;
  watchedTotal_ += std::chrono::duration_cast<Duration>(scheduler_.now() - *watchedSince_);
  watchedSince_.reset();
}

void PlayerController::_watchReset() {
  watchedSince_.reset();
  watchedTotal_ = Duration::zero();
}

Duration PlayerController::watched() const {
  // Adds the stretch still running without ending it, so the value can be read at any moment
  // during playback.
  Duration total = watchedTotal_;
  if (watchedSince_) total += std::chrono::duration_cast<Duration>(scheduler_.now() - *watchedSince_);
  return total;
}

void PlayerController::_addTrace(std::string line) {
  trace_.push_back(std::move(line));
  while (trace_.size() > kTraceLines) trace_.pop_front();
}

// ---------------------------------------------------------------------------
// Item helpers and tuners

bool PlayerController::_isLiveItem(const PlayItem& item) const {
  // A live item whose URL has the progressive format is treated as a film: it keeps a resume
  // position, and its end is a normal end rather than a lost stream.
  return item.kind == ContentKind::live && detectStreamFormat(item.url) != StreamFormat::progressive;
}

bool PlayerController::isLive() const {
  if (channel_) return _isLiveItem(*channel_);
  return playback_.value().isLive();
}

// Engine failures are remembered per host for live items, so channels of one server share them,
// and per URL for everything else.
std::string PlayerController::_lostKey(const PlayItem& item) const {
  return _isLiveItem(item) ? urlHost(item.url) : item.url;
}

// Creates the tuner on first use and returns the same one afterwards, so what it has learned
// carries over between items of one host. Live and other items of that host get separate tuners,
// such as "example|live" and "example|vod"; a URL without a host stands in for it whole.
BufferTuner& PlayerController::_tunerFor(const PlayItem& item) {
  const bool live = _isLiveItem(item);
  std::string host = urlHost(item.url);
  std::string key = (host.empty() ? item.url : host) + (live ? "|live" : "|vod");
  return tuners_.try_emplace(std::move(key), live).first->second;
}

BufferTuner* PlayerController::_currentTuner() {
  return const_cast<BufferTuner*>(std::as_const(*this)._currentTuner());
}

// Looks up without creating, so it returns null until _tunerFor has run for this item. The key has
// to be built exactly as it is there, or the lookup misses the tuner in use.
const BufferTuner* PlayerController::_currentTuner() const {
  if (!channel_) return nullptr;
  const std::string host = urlHost(channel_->url);
  const std::string key = (host.empty() ? channel_->url : host) + (_isLiveItem(*channel_) ? "|live" : "|vod");
  const auto it = tuners_.find(key);
  return it == tuners_.end() ? nullptr : &it->second;
}

BufferPlan PlayerController::bufferPlan() const {
  const BufferTuner* tuner = _currentTuner();
  return tuner != nullptr ? tuner->plan() : BufferPlan{};
}

int PlayerController::bufferLevel() const {
  const BufferTuner* tuner = _currentTuner();
  return tuner != nullptr ? tuner->level() : 0;
}

// ---------------------------------------------------------------------------
// Engine ownership

std::shared_ptr<PlaybackEngine> PlayerController::_takeEngine() {
  // Detaches the engine before anyone releases it. With engine_ empty and the listeners removed,
  // late reports from the old engine cannot change the state of the next one. The caller owns the
  // result, which is null when there was no engine.
  std::shared_ptr<PlaybackEngine> engine = std::move(engine_);
  engine_.reset();
  if (engine) {
    engine->status().unlisten(engineStatusListener_);
    engine->state().unlisten(engineStateListener_);
    engine->tracks().unlisten(engineTracksListener_);
  }
  engineStatusListener_ = engineStateListener_ = engineTracksListener_ = 0;
  engineStatus_ = EngineStatus::opening;
  return engine;
}

// Runs then at once when there is no engine, and otherwise from a later scheduler turn after the
// release. Callers therefore have to finish their own state changes before calling, and then has
// to check whether its attempt is still current.
void PlayerController::_disposeEngine(std::shared_ptr<PlaybackEngine> engine, std::function<void()> then) {
  if (!engine) {
    if (then) then();
    return;
  }
  // Taken before the shared pointer moves into the callback below; dispose is called through it.
  PlaybackEngine* raw = engine.get();
  // The callback keeps the engine alive until its release has finished, and
  // lets go of it (and goes on) from the event loop: an engine may finish its
  // release inside one of its own notifications, which must not destroy it.
  Scheduler* scheduler = &scheduler_;
  auto finished = [weak = std::weak_ptr<int>(alive_), scheduler, engine = std::move(engine),
                   then = std::move(then)]() mutable {
    // Once the controller is gone, neither the scheduler nor then may be touched, since both may
    // depend on it.
    if (weak.expired()) return;
    scheduler->schedule(milliseconds(0), [engine = std::move(engine), then = std::move(then)]() mutable {
      engine.reset();
      if (then) then();
    });
  };
  try {
    raw->dispose(std::move(finished));
  } catch (...) {
    // Release errors are the engine's to swallow; carry on regardless.
  }
}

// ---------------------------------------------------------------------------
// play, stop, dispose

void PlayerController::play(PlayItem item, Duration startAt) {
  if (disposed_) return;
  upNextHiddenUrl_.reset();
  autoNextCancelledUrl_.reset();
  retries_ = 0;
  detailText_.reset();
  trace_.clear();
  _forgetLoop();
  quality_.clearEvents();
  stallFlagged_ = false;
  // Starting beyond 3 s counts as having played already: a start at 10 s sets this, a start at 2 s
  // does not. When every engine fails during a reconnect, a film is tried again only if this is
  // set.
  progressed_ = startAt > seconds(3);
  _watchStop();
  _watchReset();
  _run(std::move(item), false, startAt);
}

void PlayerController::stop() {
  if (disposed_) return;
  // A new number makes every pending callback of the running attempt stale, so none of them can
  // open an engine after the stop.
  ++attempt_;
  _stopTimers();
  retries_ = 0;
  _forgetLoop();
  quality_.clear();
  stallFlagged_ = false;
  std::shared_ptr<PlaybackEngine> old = _takeEngine();
  channel_.reset();
  engineKind_.reset();
  errorText_.reset();
  failure_ = PlaybackFailure::none;
  phase_ = PlayerPhase::idle;
  resumePosition_ = Duration::zero();
  _watchStop();
  _watchReset();
  playback_.set(PlaybackState{});
  tracks_.set(MediaTracks{});
  ended_ = false;
  _notify();
  // Released last, when listeners have already seen the idle state; nothing follows the release,
  // so no continuation is passed.
  _disposeEngine(std::move(old), nullptr);
}

void PlayerController::dispose() {
  if (disposed_) return;
  ++attempt_;
  // Turned off by hand, because _notify does nothing once disposed_ is set and the awake flag
  // would otherwise stay on.
  if (awake_) {
    awake_ = false;
    if (awakeCallback_) awakeCallback_(false);
  }
  _stopTimers();
  std::shared_ptr<PlaybackEngine> old = _takeEngine();
  disposed_ = true;
  listeners_.clear();
  playback_.clearListeners();
  tracks_.clearListeners();
  _disposeEngine(std::move(old), nullptr);
}

void PlayerController::retry() {
  if (!channel_) return;
  const PlayItem item = *channel_;
  // A live stream has no place to return to, and an item that reached its end would end again at
  // once, so both start from zero.
  const Duration from = (_isLiveItem(item) || ended_) ? Duration::zero() : resumePosition_;
  play(item, from);
}

void PlayerController::replay() {
  if (!channel_) return;
  play(*channel_, Duration::zero());
}

// ---------------------------------------------------------------------------
// Engine listeners

void PlayerController::_enterBuffering() {
  if (phase_ != PlayerPhase::buffering) phase_ = PlayerPhase::buffering;
  // Only the first report sets the start, so repeated buffering reports do not restart the clock a
  // stall is measured by.
  if (!bufferingSince_) bufferingSince_ = scheduler_.now();
}

// A paused player is never waiting for data: libmpv reports a user pause as
// idle, which must not count toward a stall, start a reconnect and resume what
// the user paused.
void PlayerController::_leaveBuffering() {
  if (phase_ == PlayerPhase::buffering) phase_ = PlayerPhase::playing;
  bufferingSince_.reset();
  stallFlagged_ = false;
}

void PlayerController::_onEngineStatus(EngineStatus status) {
  engineStatus_ = status;
  switch (status) {
    case EngineStatus::buffering:
      if (playback_.value().playing) {
        _enterBuffering();
      } else {
        _leaveBuffering();
      }
      // Remembers that the engine buffered during this seek; a later playing status needs this,
      // together with seekReached_, to end the seek.
      if (seeking_) seekBuffered_ = true;
      _notify();
      break;
    case EngineStatus::playing: {
      // Has to come before the resets below, which wipe the start time and the flag that mark this
      // stall.
      if (stallFlagged_ && bufferingSince_) _stallEnded(scheduler_.now());
      phase_ = PlayerPhase::playing;
      bufferingSince_.reset();
      stallFlagged_ = false;
      ended_ = false;
      if (seeking_ && seekBuffered_ && seekReached_) _endSeek();
      _notify();
      break;
    }
    case EngineStatus::opening:
      break;
    case EngineStatus::failed: {
      std::optional<std::string> error;
      if (engine_) error = engine_->error();
      // Falls back to a general reason when the engine gives no error text, so recovery always
      // gets a reason to work with.
      _onLost(error ? *error : std::string(kInterruptedReason));
      break;
    }
    case EngineStatus::ended: {
      // A live stream should not end, so its end goes to recovery as a loss. For other items the
      // end is final, and the ended_ test makes repeated reports notify only once.
      const bool live = channel_ && _isLiveItem(*channel_);
      if (live) {
        std::optional<std::string> error;
        if (engine_) error = engine_->error();
        _endSeek();
        _onLost(error ? "La transmisión se cortó (" + *error + ")." : std::string(kLiveEndedReason));
      } else {
        _endSeek();
        if (!ended_) {
          ended_ = true;
          _notify();
        }
      }
      break;
    }
  }
}

void PlayerController::_onEngineState(const PlaybackState& state) {
  const SteadyTime now = scheduler_.now();
  // Copied before playback_ is overwritten further down; the comparisons for progress, live
  // samples and pause changes all need the old values.
  const PlaybackState previous = playback_.value();
  const bool live = channel_ && _isLiveItem(*channel_);
  // 1. The watched stopwatch runs while the engine plays.
  if (state.playing) {
    _watchStart();
  } else {
    _watchStop();
  }
  // 2. Progress.
  if (state.position != previous.position || state.playing != previous.playing) lastProgress_ = now;
  // 3.-4. Quality samples.
  if (state.bufferAhead && state.playing) quality_.addBufferAhead(now, *state.bufferAhead);
  // Samples from before a pause would make the stream look slow: 10 s played and 10 s paused would
  // read as a rate of 0.5. An unchanged position adds no sample, so during a standstill the newest
  // one ages until no rate is given.
  if (live) {
    if (!state.playing) {
      quality_.clearLivePositions();
    } else if (state.position != previous.position) {
      quality_.addLivePosition(now, state.position);
    }
  }
  // 5. Copy.
  playback_.set(state);
  _updateAwake();
  // 6.-7. Where a film is, and how long it is.
  if (!live) {
    // A zero position, as a newly opened engine may report, must not erase the place a reconnect
    // or retry returns to.
    if (state.position > Duration::zero()) resumePosition_ = state.position;
    if (state.position >= seconds(2)) progressed_ = true;
  }
  // Shorter durations are ignored and leave the last known one in place.
  if (state.duration >= seconds(10)) knownDuration_ = state.duration;
  // Pausing or resuming while the engine waits for data moves the phase.
  if (engineStatus_ == EngineStatus::buffering && state.playing != previous.playing) {
    // Needed because the engine may stay in its buffering status across a pause; without a new
    // status report, _onEngineStatus would not move the phase.
    if (state.playing && phase_ == PlayerPhase::playing) {
      _enterBuffering();
      _notify();
    } else if (!state.playing && phase_ == PlayerPhase::buffering) {
      _leaveBuffering();
      _notify();
    }
  }
  // 8. Seek progress.
  _checkSeekProgress(state);
}

// ---------------------------------------------------------------------------
// Pause, volume, fit; timers

void PlayerController::togglePause() {
  if (!engine_) return;
  try {
    // Asks the engine rather than the copy in playback_, so the choice follows its current state.
    // Failures are ignored here, whether thrown or passed to the callback.
    if (engine_->state().value().playing) {
      engine_->pause([](std::exception_ptr) {});
    } else {
      engine_->play([](std::exception_ptr) {});
    }
  } catch (...) {}
}

void PlayerController::_applyVolume() {
  if (!engine_) return;
  try {
    // Muting sends zero but leaves volume_ alone, so unmuting restores the earlier level.
    engine_->setVolume(muted_ ? 0.0 : volume_, [](std::exception_ptr) {});
  } catch (...) {}
}

void PlayerController::setVolume(double volume) {
  if (disposed_) return;
  // NaN needs its own test because clamp would pass it through. Other values are limited, so 1.4
  // becomes 1.0, and setting a volume also ends muting.
  volume_ = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
  muted_ = false;
  _notify();
  _applyVolume();
}

void PlayerController::toggleMute() {
  if (disposed_) return;
  muted_ = !muted_;
  _notify();
  _applyVolume();
}

void PlayerController::setVideoFit(VideoFit fit) {
  if (disposed_ || fit == fit_) return;
  fit_ = fit;
  // Only the current engine is told here; later ones get fit_ when _openNext creates them. A
  // failure to save the preference leaves the new fit in effect for this session.
  if (engine_) engine_->setVideoFit(fit);
  _notify();
  try {
    preferences_->setFit(fit);
  } catch (...) {}
}

// Called when an attempt begins and on stop and dispose, so no timer of an earlier attempt fires
// into the next one.
void PlayerController::_stopTimers() {
  cancelTimer(scheduler_, stallTimer_);
  cancelTimer(scheduler_, healthTimer_);
  cancelTimer(scheduler_, backOffTimer_);
  cancelTimer(scheduler_, seekShortTimer_);
  cancelTimer(scheduler_, seekLongTimer_);
  cancelTimer(scheduler_, adTimer_);
  // A seek of an attempt that is over can never finish.
  seeking_ = false;
  seekTarget_.reset();
}

// ---------------------------------------------------------------------------
// Up next, queries

void PlayerController::hideUpNext() {
  // The choice is stored as the item's URL, so it stops applying when another item becomes
  // current. play clears it too, which makes replaying the same item show the offer again.
  if (!channel_ || upNextHiddenUrl_ == channel_->url) return;
  upNextHiddenUrl_ = channel_->url;
  _notify();
}

void PlayerController::cancelAutoNext() {
  if (!channel_ || autoNextCancelledUrl_ == channel_->url) return;
  autoNextCancelledUrl_ = channel_->url;
  _notify();
}

bool PlayerController::upNextHidden() const { return channel_ && upNextHiddenUrl_ == channel_->url; }

bool PlayerController::autoNextCancelled() const { return channel_ && autoNextCancelledUrl_ == channel_->url; }

bool PlayerController::isActiveOn(std::string_view url) const {
  if (!channel_ || channel_->url != url) return false;
  switch (phase_) {
    case PlayerPhase::opening:
    case PlayerPhase::playing:
    case PlayerPhase::buffering:
    case PlayerPhase::reconnecting:
      return true;
    default:
      return false;
  }
}

// True near the end of a film or episode that is playing or buffering. A series uses the last 60
// s, so a 24-minute episode qualifies from 23:00 on; other items take their window from the
// duration. Items under five minutes never qualify, nor does a position still at zero.
bool PlayerController::inCredits() const {
  if (!channel_ || _isLiveItem(*channel_)) return false;
  if (phase_ != PlayerPhase::playing && phase_ != PlayerPhase::buffering) return false;
  const PlaybackState& state = playback_.value();
  if (state.duration < std::chrono::minutes(5) || state.position <= Duration::zero()) return false;
  const Duration window =
      channel_->kind == ContentKind::series ? Duration(seconds(60)) : WatchProgress::creditsWindow(state.duration);
  return state.duration - state.position <= window;
}

void PlayerController::diagnostics(std::function<void(std::vector<DiagnosticLine>)> done) {
  // Only the mpv engine is asked; in all other cases done gets an empty list at once, before this
  // call returns.
  if (!engine_ || engineKind_ != EngineKind::mpv) {
    done({});
    return;
  }
  // The engine may answer later: hand over whatever it gives, but never
  // throw at the caller.
  auto shared = std::make_shared<std::function<void(std::vector<DiagnosticLine>)>>(std::move(done));
  try {
    engine_->diagnostics([shared](std::vector<DiagnosticLine> lines) { (*shared)(std::move(lines)); });
  } catch (...) {
    (*shared)({});
  }
}

}  // namespace tavero

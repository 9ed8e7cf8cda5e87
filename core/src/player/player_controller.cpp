#include "player/player_controller.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "library/watch_progress.h"
#include "player/engine_policy.h"
#include "player/track_labels.h"
#include "player/url_parts.h"
#include "util/redact.h"
#include "util/text.h"

namespace tavero {

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

constexpr Duration kSeekReachWindow = milliseconds(1500);
constexpr Duration kSeekSettled = milliseconds(300);
constexpr Duration kIgnoredStartMargin = seconds(2);
constexpr std::size_t kTraceLines = 6;

std::string firstLine(std::string_view text) {
  text = trimText(text);
  return std::string(text.substr(0, text.find('\n')));
}

// The text of any error an engine's open (or the factory) failed with.
std::string errorMessage(std::exception_ptr error, bool* isPlaybackException) {
  if (isPlaybackException != nullptr) *isPlaybackException = false;
  if (!error) return std::string(kCouldNotPlayReason);
  try {
    std::rethrow_exception(error);
  } catch (const PlaybackException& e) {
    if (isPlaybackException != nullptr) *isPlaybackException = true;
    return e.message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return std::string(kCouldNotPlayReason);
  }
}

}  // namespace

std::string_view playerPhaseName(PlayerPhase phase) noexcept {
  switch (phase) {
    case PlayerPhase::idle: return "idle";
    case PlayerPhase::opening: return "opening";
    case PlayerPhase::playing: return "playing";
    case PlayerPhase::buffering: return "buffering";
    case PlayerPhase::reconnecting: return "reconnecting";
    case PlayerPhase::error: return "error";
  }
  return "idle";
}

// One attempt to open an item: the engines of its order, tried one after the
// other.
struct PlayerController::Attempt {
  std::uint64_t number = 0;
  PlayItem item;
  bool reconnect = false;
  Duration startAt{0};
  Duration effectiveStart{0};
  StreamRequest request;
  std::vector<EngineKind> order;
  std::size_t next = 0;
  bool formatSeen = false;
  std::exception_ptr lastError;
};

PlayerController::PlayerController(Scheduler& scheduler, EngineFactory engineFactory, AwakeCallback awake,
                                   PlayerPreferences* preferences, bool lite)
    : scheduler_(scheduler),
      engineFactory_(std::move(engineFactory)),
      awakeCallback_(std::move(awake)),
      ownPreferences_(preferences == nullptr ? std::make_unique<PlayerPreferences>() : nullptr),
      preferences_(preferences == nullptr ? ownPreferences_.get() : preferences),
      lite_(lite) {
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
    case PlayerPhase::reconnecting: awake = true; break;
    case PlayerPhase::playing: awake = playback_.value().playing; break;
    case PlayerPhase::idle:
    case PlayerPhase::error: awake = false; break;
  }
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
  return item.kind == ContentKind::live && detectStreamFormat(item.url) != StreamFormat::progressive;
}

bool PlayerController::isLive() const {
  if (channel_) return _isLiveItem(*channel_);
  return playback_.value().isLive();
}

std::string PlayerController::_lostKey(const PlayItem& item) const {
  return _isLiveItem(item) ? urlHost(item.url) : item.url;
}

BufferTuner& PlayerController::_tunerFor(const PlayItem& item) {
  const bool live = _isLiveItem(item);
  std::string host = urlHost(item.url);
  std::string key = (host.empty() ? item.url : host) + (live ? "|live" : "|vod");
  return tuners_.try_emplace(std::move(key), live).first->second;
}

BufferTuner* PlayerController::_currentTuner() {
  return const_cast<BufferTuner*>(std::as_const(*this)._currentTuner());
}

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

void PlayerController::_disposeEngine(std::shared_ptr<PlaybackEngine> engine, std::function<void()> then) {
  if (!engine) {
    if (then) then();
    return;
  }
  PlaybackEngine* raw = engine.get();
  // The callback keeps the engine alive until its release has finished, and
  // lets go of it (and goes on) from the event loop: an engine may finish its
  // release inside one of its own notifications, which must not destroy it.
  Scheduler* scheduler = &scheduler_;
  auto finished = [weak = std::weak_ptr<int>(alive_), scheduler, engine = std::move(engine),
                   then = std::move(then)]() mutable {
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
  progressed_ = startAt > seconds(3);
  _watchStop();
  _watchReset();
  _run(std::move(item), false, startAt);
}

void PlayerController::stop() {
  if (disposed_) return;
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
  _disposeEngine(std::move(old), nullptr);
}

void PlayerController::dispose() {
  if (disposed_) return;
  ++attempt_;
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
  const Duration from = (_isLiveItem(item) || ended_) ? Duration::zero() : resumePosition_;
  play(item, from);
}

void PlayerController::replay() {
  if (!channel_) return;
  play(*channel_, Duration::zero());
}

// ---------------------------------------------------------------------------
// One attempt

void PlayerController::_run(PlayItem item, bool reconnect, Duration startAt) {
  // 1. A new attempt number; nothing of the previous attempt keeps running.
  auto attempt = std::make_shared<Attempt>();
  attempt->number = ++attempt_;
  attempt->item = item;
  attempt->reconnect = reconnect;
  attempt->startAt = startAt;
  _stopTimers();
  quality_.clearBufferAhead();
  quality_.clearLivePositions();
  std::shared_ptr<PlaybackEngine> old = _takeEngine();

  // 2. Show the attempt.
  channel_ = std::move(item);
  resumePosition_ = startAt;
  phase_ = reconnect ? PlayerPhase::reconnecting : PlayerPhase::opening;
  if (!reconnect) recoveryNote_ = RecoveryNote::none;
  loopDetected_ = false;
  errorText_.reset();
  engineKind_.reset();
  failure_ = PlaybackFailure::none;
  _watchStop();
  playback_.set(PlaybackState{});
  tracks_.set(MediaTracks{});
  audioApplied_ = false;
  subtitlesApplied_ = false;
  ended_ = false;
  _notify();

  // 3. Release the old engine, then go on unless something newer started.
  _disposeEngine(std::move(old), _guard([this, attempt] {
                   if (_stale(attempt->number)) return;
                   _afterOldEngine(attempt);
                 }));
}

void PlayerController::_afterOldEngine(const std::shared_ptr<Attempt>& attempt) {
  // 4. No ad gate on this system: nothing to wait for before a first start.
  // 5. A reconnect waits its back-off first.
  if (!attempt->reconnect) {
    _startEngines(attempt);
    return;
  }
  cancelTimer(scheduler_, backOffTimer_);
  backOffTimer_ = scheduler_.schedule(_backOff(), _guard([this, attempt] {
                                        backOffTimer_ = 0;
                                        if (_stale(attempt->number)) return;
                                        _startEngines(attempt);
                                      }));
}

void PlayerController::_startEngines(const std::shared_ptr<Attempt>& attempt) {
  const PlayItem& item = attempt->item;
  const bool live = _isLiveItem(item);
  // 6. The tuner's plan at this moment (after the back-off) goes with it.
  BufferTuner& tuner = _tunerFor(item);
  attempt->effectiveStart = (attempt->startAt > seconds(3) && !live) ? attempt->startAt : Duration::zero();
  // 7. The request.
  attempt->request.url = item.url;
  attempt->request.headers = item.headers;
  attempt->request.bufferPlan = tuner.plan();
  attempt->request.startAt = attempt->effectiveStart;
  attempt->request.liveEdge = liveEdge_ && live;
  // 8. The engine order.
  EngineOrderInputs inputs;
  inputs.preference = preferences_->enginePreference();
  inputs.lite = lite_;
  inputs.format = detectStreamFormat(item.url);
  inputs.live = live;
  inputs.host = urlHost(item.url);
  if (const auto it = failedEngines_.find(_lostKey(item)); it != failedEngines_.end()) inputs.failed = it->second;
  inputs.mpvFirstHosts = preferences_->mpvFirstHosts();
  attempt->order = engineOrder(inputs);
  attempt->next = 0;
  // 9. Each kind in turn.
  _openNext(attempt);
}

void PlayerController::_openNext(const std::shared_ptr<Attempt>& attempt) {
  if (attempt->next >= attempt->order.size()) {
    _allEnginesFailed(attempt);
    return;
  }
  const EngineKind kind = attempt->order[attempt->next++];
  std::shared_ptr<PlaybackEngine> engine;
  try {
    engine = engineFactory_(kind);
    if (!engine) throw PlaybackException(std::string(kCouldNotPlayReason));
    engine->setVideoFit(fit_);
  } catch (...) {
    engineKind_ = kind;
    _onOpenFailed(attempt, std::current_exception());
    return;
  }
  // The engine is current before open is awaited: whatever makes this
  // attempt stale (a new attempt, stop, dispose) takes it and disposes it.
  engine_ = engine;
  engineKind_ = kind;
  _notify();
  std::weak_ptr<int> weak = alive_;
  std::weak_ptr<PlaybackEngine> weakEngine = engine;
  engine->open(attempt->request, [this, weak, weakEngine, attempt](std::exception_ptr error) {
    if (weak.expired() || _stale(attempt->number)) return;
    if (error) {
      _onOpenFailed(attempt, error);
      return;
    }
    std::shared_ptr<PlaybackEngine> opened = weakEngine.lock();
    if (!opened || opened != engine_) return;
    _onOpened(attempt, opened);
  });
}

void PlayerController::_onOpened(const std::shared_ptr<Attempt>& attempt,
                                 const std::shared_ptr<PlaybackEngine>& engine) {
  _addTrace(std::string(engineKindName(engine->kind())) + " ok");
  PlaybackEngine* source = engine.get();
  engineStatusListener_ = engine->status().listen([this, source](const EngineStatus& status) {
    if (engine_.get() == source) _onEngineStatus(status);
  });
  engineStateListener_ = engine->state().listen([this, source](const PlaybackState& state) {
    if (engine_.get() == source) _onEngineState(state);
  });
  engineTracksListener_ = engine->tracks().listen([this, source](const MediaTracks& tracks) {
    if (engine_.get() == source) _onEngineTracks(tracks);
  });
  engineStatus_ = engine->status().value();
  _onEngineTracks(engine->tracks().value());
  if (_stale(attempt->number)) return;
  playback_.set(engine->state().value());
  if (playback_.value().playing) _watchStart();
  _applyVolume();
  phase_ = PlayerPhase::playing;
  _startWatching();
  _notify();
  if (attempt->effectiveStart > Duration::zero()) _beginSeek(attempt->effectiveStart, true);
}

void PlayerController::_onOpenFailed(const std::shared_ptr<Attempt>& attempt, std::exception_ptr error) {
  const std::string reason = redactUrls(errorMessage(error, nullptr));
  const std::string kindName = engineKind_ ? std::string(engineKindName(*engineKind_)) : std::string("sin motor");
  _addTrace(kindName + " falló: " + firstLine(reason));
  if (classifyPlaybackFailure(reason) == PlaybackFailure::format) attempt->formatSeen = true;
  attempt->lastError = error;
  std::shared_ptr<PlaybackEngine> failed = _takeEngine();
  _disposeEngine(std::move(failed), _guard([this, attempt] {
                   if (_stale(attempt->number)) return;
                   _openNext(attempt);
                 }));
}

void PlayerController::_allEnginesFailed(const std::shared_ptr<Attempt>& attempt) {
  // 10. The reason and its class.
  engineKind_.reset();
  bool playbackError = false;
  std::string reason = errorMessage(attempt->lastError, &playbackError);
  if (!playbackError) reason = std::string(kCouldNotPlayReason);
  reason = redactUrls(reason);
  const bool live = _isLiveItem(attempt->item);
  PlaybackFailure failure = PlaybackFailure::none;
  if (!live) {
    if (const auto cls = classifyPlaybackFailure(reason)) {
      failure = *cls;
    } else if (attempt->formatSeen) {
      failure = PlaybackFailure::format;
    }
  }
  // 11. A reconnect goes on recovering; a first attempt waits for the user.
  if (attempt->reconnect) {
    if (live || progressed_) {
      _retry(reason, attempt->startAt, RecoveryNote::none);
    } else {
      _giveUp(reason, failure);
    }
    return;
  }
  phase_ = PlayerPhase::error;
  errorText_ = reason;
  failure_ = failure;
  _notify();
}

// ---------------------------------------------------------------------------
// Engine listeners

void PlayerController::_enterBuffering() {
  if (phase_ != PlayerPhase::buffering) phase_ = PlayerPhase::buffering;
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
      if (seeking_) seekBuffered_ = true;
      _notify();
      break;
    case EngineStatus::playing: {
      if (stallFlagged_ && bufferingSince_) _stallEnded(scheduler_.now());
      phase_ = PlayerPhase::playing;
      bufferingSince_.reset();
      stallFlagged_ = false;
      ended_ = false;
      if (seeking_ && seekBuffered_ && seekReached_) _endSeek();
      _notify();
      break;
    }
    case EngineStatus::opening: break;
    case EngineStatus::failed: {
      std::optional<std::string> error;
      if (engine_) error = engine_->error();
      _onLost(error ? *error : std::string(kInterruptedReason));
      break;
    }
    case EngineStatus::ended: {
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
    if (state.position > Duration::zero()) resumePosition_ = state.position;
    if (state.position >= seconds(2)) progressed_ = true;
  }
  if (state.duration >= seconds(10)) knownDuration_ = state.duration;
  // Pausing or resuming while the engine waits for data moves the phase.
  if (engineStatus_ == EngineStatus::buffering && state.playing != previous.playing) {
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

void PlayerController::_onEngineTracks(const MediaTracks& tracks) {
  tracks_.set(tracks);
  if (!engine_) return;
  const std::shared_ptr<PlaybackEngine> engine = engine_;
  // Audio, once per attempt, at the first set that has audio tracks.
  if (!audioApplied_ && !tracks.audio.empty()) {
    audioApplied_ = true;
    if (const auto wanted = preferences_->audioLanguage()) {
      for (const MediaTrack& track : tracks.audio) {
        if (!track.language || !sameLanguage(*track.language, *wanted)) continue;
        if (track.id != tracks.audioId) {
          try {
            engine->selectAudio(track.id, [](std::exception_ptr) {});
          } catch (...) {
          }
        }
        break;
      }
    }
  }
  // Subtitles, once per attempt.
  if (!tracks.subtitlesSupported || tracks.isEmpty() || subtitlesApplied_) return;
  const auto wanted = preferences_->subtitleLanguage();
  if (!wanted) return;
  if (*wanted == "off") {
    subtitlesApplied_ = true;
    if (tracks.subtitleId) {
      try {
        engine->selectSubtitle(std::nullopt, [](std::exception_ptr) {});
      } catch (...) {
      }
    }
    return;
  }
  if (tracks.subtitles.empty()) return;
  subtitlesApplied_ = true;
  for (const MediaTrack& track : tracks.subtitles) {
    if (!track.language || !sameLanguage(*track.language, *wanted)) continue;
    if (track.id != tracks.subtitleId) {
      try {
        engine->selectSubtitle(track.id, [](std::exception_ptr) {});
      } catch (...) {
      }
    }
    break;
  }
}

// ---------------------------------------------------------------------------
// Pause, volume, fit, seek

void PlayerController::togglePause() {
  if (!engine_) return;
  try {
    if (engine_->state().value().playing) {
      engine_->pause([](std::exception_ptr) {});
    } else {
      engine_->play([](std::exception_ptr) {});
    }
  } catch (...) {
  }
}

void PlayerController::_applyVolume() {
  if (!engine_) return;
  try {
    engine_->setVolume(muted_ ? 0.0 : volume_, [](std::exception_ptr) {});
  } catch (...) {
  }
}

void PlayerController::setVolume(double volume) {
  if (disposed_) return;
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
  if (engine_) engine_->setVideoFit(fit);
  _notify();
  try {
    preferences_->setFit(fit);
  } catch (...) {
  }
}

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
  seekTo(playback_.value().position + delta);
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

void PlayerController::_stopTimers() {
  cancelTimer(scheduler_, stallTimer_);
  cancelTimer(scheduler_, healthTimer_);
  cancelTimer(scheduler_, backOffTimer_);
  cancelTimer(scheduler_, seekShortTimer_);
  cancelTimer(scheduler_, seekLongTimer_);
  // A seek of an attempt that is over can never finish.
  seeking_ = false;
  seekTarget_.reset();
}

// ---------------------------------------------------------------------------
// Tracks

void PlayerController::selectAudio(const std::string& id) {
  if (!engine_) return;
  audioApplied_ = true;
  std::optional<std::string> language;
  if (const MediaTrack* track = tracks_.value().audioById(id)) language = track->language;
  std::weak_ptr<int> weak = alive_;
  try {
    engine_->selectAudio(id, [this, weak, language](std::exception_ptr error) {
      if (error || weak.expired() || !language) return;
      try {
        preferences_->setAudioLanguage(*language);
      } catch (...) {
      }
    });
  } catch (...) {
  }
}

void PlayerController::selectSubtitle(const std::optional<std::string>& id) {
  if (!engine_) return;
  subtitlesApplied_ = true;
  std::optional<std::string> language;
  if (!id) {
    language = "off";
  } else if (const MediaTrack* track = tracks_.value().subtitleById(*id)) {
    language = track->language;
  }
  std::weak_ptr<int> weak = alive_;
  try {
    engine_->selectSubtitle(id, [this, weak, language](std::exception_ptr error) {
      if (error || weak.expired() || !language) return;
      try {
        preferences_->setSubtitleLanguage(*language);
      } catch (...) {
      }
    });
  } catch (...) {
  }
}

std::optional<std::string> PlayerController::cycleAudio() {
  const MediaTracks& tracks = tracks_.value();
  if (tracks.audio.size() < 2) return std::nullopt;
  std::size_t next = 0;
  for (std::size_t i = 0; i < tracks.audio.size(); ++i) {
    if (tracks.audio[i].id == tracks.audioId) {
      next = (i + 1) % tracks.audio.size();
      break;
    }
  }
  const MediaTrack chosen = tracks.audio[next];
  selectAudio(chosen.id);
  return chosen.label;
}

std::optional<std::string> PlayerController::cycleSubtitles() {
  const MediaTracks& tracks = tracks_.value();
  if (tracks.subtitles.empty()) return std::nullopt;
  std::size_t next = 0;
  for (std::size_t i = 0; i < tracks.subtitles.size(); ++i) {
    if (tracks.subtitles[i].id == tracks.subtitleId) {
      next = i + 1;
      break;
    }
  }
  if (next >= tracks.subtitles.size()) {
    selectSubtitle(std::nullopt);
    return std::nullopt;
  }
  const MediaTrack chosen = tracks.subtitles[next];
  selectSubtitle(chosen.id);
  return chosen.label;
}

// ---------------------------------------------------------------------------
// Up next, queries

void PlayerController::hideUpNext() {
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
    case PlayerPhase::reconnecting: return true;
    default: return false;
  }
}

bool PlayerController::inCredits() const {
  if (!channel_ || _isLiveItem(*channel_)) return false;
  if (phase_ != PlayerPhase::playing && phase_ != PlayerPhase::buffering) return false;
  const PlaybackState& state = playback_.value();
  if (state.duration < std::chrono::minutes(5) || state.position <= Duration::zero()) return false;
  const Duration window = channel_->kind == ContentKind::series ? Duration(seconds(60))
                                                                 : WatchProgress::creditsWindow(state.duration);
  return state.duration - state.position <= window;
}

void PlayerController::diagnostics(std::function<void(std::vector<DiagnosticLine>)> done) {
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

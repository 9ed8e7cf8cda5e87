// The opening half of PlayerController: one attempt to play an item, from
// releasing the previous engine and the reconnect back-off to the request and
// the engine order, with each engine kind tried in turn until one opens, and
// the outcome when none does.

#include <utility>

#include "player/engine_policy.h"
#include "player/player_controller.h"
#include "player/url_parts.h"
#include "util/log.h"
#include "util/redact.h"
#include "util/text.h"

namespace tavero {

using std::chrono::seconds;

namespace {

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
  // 4. A first start waits for the ad gate (a reconnect never does), and is
  // dropped when another item was chosen meanwhile.
  if (!attempt->reconnect) {
    if (adGate_ == nullptr) {
      _startEngines(attempt);
      return;
    }
    adGate_->beforeStart([this, weak = std::weak_ptr<int>(alive_), attempt](std::exception_ptr error) {
      if (weak.expired()) return;
      // An ad that failed never keeps the stream from playing.
      if (error) debugLog("ad before start failed: " + errorMessage(error, nullptr));
      if (_stale(attempt->number)) return;
      _startEngines(attempt);
    });
    return;
  }
  _waitBackOff(attempt);
}

void PlayerController::_waitBackOff(const std::shared_ptr<Attempt>& attempt) {
  // 5. A reconnect waits its back-off first.
  cancelTimer(scheduler_, backOffTimer_);
  backOffTimer_ = scheduler_.schedule(_backOff(), _guard([this, attempt] {
                                        backOffTimer_ = 0;
                                        if (_stale(attempt->number)) return;
                                        _startEngines(attempt);
                                      }));
}

void PlayerController::_startEngines(const std::shared_ptr<Attempt>& attempt) {
  const PlayItem& item = attempt->item;
  // Only network streams reach an engine: a list from a server must not make
  // the player open a local file or one of libmpv's own sources. Such an
  // item ends as an incompatible format, live or not, without a retry.
  if (!isNetworkStreamUrl(item.url)) {
    _refuseNonNetwork();
    return;
  }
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

void PlayerController::_refuseNonNetwork() {
  const std::string reason(kNotNetworkStreamText);
  _addTrace("sin motor falló: " + reason);
  engineKind_.reset();
  phase_ = PlayerPhase::error;
  errorText_ = reason;
  failure_ = PlaybackFailure::format;
  _notify();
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

}  // namespace tavero

/*
 * Opens a stream on a platform video player and mirrors that player's value into the engine's
 * observable state and status. The path runs from open through the player's initialisation to
 * _poll, which decides when playback has started; after that _onValue derives the status from each
 * value change. A filled openDone_ means that opening is still pending, and _started and _fail
 * empty it before calling it, so only the first outcome is reported. timer_ serves first as the
 * initialisation limit and then as the poll timer.
 */
#include "player/native_playback_engine.h"

#include <algorithm>
#include <cmath>

#include "util/log.h"
#include "util/redact.h"

namespace tavero {
namespace {

using std::chrono::milliseconds;

// Without a line break find_first_of gives npos and the whole text is kept; "403
// Forbidden\r\nbody" gives "403 Forbidden".
std::string firstLine(std::string_view text) { return std::string(text.substr(0, text.find_first_of("\r\n"))); }

// Integer division drops the fraction: 1,999 microseconds give 1 ms.
long long wholeMs(Duration value) { return static_cast<long long>(value.count() / 1000); }

// The platform player of a platform that has none: initialising it fails.
class UnavailablePlatformPlayer final : public PlatformVideoPlayer {
 public:
  // Completes before returning, so the caller must have its own state ready before the call.
  void initialize(Done done) override {
    done(std::make_exception_ptr(PlaybackException(std::string(kNoPlatformPlayerText))));
  }
  void play() override {}
  void pause() override {}
  void seekTo(Duration) override {}
  void setVolume(double) override {}
  [[nodiscard]] const PlatformPlayerValue& value() const override { return value_; }
  ListenerId listen(std::function<void()>) override { return 0; }
  void unlisten(ListenerId) override {}
  void dispose(std::function<void()> done) override { done(); }

 private:
  PlatformPlayerValue value_;
};

}  // namespace

std::unique_ptr<PlatformVideoPlayer> createUnavailablePlatformPlayer(const std::string&, bool,
                                                                     const std::map<std::string, std::string>&) {
  return std::make_unique<UnavailablePlatformPlayer>();
}

// The initial track set is empty and marks subtitles as unsupported, matching selectSubtitle,
// which only completes.
NativePlaybackEngine::NativePlaybackEngine(Scheduler& scheduler, PlatformPlayerFactory factory)
    : PlaybackEngine(MediaTracks{{}, {}, std::nullopt, std::nullopt, false}),
      scheduler_(scheduler),
      factory_(std::move(factory)) {}

NativePlaybackEngine::~NativePlaybackEngine() {
  if (!disposed_) dispose([] {});
}

void NativePlaybackEngine::open(const StreamRequest& request, Done done) {
  if (disposed_) {
    done(std::make_exception_ptr(PlaybackException(std::string(kPlaybackCancelledText))));
    return;
  }
  request_ = request;
  // Stored before _openUrl, because a failure there is reported through openDone_.
  openDone_ = std::move(done);
  _openUrl(request.url, request, false);
}

void NativePlaybackEngine::_openUrl(const std::string& url, const StreamRequest& request, bool hls) {
  try {
    const bool hint = hls || detectStreamFormat(url) == StreamFormat::hls;
    player_ = factory_(url, hint, request.headers);
    // An empty result from the factory takes the same path as an exception it throws: the catch
    // below hands both to _fail.
    if (!player_) throw PlaybackException(std::string(kNoPlatformPlayerText));
  } catch (...) {
    _fail(std::current_exception());
    return;
  }
  // Initialisation has a limit of its own.
  std::weak_ptr<int> weak = alive_;
  // Scheduled before initialize, which may complete at once; its callback then finds this timer
  // and cancels it. In the reverse order the limit would stay armed after initialisation had
  // finished.
  timer_ = scheduler_.schedule(kStartLimit, [this, weak] {
    if (weak.expired()) return;
    timer_ = 0;
    _failText(kStartTimeoutText);
  });
  player_->initialize([this, weak](std::exception_ptr error) {
    // The weak pointer is tested first because openDone_ may only be read while the engine exists.
    // An empty openDone_ means that the time limit or dispose has already settled the opening, so
    // a late result is ignored.
    if (weak.expired() || !openDone_) return;
    cancelTimer(scheduler_, timer_);
    if (error) {
      _fail(error);
      return;
    }
    _afterInitialize();
  });
}

void NativePlaybackEngine::_afterInitialize() {
  if (disposed_) return _failText(kPlaybackCancelledText);
  if (request_.startAt > Duration::zero()) player_->seekTo(request_.startAt);
  if (disposed_) return _failText(kPlaybackCancelledText);
  valueListener_ = player_->listen([this] { _onValue(); });
  player_->play();
  const SteadyTime now = scheduler_.now();
  // Polling gets a fresh limit: if initialisation took 15 s, the stream still has 20 s from here
  // to start.
  deadline_ = now + kStartLimit;
  steadySince_ = now;
  _poll();
}

// Each run either settles the opening or schedules the next one. Player errors are checked before
// signs of a start, and the deadline comes last, so a stream that qualifies on the final poll
// still succeeds.
void NativePlaybackEngine::_poll() {
  if (!openDone_) return;
  if (disposed_ || !player_) return _failText(kPlaybackCancelledText);
  const PlatformPlayerValue& value = player_->value();
  if (value.errorDescription) return _failText(firstLine(*value.errorDescription));
  if (value.position > milliseconds(300)) return _started();
  const SteadyTime now = scheduler_.now();
  // Restarts the steady period whenever the player is not playing, is buffering or has no picture
  // width. A stream whose position stays at 0 thus counts as started after 2000 ms without such an
  // interruption.
  if (!value.playing || value.buffering || value.width <= 0) steadySince_ = now;
  if (now - steadySince_ >= milliseconds(2000)) return _started();
  if (now > deadline_) return _failText(kStartTimeoutText);
  std::weak_ptr<int> weak = alive_;
  timer_ = scheduler_.schedule(kPollPeriod, [this, weak] {
    if (weak.expired()) return;
    timer_ = 0;
    _poll();
  });
}

void NativePlaybackEngine::_started() {
  publishStatus(EngineStatus::playing);
  Done done = std::move(openDone_);
  openDone_ = nullptr;
  done(nullptr);
  // Audio tracks would be loaded here where the platform player can list
  // them; no platform player of this system can, so tracks keep their start
  // value.
}

void NativePlaybackEngine::_onValue() {
  if (disposed_ || !player_) return;
  // A copy, since setting the state runs listeners synchronously and the player's own value may
  // change or go away meanwhile.
  const PlatformPlayerValue value = player_->value();
  state().set(PlaybackState{value.playing, value.position, std::nullopt, value.duration});
  // While opening, only the state is published; _poll reads errors itself and decides the first
  // status.
  if (status().value() == EngineStatus::opening) return;
  const bool reallyEnded = value.completed && !value.playing;
  if (reallyEnded || value.errorDescription) {
    debugLog("ExoPlayer: completed=" + std::string(value.completed ? "true" : "false") + " error=" +
             redactUrls(value.errorDescription.value_or("")) + " pos=" + std::to_string(wholeMs(value.position)) +
             "ms dur=" + std::to_string(wholeMs(value.duration)) + "ms");
  }
  // The end takes precedence over an error in the same value. The error text is set before the
  // status, so status listeners can already read it.
  if (reallyEnded) {
    setError("pos " + std::to_string(wholeMs(value.position)) + " ms, dur " + std::to_string(wholeMs(value.duration)) +
             " ms, búfer - ms, video " + std::to_string(value.width) + "x" + std::to_string(value.height) +
             ", reproduciendo " + (value.playing ? "true" : "false"));
    publishStatus(EngineStatus::ended);
  } else if (!value.errorDescription) {
    if (value.buffering) {
      publishStatus(EngineStatus::buffering);
    } else if (value.playing) {
      // A paused player that is not buffering matches neither branch and keeps its previous
      // status.
      publishStatus(EngineStatus::playing);
    }
  } else {
    setError(firstLine(*value.errorDescription));
    publishStatus(EngineStatus::failed);
  }
}

void NativePlaybackEngine::_fail(std::exception_ptr error) {
  if (!openDone_) return;
  // Rethrown to sort it by type: a PlaybackException passes unchanged, other standard exceptions
  // keep their first line unless the engine is disposed, and anything else becomes the cancelled
  // text.
  try {
    std::rethrow_exception(error);
  } catch (const PlaybackException&) {
  } catch (const std::exception& other) {
    error = std::make_exception_ptr(
        PlaybackException(disposed_ ? std::string(kPlaybackCancelledText) : firstLine(other.what())));
  } catch (...) {
    error = std::make_exception_ptr(PlaybackException(std::string(kPlaybackCancelledText)));
  }
  cancelTimer(scheduler_, timer_);
  Done done = std::move(openDone_);
  openDone_ = nullptr;
  done(error);
}

void NativePlaybackEngine::_failText(std::string_view text) {
  _fail(std::make_exception_ptr(PlaybackException(std::string(text))));
}

void NativePlaybackEngine::play(Done done) {
  if (player_ && !disposed_) player_->play();
  done(nullptr);
}

void NativePlaybackEngine::pause(Done done) {
  if (player_ && !disposed_) player_->pause();
  done(nullptr);
}

void NativePlaybackEngine::seek(Duration position, Done done) {
  if (player_ && !disposed_) player_->seekTo(position);
  done(nullptr);
}

void NativePlaybackEngine::setVolume(double volume, Done done) {
  // Finite values are clamped, so 1.5 becomes 1.0. NaN and both infinities give silence, as clamp
  // would let NaN through.
  if (player_ && !disposed_) player_->setVolume(std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0);
  done(nullptr);
}

void NativePlaybackEngine::selectAudio(const std::string&, Done done) {
  // No platform player of this system can switch audio tracks.
  done(nullptr);
}

void NativePlaybackEngine::selectSubtitle(const std::optional<std::string>&, Done done) { done(nullptr); }

void NativePlaybackEngine::applyBuffer(const BufferPlan&, Done done) { done(nullptr); }

void NativePlaybackEngine::dispose(std::function<void()> done) {
  if (disposed_) {
    if (done) done();
    return;
  }
  disposed_ = true;
  cancelTimer(scheduler_, timer_);
  // Runs before the listeners are dropped and does nothing if opening was already settled.
  _failText(kPlaybackCancelledText);
  std::unique_ptr<PlatformVideoPlayer> player = std::move(player_);
  dropListeners();
  if (!player) {
    if (done) done();
    return;
  }
  player->unlisten(valueListener_);
  // The release gets at most 10 s; done runs once either way.
  auto pending = std::make_shared<std::function<void()>>(std::move(done));
  // Shared by the timer and the player's release callback; whichever comes first empties pending,
  // and the other finds nothing to call. It captures no engine pointer, so it may run after the
  // engine is destroyed.
  auto finish = [pending] {
    if (!*pending) return;
    auto call = std::move(*pending);
    *pending = nullptr;
    call();
  };
  scheduler_.schedule(milliseconds(10'000), finish);
  PlatformVideoPlayer* raw = player.get();
  auto owner = std::make_shared<std::unique_ptr<PlatformVideoPlayer>>(std::move(player));
  try {
    // The callback holds owner, which keeps the player alive while its release is pending, even
    // after this method returns.
    raw->dispose([owner, finish] { finish(); });
  } catch (...) {
    finish();
  }
}

}  // namespace tavero

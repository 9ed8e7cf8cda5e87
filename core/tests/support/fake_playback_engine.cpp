/*
 * Stands in for a player engine whose open stays pending until the test settles it. open stores
 * the request and the callback; succeedOpen, failOpen, failOpenWithOtherError or the first dispose
 * then uses up that callback through finishOpen. The other operations that take a callback call it
 * before they return. Nothing here starts a thread or a timer, so events happen in the order the
 * test makes its calls.
 */
#include "support/fake_playback_engine.h"

#include <algorithm>
#include <stdexcept>

namespace tavero::test {

BufferPlan FakePlaybackEngine::startBufferValues() {
  BufferPlan values;
  values.readAhead = std::chrono::hours(1000);
  values.maxBytes = 64 * kMebibyte;
  return values;
}

FakePlaybackEngine::FakePlaybackEngine(EngineKind kind, int serial)
    : kind_(kind), serial_(serial), bufferSettings_(startBufferValues()) {}

FakePlaybackEngine::~FakePlaybackEngine() = default;

void FakePlaybackEngine::open(const StreamRequest& request, Done done) {
  ++openCalls_;
  request_ = request;
  // The plan is laid over the start values, not over the settings in force, so an earlier
  // applyBuffer leaves nothing behind.
  bufferSettings_ = request.bufferPlan.over(startBufferValues());
  openDone_ = std::move(done);
  // Runs last, when the request and the callback are stored, so the hook may call succeedOpen or
  // failOpen at once.
  if (onOpen) onOpen(*this);
}

void FakePlaybackEngine::finishOpen(std::exception_ptr error) {
  if (!openDone_) throw std::logic_error("no open is pending");
  Done done = std::move(openDone_);
  // The member is cleared before the callback runs, so a callback that opens again can store a new
  // one without losing it. A moved-from std::function has an unspecified value, hence the explicit
  // reset.
  openDone_ = nullptr;
  done(error);
}

void FakePlaybackEngine::succeedOpen(std::optional<PlaybackState> state) {
  PlaybackState started;
  started.playing = true;
  started.position = request_ ? request_->startAt : Duration::zero();
  // State and status are set before the callback, so code running in it already sees the engine
  // playing.
  this->state().set(state.value_or(started));
  publishStatus(EngineStatus::playing);
  finishOpen(nullptr);
}

void FakePlaybackEngine::failOpen(const std::string& message) {
  setError(message);
  finishOpen(std::make_exception_ptr(PlaybackException(message)));
}

void FakePlaybackEngine::failOpenWithOtherError(const std::string& message) {
  // Unlike failOpen, this records no error text; the exception is the only sign of the failure.
  finishOpen(std::make_exception_ptr(std::runtime_error(message)));
}

void FakePlaybackEngine::reportPosition(Duration position) {
  PlaybackState next = state().value();
  next.position = position;
  state().set(next);
}

void FakePlaybackEngine::fail(const std::string& error) {
  // The text is set first, so a listener woken by the failed status can read it.
  setError(error);
  publishStatus(EngineStatus::failed);
}

void FakePlaybackEngine::play(Done done) {
  ++playCalls_;
  PlaybackState next = state().value();
  next.playing = true;
  state().set(next);
  if (pauseReportsBuffering) publishStatus(EngineStatus::playing);
  done(nullptr);
}

void FakePlaybackEngine::pause(Done done) {
  ++pauseCalls_;
  PlaybackState next = state().value();
  next.playing = false;
  state().set(next);
  if (pauseReportsBuffering) publishStatus(EngineStatus::buffering);
  done(nullptr);
}

void FakePlaybackEngine::seek(Duration position, Done done) {
  if (failSeek) {
    done(std::make_exception_ptr(std::runtime_error("seek failed")));
    return;
  }
  // Only successful seeks are recorded, and the position does not move; a test that needs it to
  // move calls reportPosition.
  seeks_.push_back(position);
  done(nullptr);
}

void FakePlaybackEngine::setVolume(double volume, Done done) {
  volume_ = std::clamp(volume, 0.0, 1.0);
  done(nullptr);
}

void FakePlaybackEngine::selectAudio(const std::string& id, Done done) {
  if (failTrackSelection) {
    done(std::make_exception_ptr(std::runtime_error("track rejected")));
    return;
  }
  audioSelections_.push_back(id);
  MediaTracks next = tracks().value();
  // The id is recorded above even if no such track exists, but the selection changes only for a
  // known one.
  if (next.audioById(id) != nullptr) next.audioId = id;
  tracks().set(next);
  done(nullptr);
}

void FakePlaybackEngine::selectSubtitle(const std::optional<std::string>& id, Done done) {
  if (failTrackSelection) {
    done(std::make_exception_ptr(std::runtime_error("track rejected")));
    return;
  }
  subtitleSelections_.push_back(id);
  MediaTracks next = tracks().value();
  // No id turns subtitles off, while an unknown id keeps the current selection.
  if (!id) {
    next.subtitleId.reset();
  } else if (next.subtitleById(*id) != nullptr) {
    next.subtitleId = id;
  }
  tracks().set(next);
  done(nullptr);
}

void FakePlaybackEngine::setVideoFit(VideoFit fit) { this->fit().set(fit); }

void FakePlaybackEngine::applyBuffer(const BufferPlan& plan, Done done) {
  appliedPlans_.push_back(plan);
  bufferSettings_ = plan.over(startBufferValues());
  done(nullptr);
}

void FakePlaybackEngine::dispose(std::function<void()> done) {
  ++disposeCalls_;
  // Later calls only count and call their callback. Listeners are dropped before the pending open
  // is cancelled.
  if (disposeCalls_ == 1) {
    dropListeners();
    if (openDone_) finishOpen(std::make_exception_ptr(PlaybackException(std::string(kPlaybackCancelledText))));
  }
  if (done) done();
}

void FakePlaybackEngine::diagnostics(std::function<void(std::vector<DiagnosticLine>)> done) {
  done({{"Decodificador", "h264", false}, {"Cuadros perdidos", "3", true}});
}

std::shared_ptr<PlaybackEngine> FakeEngineFactory::make(EngineKind kind) {
  // The serial is the engine's index in engines_, so the first one made has serial 0.
  auto engine = std::make_shared<FakePlaybackEngine>(kind, static_cast<int>(engines_.size()));
  // The hook is copied here; changing the factory's onOpen later does not affect engines already
  // made.
  engine->onOpen = onOpen;
  engines_.push_back(engine);
  return engine;
}

}  // namespace tavero::test

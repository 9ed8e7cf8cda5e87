#pragma once
// A playback engine the test drives by hand: it records every call, and the
// test decides when open succeeds or fails and what the engine reports
// afterwards. Operations other than open and dispose complete at once
// (successfully, unless the test asks for a failure).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/playback_engine.h"

namespace tavero::test {

class FakePlaybackEngine final : public PlaybackEngine {
 public:
  /// The start values a real engine has for the settings a buffer plan may
  /// leave out.
  static BufferPlan startBufferValues();

  explicit FakePlaybackEngine(EngineKind kind = EngineKind::mpv, int serial = 0);
  ~FakePlaybackEngine() override;

  // PlaybackEngine
  [[nodiscard]] EngineKind kind() const override { return kind_; }
  void open(const StreamRequest& request, Done done) override;
  void play(Done done) override;
  void pause(Done done) override;
  void seek(Duration position, Done done) override;
  void setVolume(double volume, Done done) override;
  void selectAudio(const std::string& id, Done done) override;
  void selectSubtitle(const std::optional<std::string>& id, Done done) override;
  void setVideoFit(VideoFit fit) override;
  void applyBuffer(const BufferPlan& plan, Done done) override;
  void dispose(std::function<void()> done) override;
  void diagnostics(std::function<void(std::vector<DiagnosticLine>)> done) override;

  // Scripting.
  /// Completes a pending open: status playing, state playing at the request's
  /// start position (or the given state).
  void succeedOpen(std::optional<PlaybackState> state = std::nullopt);
  /// Fails a pending open with a PlaybackException of this text.
  void failOpen(const std::string& message);
  /// Fails a pending open with a plain std::runtime_error.
  void failOpenWithOtherError(const std::string& message);
  void report(EngineStatus status) { publishStatus(status); }
  void reportState(const PlaybackState& state) { this->state().set(state); }
  /// Moves the position (and keeps the rest of the state).
  void reportPosition(Duration position);
  void reportTracks(const MediaTracks& tracks) { this->tracks().set(tracks); }
  /// Records an error text, then reports failed.
  void fail(const std::string& error);
  /// Records an error text (for an ended report).
  void recordError(const std::string& error) { setError(error); }

  // What happened.
  [[nodiscard]] bool openPending() const { return static_cast<bool>(openDone_); }
  [[nodiscard]] const std::optional<StreamRequest>& request() const { return request_; }
  [[nodiscard]] int serial() const { return serial_; }
  [[nodiscard]] int disposeCalls() const { return disposeCalls_; }
  [[nodiscard]] bool disposed() const { return disposeCalls_ > 0; }
  [[nodiscard]] int openCalls() const { return openCalls_; }
  [[nodiscard]] std::optional<double> volume() const { return volume_; }
  [[nodiscard]] const std::vector<Duration>& seeks() const { return seeks_; }
  [[nodiscard]] const std::vector<BufferPlan>& appliedPlans() const { return appliedPlans_; }
  /// The complete buffer settings in force (start values where a plan
  /// leaves a field out).
  [[nodiscard]] const BufferPlan& bufferSettings() const { return bufferSettings_; }
  [[nodiscard]] const std::vector<std::string>& audioSelections() const { return audioSelections_; }
  [[nodiscard]] const std::vector<std::optional<std::string>>& subtitleSelections() const {
    return subtitleSelections_;
  }
  [[nodiscard]] int pauseCalls() const { return pauseCalls_; }
  [[nodiscard]] int playCalls() const { return playCalls_; }
  [[nodiscard]] VideoFit fitSet() { return fit().value(); }

  /// Runs at the end of each open call, to script engines that all behave
  /// alike (fail at once, open after a delay, ...).
  std::function<void(FakePlaybackEngine&)> onOpen;

  /// Operations that fail from now on (seek, selectAudio, selectSubtitle).
  bool failSeek = false;
  bool failTrackSelection = false;
  /// pause() also reports buffering, the way libmpv's idle flag does.
  bool pauseReportsBuffering = false;

 private:
  void finishOpen(std::exception_ptr error);

  EngineKind kind_;
  int serial_;
  Done openDone_;
  std::optional<StreamRequest> request_;
  int openCalls_ = 0;
  int disposeCalls_ = 0;
  std::optional<double> volume_;
  std::vector<Duration> seeks_;
  std::vector<BufferPlan> appliedPlans_;
  BufferPlan bufferSettings_;
  std::vector<std::string> audioSelections_;
  std::vector<std::optional<std::string>> subtitleSelections_;
  int pauseCalls_ = 0;
  int playCalls_ = 0;
};

/// Makes FakePlaybackEngines for a controller and keeps every one it made,
/// so a test can script the engine of the current attempt. onOpen, when set,
/// runs inside each open (for scenarios where every open behaves alike).
class FakeEngineFactory {
 public:
  std::function<void(FakePlaybackEngine&)> onOpen;

  std::shared_ptr<PlaybackEngine> make(EngineKind kind);
  /// A factory function for PlayerController.
  std::function<std::shared_ptr<PlaybackEngine>(EngineKind)> function() {
    return [this](EngineKind kind) { return make(kind); };
  }

  [[nodiscard]] const std::vector<std::shared_ptr<FakePlaybackEngine>>& engines() const { return engines_; }
  [[nodiscard]] FakePlaybackEngine& last() const { return *engines_.back(); }
  [[nodiscard]] std::size_t count() const { return engines_.size(); }

 private:
  std::vector<std::shared_ptr<FakePlaybackEngine>> engines_;
};

}  // namespace tavero::test

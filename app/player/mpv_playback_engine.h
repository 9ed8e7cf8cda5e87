#pragma once
// MpvPlaybackEngine: the playback engine on libmpv.
//
// Each engine plays one StreamRequest in a player of its own: open creates
// the player (and, with video, the output a video item binds to), turns
// libmpv's property changes, events and error messages into the engine's
// status, state, tracks and error text, and dispose destroys the player.
// Everything runs on the Qt event loop of the thread that made the engine;
// libmpv's wake-ups are posted there.
//
// Safety: the player never reads the user's mpv configuration, runs no
// scripts or downloader programs, may only open the protocols of the
// stream's own scheme (a remote playlist cannot reach a local file), and
// drops request headers that would inject header lines. HTTP statuses that
// libavformat only reports as warnings (403, 401, ...) are added to the
// error text, so failures can be classified as the provider's.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/mpv_rules.h"
#include "player/playback_engine.h"

struct mpv_event;
struct mpv_node;

namespace tavero {

class MpvPlayer;
class MpvVideoOutput;

struct MpvEngineConfig {
  /// Make a video output for a video item to render. Without one the
  /// player keeps vo=null (decoding for tests and measurements).
  bool video = true;
  /// Where the disk cache lives (a private folder); absent keeps the
  /// demuxer cache in memory.
  std::optional<std::string> cacheDir;
  /// How long playback may take to start.
  std::chrono::milliseconds startLimit{20'000};
  /// How long open waits for a video item's render context before it loads
  /// the stream anyway (the picture then joins when the context appears).
  std::chrono::milliseconds renderWait{2'000};
  /// Set after the start options (tests: ao=null).
  std::vector<MpvOption> extraOptions;
  /// Localized texts of the statistics rows and the track labels.
  DiagnosticLabels labels;
  TrackLabelWords words = defaultTrackLabelWords();

  /// Words used until the message table supplies its own: the language code
  /// as the language name, "Track N", "Mono".
  static TrackLabelWords defaultTrackLabelWords();
};

class MpvPlaybackEngine final : public PlaybackEngine {
 public:
  explicit MpvPlaybackEngine(MpvEngineConfig config = {});
  ~MpvPlaybackEngine() override;
  MpvPlaybackEngine(const MpvPlaybackEngine&) = delete;
  MpvPlaybackEngine& operator=(const MpvPlaybackEngine&) = delete;

  [[nodiscard]] EngineKind kind() const override { return EngineKind::mpv; }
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

  /// What a video item binds to; null before open, without video and after
  /// dispose.
  [[nodiscard]] MpvVideoOutput* videoOutput() const { return output_.get(); }
  [[nodiscard]] bool disposed() const { return disposed_; }
  [[nodiscard]] bool started() const { return started_; }
  /// When libmpv first reported playback running (the first frame shown and
  /// the audio ready); for measurements.
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> firstRestartAt() const { return firstRestartAt_; }

 private:
  using Reply = std::function<void(int error, const mpv_event* event)>;

  // Events and property changes (mpv_engine_events.cpp).
  void _observe();
  void _drain();
  void _handle(const mpv_event& event);
  void _onProperty(std::uint64_t id, const mpv_event& event);
  void _onLogMessage(const mpv_event& event);
  void _onEndFile(const mpv_event& event);
  void _onErrorText(const std::string& text);
  void _onPosition(Duration position);
  void _updateBuffering();
  void _publish(const MpvStatePublisher::Update& update);
  // The track list (mpv_engine_tracks.cpp).
  void _onTrackList(const mpv_node& node);
  void _refreshTracks();
  // Opening (mpv_playback_engine.cpp).
  void _attachVideo();
  void _openStep(int step);
  void _load();
  void _finishOpen(std::exception_ptr error);
  void _failOpen(const std::string& message);
  void _applyBufferSteps(std::shared_ptr<std::vector<MpvOption>> steps, std::size_t index, Done done);

  // Asynchronous requests; reply runs with libmpv's result code (negative on
  // failure) on the event loop, or with an error code at dispose.
  void _setAsync(const std::string& name, const std::string& value, Reply reply);
  void _setNodeAsync(const std::string& name, mpv_node* node, Reply reply);
  void _commandAsync(const std::vector<std::string>& args, Reply reply);
  void _commandNodeAsync(mpv_node* node, Reply reply);
  void _getAsync(const std::string& name, Reply reply);
  std::uint64_t _track(Reply reply);
  [[nodiscard]] std::optional<std::string> _getString(const char* name) const;
  [[nodiscard]] bool _alive() const { return !disposed_ && player_ != nullptr; }

  MpvEngineConfig config_;
  /// Context of queued calls and timers; its destruction drops them.
  std::unique_ptr<QObject> context_;
  std::shared_ptr<MpvPlayer> player_;
  std::unique_ptr<MpvVideoOutput> output_;
  StreamRequest request_;
  Done openDone_;
  bool opening_ = false;
  bool disposed_ = false;
  bool started_ = false;
  bool loaded_ = false;
  bool videoAttached_ = false;

  std::map<std::uint64_t, Reply> replies_;
  std::uint64_t lastReply_ = 0;

  std::vector<MpvTrack> trackList_;
  bool trackListReceived_ = false;
  MpvIdleFlags flags_;
  bool bufferingReported_ = false;
  MpvStatePublisher publisher_;
  bool endReached_ = false;
  /// The last HTTP status line libavformat warned about.
  std::optional<std::string> httpStatus_;
  std::optional<std::string> startValueCacheSecs_;
  std::optional<std::string> startValueReadahead_;
  std::unique_ptr<QTimer> startTimer_;
  std::unique_ptr<QTimer> renderWaitTimer_;
  std::unique_ptr<QTimer> endFileTimer_;
  std::optional<int> endFileError_;
  std::optional<std::chrono::steady_clock::time_point> firstRestartAt_;
};

}  // namespace tavero

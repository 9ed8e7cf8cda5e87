#pragma once
// The contract between the player controller and the code that decodes a
// stream, and the values that travel between engine, controller and views.
//
// The controller makes a fresh engine for every opening attempt, opens one
// StreamRequest on it, listens to its observable values and disposes it when
// the attempt ends. An engine is never reused.
//
// Threading: every operation is called on the application's event loop, and
// every completion callback and notification runs there too. Completion
// callbacks run exactly once and may run before the call returns.

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "player/buffer_plan.h"
#include "player/stream_format.h"
#include "util/listeners.h"

namespace tavero {

/// Media times: microsecond resolution.
using Duration = std::chrono::microseconds;

/// The engines, in this order: the platform's own video player and libmpv.
enum class EngineKind { native, mpv };

/// "native" or "mpv", as trace and debug lines write them.
[[nodiscard]] std::string_view engineKindName(EngineKind kind) noexcept;

/// Where an engine is.
///   opening:   initial; the stream is being opened
///   playing:   playback started and is not waiting for data
///   buffering: playback started and waits for data
///   failed:    a fatal error after the start (final; `error` holds the text)
///   ended:     the media reached its end (more data may still follow)
enum class EngineStatus { opening, playing, buffering, failed, ended };

[[nodiscard]] std::string_view engineStatusName(EngineStatus status) noexcept;

/// The engine's playback state. Immutable value.
struct PlaybackState {
  /// Playing, as opposed to paused by the user (or at the end of a film).
  bool playing = false;
  Duration position{0};
  /// Media buffered ahead of position; absent until the engine knows it.
  std::optional<Duration> bufferAhead;
  /// Length of the media; zero while unknown and for live streams.
  Duration duration{0};

  bool operator==(const PlaybackState&) const = default;

  /// A duration under 2 s. Engines whose live durations grow (libmpv) make
  /// this false for live streams: the controller judges liveness by the item.
  [[nodiscard]] bool isLive() const { return duration < std::chrono::seconds(2); }

  /// The fields copyWith can replace; an absent field keeps its value (so
  /// bufferAhead can never be cleared through it).
  struct Changes {
    std::optional<bool> playing{};
    std::optional<Duration> position{};
    std::optional<Duration> bufferAhead{};
    std::optional<Duration> duration{};
  };
  [[nodiscard]] PlaybackState copyWith(const Changes& changes) const;
};

struct MediaTrack {
  /// The engine's own identifier of the track.
  std::string id;
  /// Shown in the tracks menu.
  std::string label;
  /// Normalised language code, when the track declares one.
  std::optional<std::string> language;

  bool operator==(const MediaTrack&) const = default;
};

struct MediaTracks {
  std::vector<MediaTrack> audio;
  std::vector<MediaTrack> subtitles;
  std::optional<std::string> audioId;
  /// Absent: subtitles are off.
  std::optional<std::string> subtitleId;
  /// Whether the engine can show subtitles at all.
  bool subtitlesSupported = true;

  bool operator==(const MediaTracks&) const = default;

  /// Both lists empty.
  [[nodiscard]] bool isEmpty() const { return audio.empty() && subtitles.empty(); }
  /// The first track of the list whose id equals the argument.
  [[nodiscard]] const MediaTrack* audioById(std::string_view id) const;
  [[nodiscard]] const MediaTrack* subtitleById(std::string_view id) const;
};

/// What an engine opens; built by the controller for each attempt.
struct StreamRequest {
  std::string url;
  /// Start a live HLS stream at its newest segment.
  bool liveEdge = false;
  /// Position to start from; zero from the beginning.
  Duration startAt{0};
  /// Applied before loading.
  BufferPlan bufferPlan;
  /// Sent with every request for the stream (User-Agent, Referer, ...).
  std::map<std::string, std::string> headers;

  bool operator==(const StreamRequest&) const = default;
};

/// The failure of an engine's open. The message is Spanish when it is one of
/// the engine's fixed texts, else the engine's or player's own text; callers
/// classify it (classifyPlaybackFailure) and redact it before showing or
/// logging it.
class PlaybackException : public std::runtime_error {
 public:
  explicit PlaybackException(const std::string& message) : std::runtime_error(message) {}
  [[nodiscard]] std::string message() const { return what(); }
};

/// The engine was disposed while opening.
inline constexpr std::string_view kPlaybackCancelledText = "Reproducción cancelada.";
/// Playback did not start within the engine's start limit.
inline constexpr std::string_view kStartTimeoutText = "El canal no arrancó a tiempo.";
/// The URL is not a network stream (isNetworkStreamUrl) and was never
/// handed to a player; it sorts as an incompatible format.
inline constexpr std::string_view kNotNetworkStreamText = "Formato no soportado: la dirección no es un flujo de red.";

/// One row of playback statistics (libmpv engine only).
struct DiagnosticLine {
  std::string label;
  std::string value;
  /// The value is a running count (the statistics panel shows its growth).
  bool counter = false;
  bool operator==(const DiagnosticLine&) const = default;
};

class PlaybackEngine {
 public:
  /// Completion of an operation: no error, or the failure.
  using Done = std::function<void(std::exception_ptr error)>;

  virtual ~PlaybackEngine() = default;

  [[nodiscard]] virtual EngineKind kind() const = 0;

  /// Loads the stream and starts playback. Completes only when playback has
  /// really started (the position moved past the start); status is then
  /// playing. Fails with a PlaybackException; status then stays opening.
  /// Called once per engine.
  virtual void open(const StreamRequest& request, Done done) = 0;
  /// Resumes playback; does nothing before open created the player.
  virtual void play(Done done) = 0;
  virtual void pause(Done done) = 0;
  /// Moves to an absolute position.
  virtual void seek(Duration position, Done done) = 0;
  /// 0 (silent) to 1 (full); values outside are clamped.
  virtual void setVolume(double volume, Done done) = 0;
  /// Switches the audio track; an unknown id changes nothing. Updates tracks.
  virtual void selectAudio(const std::string& id, Done done) = 0;
  /// Shows a subtitle track, or none for no id; an unknown id changes
  /// nothing. Updates tracks.
  virtual void selectSubtitle(const std::optional<std::string>& id, Done done) = 0;
  /// Sets fit; the picture follows it. Called before open and on each change.
  virtual void setVideoFit(VideoFit fit) = 0;
  /// Applies new buffering settings to the running player. Every setting is
  /// written: one the plan leaves out returns to the engine's start value
  /// (BufferPlan::over), so a lower level really undoes a higher one.
  virtual void applyBuffer(const BufferPlan& plan, Done done) = 0;
  /// Ends the engine. Safe at any time, while open is pending (open then
  /// fails with kPlaybackCancelledText) and more than once (later calls only
  /// complete). Releases the player within 10 s, notifies nobody afterwards,
  /// swallows release errors, then calls done.
  virtual void dispose(std::function<void()> done) = 0;
  /// Statistics rows; engines without statistics give an empty list.
  virtual void diagnostics(std::function<void(std::vector<DiagnosticLine>)> done) { done({}); }

  /// Observable values. Each notifies its listeners only when set to a value
  /// that differs from its current one, synchronously, in the order of the
  /// engine's changes.
  [[nodiscard]] Observable<EngineStatus>& status() { return status_; }
  [[nodiscard]] Observable<PlaybackState>& state() { return state_; }
  [[nodiscard]] Observable<VideoFit>& fit() { return fit_; }
  [[nodiscard]] Observable<MediaTracks>& tracks() { return tracks_; }
  /// The last error text the engine recorded.
  [[nodiscard]] const std::optional<std::string>& error() const { return error_; }

 protected:
  PlaybackEngine() = default;
  explicit PlaybackEngine(MediaTracks initialTracks) : tracks_(std::move(initialTracks)) {}

  /// Status changes go through here: once failed, nothing changes it.
  void publishStatus(EngineStatus status) {
    if (status_.value() == EngineStatus::failed) return;
    status_.set(status);
  }
  void setError(std::optional<std::string> error) { error_ = std::move(error); }
  /// Part of dispose: after it the engine notifies nobody.
  void dropListeners() {
    status_.clearListeners();
    state_.clearListeners();
    fit_.clearListeners();
    tracks_.clearListeners();
  }

 private:
  Observable<EngineStatus> status_{EngineStatus::opening};
  Observable<PlaybackState> state_;
  Observable<VideoFit> fit_{VideoFit::original};
  Observable<MediaTracks> tracks_;
  std::optional<std::string> error_;
};

}  // namespace tavero

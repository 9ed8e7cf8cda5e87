#pragma once
// PlayerController: plays one item at a time through fresh engines, watches
// it, and recovers from stalls and losses.
//
// The controller is an observable state machine on an injected Scheduler (its
// clock and timers). Every attempt to open an item gets a number; every step
// that continues after a wait (an engine's dispose or open, a back-off) first
// compares the number it started with and ends silently when a newer attempt,
// stop() or dispose() has moved on. That keeps overlapping attempts apart
// without locks: everything runs on the one event loop.
//
// Recovery in short: a loss (the engine failed, a live stream ended, or 15 s
// without progress while buffering) reconnects where the stream was lost
// after 1, 2, 4 and 8 s (at least 20 s for a live stream its provider turned
// away). When a loss repeats the previous one, a live stream returns to its
// live edge and a film skips ahead by 10, 30 and 90 s. Four reconnects in a
// row, a fourth repeat, or a loss of a film that never got going end in
// phase error with a classified failure. 90 s of good playback forgets it
// all.
//
// Texts: the controller keeps the technical reason texts (Spanish engine
// texts, URLs redacted) and hands kinds to the views, which localize them:
// recoveryNote() names the note to show while reconnecting, and a loop
// (loopDetected()) is shown with the view's own loop message for live items
// or films.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ads/player_ad_gate.h"
#include "player/buffer_plan.h"
#include "player/play_item.h"
#include "player/playback_engine.h"
#include "player/playback_failure.h"
#include "player/playback_quality.h"
#include "player/player_preferences.h"
#include "player/stream_format.h"
#include "util/listeners.h"
#include "util/scheduler.h"

namespace tavero {

enum class PlayerPhase { idle, opening, playing, buffering, reconnecting, error };

[[nodiscard]] std::string_view playerPhaseName(PlayerPhase phase) noexcept;

/// The note a view shows while reconnecting.
enum class RecoveryNote {
  none,
  /// Going back to the live edge to skip the interruption.
  skipLive,
  /// Skipping a section of the film that keeps failing.
  skipPart,
  /// The provider turned the stream away (too many connections).
  providerLimit,
};

/// The debug line and reason texts the controller itself writes.
inline constexpr std::string_view kStallReason = "La transmisión se quedó sin datos.";
inline constexpr std::string_view kInterruptedReason = "Se interrumpió la reproducción.";
inline constexpr std::string_view kLiveEndedReason = "La transmisión se cortó.";
inline constexpr std::string_view kCouldNotPlayReason = "No se pudo reproducir el canal.";

class PlayerController {
 public:
  /// Makes a new engine of a kind; called for every attempt and kind tried.
  /// May throw: the attempt counts it as that engine failing to open.
  using EngineFactory = std::function<std::shared_ptr<PlaybackEngine>(EngineKind)>;
  /// Called with true when the screen must stay awake, false when it may
  /// sleep; only on changes.
  using AwakeCallback = std::function<void(bool awake)>;

  /// The period of the ad timer, the only clock of the ad schedule.
  static constexpr std::chrono::seconds kAdTickPeriod{10};

  /// scheduler must outlive the controller. preferences (not owned) may be
  /// null: the controller then keeps its own over an empty in-memory store.
  /// adGate (not owned, must outlive the controller) may be null: the
  /// controller then never waits before a start, runs no ad timer and shows
  /// no ad.
  PlayerController(Scheduler& scheduler, EngineFactory engineFactory, AwakeCallback awake = {},
                   PlayerPreferences* preferences = nullptr, bool lite = false, PlayerAdGate* adGate = nullptr);
  ~PlayerController();
  PlayerController(const PlayerController&) = delete;
  PlayerController& operator=(const PlayerController&) = delete;

  // Observable state. Listeners added with addListener hear about every
  // change; playback and tracks also have listeners of their own that fire
  // only when their values change.
  [[nodiscard]] PlayerPhase phase() const { return phase_; }
  [[nodiscard]] const std::optional<PlayItem>& channel() const { return channel_; }
  [[nodiscard]] std::optional<EngineKind> engineKind() const { return engineKind_; }
  /// The redacted reason in phase error; none for a loop (see loopDetected).
  [[nodiscard]] const std::optional<std::string>& errorText() const { return errorText_; }
  /// The technical line under the message while reconnecting and in error.
  [[nodiscard]] const std::optional<std::string>& detailText() const { return detailText_; }
  [[nodiscard]] PlaybackFailure failure() const { return failure_; }
  [[nodiscard]] double volume() const { return volume_; }
  [[nodiscard]] bool muted() const { return muted_; }
  [[nodiscard]] VideoFit fit() const { return fit_; }
  /// Made for lite mode (fixed for the controller's life).
  [[nodiscard]] bool lite() const { return lite_; }
  /// The film or episode played to its end.
  [[nodiscard]] bool ended() const { return ended_; }
  /// Reconnects of the current recovery, 0..4.
  [[nodiscard]] int retries() const { return retries_; }
  /// The controller gave up because the stream kept failing at one point.
  [[nodiscard]] bool loopDetected() const { return loopDetected_; }
  [[nodiscard]] RecoveryNote recoveryNote() const { return recoveryNote_; }
  [[nodiscard]] bool seeking() const { return seeking_; }
  [[nodiscard]] std::optional<Duration> seekTarget() const { return seekTarget_; }
  [[nodiscard]] const PlaybackState& playback() const { return playback_.value(); }
  [[nodiscard]] const MediaTracks& tracks() const { return tracks_.value(); }
  [[nodiscard]] PlayerPreferences& preferences() { return *preferences_; }
  /// Repeated losses since the last healing.
  [[nodiscard]] int loopCount() const { return loopCount_; }
  /// At most 6 short lines about the engine attempts of the current item.
  [[nodiscard]] const std::deque<std::string>& trace() const { return trace_; }
  [[nodiscard]] bool disposed() const { return disposed_; }
  [[nodiscard]] PlayerAdGate* adGate() const { return adGate_; }
  /// A mid-roll ad break is in progress.
  [[nodiscard]] bool adBreak() const { return adBreak_; }
  /// The 10 s ad timer is running (only ever with an ad gate, while watching).
  [[nodiscard]] bool adTimerRunning() const { return adTimer_ != 0; }

  ListenerId addListener(std::function<void()> listener) { return listeners_.add(std::move(listener)); }
  void removeListener(ListenerId id) { listeners_.remove(id); }
  ListenerId addPlaybackListener(std::function<void(const PlaybackState&)> listener) {
    return playback_.listen(std::move(listener));
  }
  void removePlaybackListener(ListenerId id) { playback_.unlisten(id); }
  ListenerId addTracksListener(std::function<void(const MediaTracks&)> listener) {
    return tracks_.listen(std::move(listener));
  }
  void removeTracksListener(ListenerId id) { tracks_.unlisten(id); }

  // Operations.
  /// Starts a new item, or restarts the current one, from startAt (films:
  /// honoured when over 3 s).
  void play(PlayItem item, Duration startAt = Duration::zero());
  /// Ends playback: phase idle, no item; the engine is released.
  void stop();
  /// Ends the controller: no notification, callback or timer afterwards.
  void dispose();
  /// Plays the item again from where it was lost (from zero when it is live
  /// or ended). The error view's Retry.
  void retry();
  /// Plays the item from zero.
  void replay();
  void togglePause();
  /// Films and episodes only; clamped to 0..duration.
  void seekTo(Duration position);
  void seekBy(Duration delta);
  void setVolume(double volume);
  void toggleMute();
  void setVideoFit(VideoFit fit);
  void selectAudio(const std::string& id);
  /// No id: subtitles off (remembered as "off").
  void selectSubtitle(const std::optional<std::string>& id);
  /// Selects the next audio track; its label, or none with fewer than two.
  std::optional<std::string> cycleAudio();
  /// Selects the next subtitle track, or none after the last; the label of
  /// the selected track, or none.
  std::optional<std::string> cycleSubtitles();
  void hideUpNext();
  void cancelAutoNext();
  [[nodiscard]] bool upNextHidden() const;
  [[nodiscard]] bool autoNextCancelled() const;
  /// The item with this URL is set and opening, playing, buffering or
  /// reconnecting.
  [[nodiscard]] bool isActiveOn(std::string_view url) const;
  /// With an item: a live entry that is not a progressive file. Without:
  /// the engine's state says so.
  [[nodiscard]] bool isLive() const;
  /// A film of 5 min or more is in its closing credits.
  [[nodiscard]] bool inCredits() const;
  /// How long the current item has been playing (not paused, not waiting).
  [[nodiscard]] Duration watched() const;
  /// The current engine (its picture is the player's view), or null.
  [[nodiscard]] PlaybackEngine* engine() const { return engine_.get(); }
  /// The libmpv engine's statistics rows; an empty list for other engines or
  /// on failure.
  void diagnostics(std::function<void(std::vector<DiagnosticLine>)> done);

  [[nodiscard]] BufferPlan bufferPlan() const;
  [[nodiscard]] int bufferLevel() const;
  [[nodiscard]] std::optional<Duration> bufferAhead() const;
  [[nodiscard]] std::optional<Duration> bufferPeak() const;
  [[nodiscard]] int recentInterruptions();
  [[nodiscard]] int signalBars();

 private:
  struct Attempt;
  struct Loss {
    SteadyTime at;
    std::optional<Duration> from;
    Duration after{0};
    Duration resumeAt{0};
  };

  // Attempts (player_attempt.cpp), engine wiring (player_controller.cpp),
  // tracks (player_tracks.cpp) and seeking (player_seek.cpp).
  void _run(PlayItem item, bool reconnect, Duration startAt);
  void _afterOldEngine(const std::shared_ptr<Attempt>& attempt);
  void _waitBackOff(const std::shared_ptr<Attempt>& attempt);
  void _startEngines(const std::shared_ptr<Attempt>& attempt);
  void _openNext(const std::shared_ptr<Attempt>& attempt);
  void _onOpened(const std::shared_ptr<Attempt>& attempt, const std::shared_ptr<PlaybackEngine>& engine);
  void _onOpenFailed(const std::shared_ptr<Attempt>& attempt, std::exception_ptr error);
  void _allEnginesFailed(const std::shared_ptr<Attempt>& attempt);
  /// Ends an attempt whose URL is not a network stream (see _startEngines).
  void _refuseNonNetwork();
  [[nodiscard]] bool _stale(std::uint64_t attempt) const { return disposed_ || attempt != attempt_; }
  std::shared_ptr<PlaybackEngine> _takeEngine();
  void _disposeEngine(std::shared_ptr<PlaybackEngine> engine, std::function<void()> then);
  void _onEngineStatus(EngineStatus status);
  void _onEngineState(const PlaybackState& state);
  void _onEngineTracks(const MediaTracks& tracks);
  void _enterBuffering();
  void _leaveBuffering();
  void _applyVolume();
  void _beginSeek(Duration target, bool mayBeIgnored);
  void _checkSeekProgress(const PlaybackState& state);
  void _endSeek();
  void _stopTimers();
  void _addTrace(std::string line);
  void _notify();
  void _updateAwake();
  void _watchStart();
  void _watchStop();
  void _watchReset();
  [[nodiscard]] BufferTuner& _tunerFor(const PlayItem& item);
  [[nodiscard]] BufferTuner* _currentTuner();
  [[nodiscard]] const BufferTuner* _currentTuner() const;
  [[nodiscard]] bool _isLiveItem(const PlayItem& item) const;
  [[nodiscard]] std::string _lostKey(const PlayItem& item) const;
  template <typename F>
  [[nodiscard]] std::function<void()> _guard(F&& f);

  // Watching and recovery (player_recovery.cpp).
  void _startWatching();
  void _scheduleAdTick();
  void _adTick();
  void _scheduleStallCheck();
  void _checkStall();
  void _onLost(std::string reason);
  void _retry(const std::string& reason, Duration startAt, RecoveryNote note);
  void _giveUp(const std::string& reason, PlaybackFailure failure = PlaybackFailure::none, bool loop = false);
  void _retune(bool changed);
  void _stallEnded(SteadyTime now);
  void _checkLoopHealed();
  void _forgetLoop();
  [[nodiscard]] bool _isRepeatedLoss(std::optional<Duration> from, Duration played, SteadyTime now) const;
  [[nodiscard]] Duration _skipTarget(Duration position, Duration target) const;
  [[nodiscard]] std::string _failureText(std::string_view reason) const;
  [[nodiscard]] Duration _noProgressTime(SteadyTime now) const;
  [[nodiscard]] std::chrono::milliseconds _backOff() const;

  Scheduler& scheduler_;
  EngineFactory engineFactory_;
  AwakeCallback awakeCallback_;
  std::unique_ptr<PlayerPreferences> ownPreferences_;
  PlayerPreferences* preferences_;
  bool lite_;
  PlayerAdGate* adGate_;
  // Callbacks hold a weak reference and do nothing once the controller is
  // gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  // Observable state.
  PlayerPhase phase_ = PlayerPhase::idle;
  std::optional<PlayItem> channel_;
  std::optional<EngineKind> engineKind_;
  std::optional<std::string> errorText_;
  std::optional<std::string> detailText_;
  PlaybackFailure failure_ = PlaybackFailure::none;
  double volume_ = 1.0;
  bool muted_ = false;
  VideoFit fit_ = VideoFit::original;
  bool ended_ = false;
  int retries_ = 0;
  bool loopDetected_ = false;
  RecoveryNote recoveryNote_ = RecoveryNote::none;
  bool seeking_ = false;
  std::optional<Duration> seekTarget_;
  Observable<PlaybackState> playback_;
  Observable<MediaTracks> tracks_;
  ListenerList<> listeners_;
  bool disposed_ = false;

  // Attempts and the engine.
  std::uint64_t attempt_ = 0;
  std::shared_ptr<PlaybackEngine> engine_;
  ListenerId engineStatusListener_ = 0;
  ListenerId engineStateListener_ = 0;
  ListenerId engineTracksListener_ = 0;
  EngineStatus engineStatus_ = EngineStatus::opening;
  std::map<std::string, BufferTuner> tuners_;
  std::deque<std::string> trace_;
  Duration resumePosition_{0};
  bool progressed_ = false;
  std::optional<Duration> knownDuration_;
  std::optional<SteadyTime> playingSince_;
  std::optional<SteadyTime> lastProgress_;
  std::optional<SteadyTime> bufferingSince_;
  bool stallFlagged_ = false;
  bool audioApplied_ = false;
  bool subtitlesApplied_ = false;
  std::optional<std::string> upNextHiddenUrl_;
  std::optional<std::string> autoNextCancelledUrl_;
  Duration watchedTotal_{0};
  std::optional<SteadyTime> watchedSince_;
  bool awake_ = false;
  PlaybackQuality quality_;

  // Seek tracking.
  bool seekReached_ = false;
  bool seekMayBeIgnored_ = false;
  bool seekBuffered_ = false;
  std::optional<Duration> seekBaseline_;

  // Recovery.
  std::vector<Loss> losses_;
  int loopCount_ = 0;
  bool liveEdge_ = false;
  // The loss being recovered is the provider turning the stream away.
  bool providerRejected_ = false;
  std::map<std::string, std::set<EngineKind>> failedEngines_;

  // Timers.
  TimerId stallTimer_ = 0;
  TimerId healthTimer_ = 0;
  TimerId seekShortTimer_ = 0;
  TimerId seekLongTimer_ = 0;
  TimerId backOffTimer_ = 0;
  TimerId adTimer_ = 0;

  // Ads.
  bool adBreak_ = false;
};

// Wraps a continuation so that it does nothing once the controller is gone.
template <typename F>
std::function<void()> PlayerController::_guard(F&& f) {
  return [weak = std::weak_ptr<int>(alive_), f = std::forward<F>(f)]() mutable {
    if (weak.expired()) return;
    f();
  };
}

}  // namespace tavero

#pragma once
// The player controller as the views see it: a QObject over the core
// PlayerController, with one NOTIFY signal per group of facts so that a
// position update four times a second re-evaluates only the bindings that
// show the position.
//
// Texts: the object passes the controller's technical texts through and
// names the localized messages by their message keys (recoveryNoteKey,
// errorKey); the views look them up in the message table.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include "player/mpv_video_output.h"
#include "player/player_controller.h"
#include "player/stream_format.h"

namespace tavero {

class QtScheduler;

/// The picture output an engine renders to, or null for an engine without
/// one (the platform player, test engines, a libmpv engine not yet opened).
using VideoOutputLookup = std::function<MpvVideoOutput*(const PlaybackEngine* engine)>;

/// What a PlayerControllerObject is built from.
struct PlayerSetup {
  /// Makes the engines (a fresh one per attempt and kind).
  PlayerController::EngineFactory engineFactory;
  /// Timers and clock; null: a scheduler on this thread's event loop, owned
  /// by the object. A given scheduler must outlive the object.
  Scheduler* scheduler = nullptr;
  /// Not owned; null: settings kept in memory for this player only.
  PlayerPreferences* preferences = nullptr;
  bool lite = false;
  /// Not owned; null: no ads (see PlayerController).
  PlayerAdGate* adGate = nullptr;
  /// Finds the picture output of the engines engineFactory makes; empty:
  /// the player never has one (no video item shows a picture).
  VideoOutputLookup videoOutputOf;
};

class PlayerControllerObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(PlayerController)
  QML_UNCREATABLE("Players are made by createPlatformPlayer")

  Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
  Q_PROPERTY(bool awake READ awake NOTIFY awakeChanged)
  Q_PROPERTY(bool hasChannel READ hasChannel NOTIFY channelChanged)
  Q_PROPERTY(QString channelName READ channelName NOTIFY channelChanged)
  Q_PROPERTY(QString channelUrl READ channelUrl NOTIFY channelChanged)
  Q_PROPERTY(bool live READ isLive NOTIFY liveChanged)
  Q_PROPERTY(QString engineKind READ engineKind NOTIFY engineChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)
  Q_PROPERTY(QString detailText READ detailText NOTIFY errorChanged)
  Q_PROPERTY(Failure failure READ failure NOTIFY errorChanged)
  Q_PROPERTY(bool loopDetected READ loopDetected NOTIFY errorChanged)
  Q_PROPERTY(QString errorKey READ errorKey NOTIFY errorChanged)
  Q_PROPERTY(QString recoveryNoteKey READ recoveryNoteKey NOTIFY recoveryChanged)
  Q_PROPERTY(int retries READ retries NOTIFY recoveryChanged)
  Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
  Q_PROPERTY(bool muted READ muted NOTIFY volumeChanged)
  Q_PROPERTY(Fit fit READ fit NOTIFY fitChanged)
  Q_PROPERTY(bool ended READ ended NOTIFY endedChanged)
  Q_PROPERTY(bool seeking READ seeking NOTIFY seekingChanged)
  Q_PROPERTY(qint64 seekTargetMs READ seekTargetMs NOTIFY seekingChanged)
  Q_PROPERTY(bool playing READ playing NOTIFY playbackChanged)
  Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY playbackChanged)
  Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY playbackChanged)
  Q_PROPERTY(QVariantList audioTracks READ audioTracks NOTIFY tracksChanged)
  Q_PROPERTY(QVariantList subtitleTracks READ subtitleTracks NOTIFY tracksChanged)
  Q_PROPERTY(QString audioId READ audioId NOTIFY tracksChanged)
  Q_PROPERTY(QString subtitleId READ subtitleId NOTIFY tracksChanged)
  Q_PROPERTY(bool subtitlesSupported READ subtitlesSupported NOTIFY tracksChanged)
  Q_PROPERTY(int bufferLevel READ bufferLevel NOTIFY bufferChanged)
  Q_PROPERTY(double bufferWaitSeconds READ bufferWaitSeconds NOTIFY bufferChanged)
  Q_PROPERTY(bool upNextHidden READ upNextHidden NOTIFY upNextChanged)
  Q_PROPERTY(bool autoNextCancelled READ autoNextCancelled NOTIFY upNextChanged)
  Q_PROPERTY(bool autoplayNext READ autoplayNext NOTIFY autoplayNextChanged)
  /// What a video item draws: the picture output of the current engine,
  /// null while that engine has none.
  Q_PROPERTY(tavero::MpvVideoOutput* videoOutput READ videoOutput NOTIFY videoOutputChanged)

 public:
  enum class Phase { Idle, Opening, Playing, Buffering, Reconnecting, Error };
  Q_ENUM(Phase)
  enum class Failure { None, Format, Slow, Provider };
  Q_ENUM(Failure)
  enum class Fit { Original, Wide, Standard, Zoom, Stretch };
  Q_ENUM(Fit)

  explicit PlayerControllerObject(PlayerSetup setup, QObject* parent = nullptr);
  ~PlayerControllerObject() override;

  /// The controller itself, for C++ callers (the video view, the home
  /// screen's resume bookkeeping).
  [[nodiscard]] PlayerController& core() { return *core_; }

  [[nodiscard]] Phase phase() const { return phase_; }
  [[nodiscard]] bool awake() const { return awake_; }
  [[nodiscard]] bool hasChannel() const { return core_->channel().has_value(); }
  [[nodiscard]] QString channelName() const;
  [[nodiscard]] QString channelUrl() const;
  [[nodiscard]] bool isLive() const { return core_->isLive(); }
  [[nodiscard]] QString engineKind() const;
  [[nodiscard]] QString errorText() const;
  [[nodiscard]] QString detailText() const;
  [[nodiscard]] Failure failure() const;
  [[nodiscard]] bool loopDetected() const { return core_->loopDetected(); }
  /// "playerLoopLive" or "playerLoopVod" when the player gave up on a loop.
  [[nodiscard]] QString errorKey() const;
  /// "playerRecoverySkipLive", "playerRecoverySkipPart",
  /// "playerRecoveryProviderLimit", or empty.
  [[nodiscard]] QString recoveryNoteKey() const;
  [[nodiscard]] int retries() const { return core_->retries(); }
  [[nodiscard]] double volume() const { return core_->volume(); }
  [[nodiscard]] bool muted() const { return core_->muted(); }
  [[nodiscard]] Fit fit() const;
  [[nodiscard]] bool ended() const { return core_->ended(); }
  [[nodiscard]] bool seeking() const { return core_->seeking(); }
  /// -1 without a target.
  [[nodiscard]] qint64 seekTargetMs() const;
  [[nodiscard]] bool playing() const { return core_->playback().playing; }
  [[nodiscard]] qint64 positionMs() const;
  [[nodiscard]] qint64 durationMs() const;
  [[nodiscard]] QVariantList audioTracks() const;
  [[nodiscard]] QVariantList subtitleTracks() const;
  [[nodiscard]] QString audioId() const;
  [[nodiscard]] QString subtitleId() const;
  [[nodiscard]] bool subtitlesSupported() const { return core_->tracks().subtitlesSupported; }
  [[nodiscard]] int bufferLevel() const { return core_->bufferLevel(); }
  [[nodiscard]] double bufferWaitSeconds() const;
  [[nodiscard]] bool upNextHidden() const { return core_->upNextHidden(); }
  [[nodiscard]] bool autoNextCancelled() const { return core_->autoNextCancelled(); }
  [[nodiscard]] bool autoplayNext() const { return core_->preferences().autoplayNext(); }
  [[nodiscard]] MpvVideoOutput* videoOutput() const { return videoOutput_.data(); }

  /// Plays a stream URL (its kind follows from the URL); headers: name to
  /// value.
  Q_INVOKABLE void play(const QString& name, const QString& url, const QVariantMap& headers = {}, qint64 startMs = 0);
  /// For C++ callers.
  void play(const PlayItem& item, Duration startAt = Duration::zero());
  void play(const Channel& channel, Duration startAt = Duration::zero()) { play(PlayItem::of(channel), startAt); }
  Q_INVOKABLE void stop() { core_->stop(); }
  Q_INVOKABLE void retry() { core_->retry(); }
  Q_INVOKABLE void replay() { core_->replay(); }
  Q_INVOKABLE void togglePause() { core_->togglePause(); }
  Q_INVOKABLE void seekTo(qint64 positionMs);
  Q_INVOKABLE void seekBy(qint64 deltaMs);
  Q_INVOKABLE void setVolume(double volume) { core_->setVolume(volume); }
  Q_INVOKABLE void toggleMute() { core_->toggleMute(); }
  Q_INVOKABLE void setVideoFit(tavero::PlayerControllerObject::Fit fit);
  Q_INVOKABLE void selectAudio(const QString& id) { core_->selectAudio(id.toStdString()); }
  Q_INVOKABLE void selectSubtitle(const QString& id) { core_->selectSubtitle(id.toStdString()); }
  Q_INVOKABLE void turnSubtitlesOff() { core_->selectSubtitle(std::nullopt); }
  /// The label of the track now selected; empty when nothing changed.
  Q_INVOKABLE QString cycleAudio();
  /// The label of the subtitle track now shown; empty when subtitles are off.
  Q_INVOKABLE QString cycleSubtitles();
  Q_INVOKABLE void hideUpNext() { core_->hideUpNext(); }
  Q_INVOKABLE void cancelAutoNext() { core_->cancelAutoNext(); }
  Q_INVOKABLE void setAutoplayNext(bool on);
  Q_INVOKABLE bool isActiveOn(const QString& url) const { return core_->isActiveOn(url.toStdString()); }
  Q_INVOKABLE bool inCredits() const { return core_->inCredits(); }
  Q_INVOKABLE qint64 watchedMs() const;
  Q_INVOKABLE int signalBars() { return core_->signalBars(); }
  Q_INVOKABLE int recentInterruptions() { return core_->recentInterruptions(); }
  /// -1 when unknown.
  Q_INVOKABLE qint64 bufferAheadMs() const;
  Q_INVOKABLE qint64 bufferPeakMs() const;
  /// Answers with diagnosticsReady.
  Q_INVOKABLE void requestDiagnostics();

 Q_SIGNALS:
  void phaseChanged();
  void awakeChanged(bool awake);
  void channelChanged();
  void liveChanged();
  void engineChanged();
  void errorChanged();
  void recoveryChanged();
  void volumeChanged();
  void fitChanged();
  void endedChanged();
  void seekingChanged();
  void playbackChanged();
  void tracksChanged();
  void bufferChanged();
  void upNextChanged();
  void autoplayNextChanged();
  void videoOutputChanged();
  /// Rows of {label, value, counter}.
  void diagnosticsReady(const QVariantList& lines);

 private:
  // Everything the views can see, to emit only what changed.
  struct Snapshot {
    Phase phase = Phase::Idle;
    std::optional<PlayItem> channel;
    bool live = false;
    std::optional<EngineKind> engineKind;
    PlaybackEngine* engine = nullptr;
    std::optional<std::string> errorText;
    std::optional<std::string> detailText;
    PlaybackFailure failure = PlaybackFailure::none;
    bool loopDetected = false;
    RecoveryNote note = RecoveryNote::none;
    int retries = 0;
    double volume = 1;
    bool muted = false;
    VideoFit fit = VideoFit::original;
    bool ended = false;
    bool seeking = false;
    std::optional<Duration> seekTarget;
    int bufferLevel = 0;
    BufferPlan bufferPlan;
    bool upNextHidden = false;
    bool autoNextCancelled = false;
  };
  Snapshot snapshot() const;
  void sync();
  void setAwake(bool awake);
  void followVideoOutput();

  std::unique_ptr<QtScheduler> ownScheduler_;
  std::unique_ptr<PlayerController> core_;
  Snapshot last_;
  Phase phase_ = Phase::Idle;
  bool awake_ = false;
  ListenerId preferencesListener_ = 0;
  VideoOutputLookup videoOutputOf_;
  QPointer<MpvVideoOutput> videoOutput_;
};

// The views' values of the core's player enums and back. Each is a switch
// over every value, so a value added to a core enum is a -Wswitch warning
// here instead of a wrong value in the views.
[[nodiscard]] PlayerControllerObject::Phase toQml(PlayerPhase phase);
[[nodiscard]] PlayerControllerObject::Failure toQml(PlaybackFailure failure);
[[nodiscard]] PlayerControllerObject::Fit toQml(VideoFit fit);
/// A fit from the views; a number outside the enum (QML passes plain
/// numbers) counts as original.
[[nodiscard]] VideoFit toCore(PlayerControllerObject::Fit fit);

}  // namespace tavero

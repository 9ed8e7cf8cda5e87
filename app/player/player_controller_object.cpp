/*
 * Adapts the core controller to Qt views. Its general listener runs sync(), which compares a fresh
 * snapshot with the last one and emits one signal per group that differs; playback, tracks and
 * preferences have listeners of their own that emit without such a comparison. Apart from the
 * phase, the awake flag and the video output, which are kept here, the property getters ask the
 * core at the moment a binding reads them. Calls from the views go the other way, with times,
 * strings and enums converted first.
 */
#include "player/player_controller_object.h"

#include <chrono>
#include <cmath>

#include <QPointer>

#include <utility>

#include "glue/qt_scheduler.h"

namespace tavero {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

QString text(const std::optional<std::string>& value) { return value ? QString::fromStdString(*value) : QString(); }

// Any fraction of a millisecond is dropped, rounding toward zero.
qint64 toMs(Duration value) { return duration_cast<milliseconds>(value).count(); }

QVariantList trackList(const std::vector<MediaTrack>& tracks) {
  QVariantList list;
  list.reserve(static_cast<qsizetype>(tracks.size()));
  for (const MediaTrack& track : tracks) {
    // A track without a language gets an empty string, so every map has the same three keys.
    list.append(QVariantMap{{QStringLiteral("id"), QString::fromStdString(track.id)},
                            {QStringLiteral("label"), QString::fromStdString(track.label)},
                            {QStringLiteral("language"), text(track.language)}});
  }
  return list;
}

}  // namespace

PlayerControllerObject::Phase toQml(PlayerPhase phase) {
  using Phase = PlayerControllerObject::Phase;
  switch (phase) {
    case PlayerPhase::idle:
      return Phase::Idle;
    case PlayerPhase::opening:
      return Phase::Opening;
    case PlayerPhase::playing:
      return Phase::Playing;
    case PlayerPhase::buffering:
      return Phase::Buffering;
    case PlayerPhase::reconnecting:
      return Phase::Reconnecting;
    case PlayerPhase::error:
      return Phase::Error;
  }
  return Phase::Idle;
}

PlayerControllerObject::Failure toQml(PlaybackFailure failure) {
  using Failure = PlayerControllerObject::Failure;
  switch (failure) {
    case PlaybackFailure::none:
      return Failure::None;
    case PlaybackFailure::format:
      return Failure::Format;
    case PlaybackFailure::slow:
      return Failure::Slow;
    case PlaybackFailure::provider:
      return Failure::Provider;
  }
  return Failure::None;
}

PlayerControllerObject::Fit toQml(VideoFit fit) {
  using Fit = PlayerControllerObject::Fit;
  switch (fit) {
    case VideoFit::original:
      return Fit::Original;
    case VideoFit::wide:
      return Fit::Wide;
    case VideoFit::standard:
      return Fit::Standard;
    case VideoFit::zoom:
      return Fit::Zoom;
    case VideoFit::stretch:
      return Fit::Stretch;
  }
  return Fit::Original;
}

VideoFit toCore(PlayerControllerObject::Fit fit) {
  using Fit = PlayerControllerObject::Fit;
  switch (fit) {
    case Fit::Original:
      return VideoFit::original;
    case Fit::Wide:
      return VideoFit::wide;
    case Fit::Standard:
      return VideoFit::standard;
    case Fit::Zoom:
      return VideoFit::zoom;
    case Fit::Stretch:
      return VideoFit::stretch;
  }
  return VideoFit::original;
}

PlayerControllerObject::PlayerControllerObject(PlayerSetup setup, QObject* parent)
    : QObject(parent), videoOutputOf_(std::move(setup.videoOutputOf)) {
  Scheduler* scheduler = setup.scheduler;
  // The own scheduler has to exist before the controller, which receives it by reference.
  if (scheduler == nullptr) {
    ownScheduler_ = std::make_unique<QtScheduler>();
    scheduler = ownScheduler_.get();
  }
  core_ = std::make_unique<PlayerController>(
      *scheduler, std::move(setup.engineFactory), [this](bool awake) { setAwake(awake); }, setup.preferences,
      setup.lite, setup.adGate);
  // The baseline is taken before the listeners are added, so the first sync() has a real state to
  // compare with and reports only what changed since.
  last_ = snapshot();
  core_->addListener([this] { sync(); });
  core_->addPlaybackListener([this](const PlaybackState&) {
    Q_EMIT playbackChanged();
    // A duration can decide liveness while no item is set.
    if (last_.live != core_->isLive()) {
      // Stored here as well, so that the next sync() does not announce the same change again.
      last_.live = core_->isLive();
      Q_EMIT liveChanged();
    }
  });
  core_->addTracksListener([this](const MediaTracks&) { Q_EMIT tracksChanged(); });
  preferencesListener_ = core_->preferences().addListener([this] { Q_EMIT autoplayNextChanged(); });
}

PlayerControllerObject::~PlayerControllerObject() {
  // The preferences can belong to the caller and outlive this object, and the listener captures
  // this. It must go while core_ still exists, since they are reached through it.
  core_->preferences().removeListener(preferencesListener_);
  // The controller goes before the scheduler it runs on.
  core_->dispose();
  core_.reset();
  ownScheduler_.reset();
}

PlayerControllerObject::Snapshot PlayerControllerObject::snapshot() const {
  const PlayerController& c = *core_;
  Snapshot s;
  s.phase = toQml(c.phase());
  s.channel = c.channel();
  s.live = c.isLive();
  s.engineKind = c.engineKind();
  // Kept in last_ only to compare addresses. The core may have released that engine by the next
  // sync, so never read through the stored pointer.
  s.engine = c.engine();
  s.errorText = c.errorText();
  s.detailText = c.detailText();
  s.failure = c.failure();
  s.loopDetected = c.loopDetected();
  s.note = c.recoveryNote();
  s.retries = c.retries();
  s.volume = c.volume();
  s.muted = c.muted();
  s.fit = c.fit();
  s.ended = c.ended();
  s.seeking = c.seeking();
  s.seekTarget = c.seekTarget();
  s.bufferLevel = c.bufferLevel();
  s.bufferPlan = c.bufferPlan();
  s.upNextHidden = c.upNextHidden();
  s.autoNextCancelled = c.autoNextCancelled();
  return s;
}

void PlayerControllerObject::sync() {
  const Snapshot now = snapshot();
  // last_ is replaced before any signal goes out. If a slot calls into the core and sync() runs
  // again inside this one, the inner run compares with this state and does not repeat its changes.
  const Snapshot before = std::exchange(last_, now);
  // phase() returns this copy, so it has to be set before phaseChanged is emitted.
  phase_ = now.phase;
  if (now.phase != before.phase) Q_EMIT phaseChanged();
  if (now.channel != before.channel) Q_EMIT channelChanged();
  if (now.live != before.live) Q_EMIT liveChanged();
  // The kind alone is not enough: a new attempt can bring a fresh engine of the same kind, which
  // only the address shows.
  if (now.engineKind != before.engineKind || now.engine != before.engine) {
    Q_EMIT engineChanged();
    // The controller announces a new engine before it opens it, and a
    // libmpv engine makes its output when it opens: look once the call that
    // got here is over.
    QMetaObject::invokeMethod(this, &PlayerControllerObject::followVideoOutput, Qt::QueuedConnection);
  }
  // Looked up on every sync too, because an output can appear or vanish while the engine stays the
  // same.
  followVideoOutput();
  if (now.errorText != before.errorText || now.detailText != before.detailText || now.failure != before.failure ||
      now.loopDetected != before.loopDetected) {
    Q_EMIT errorChanged();
  }
  if (now.note != before.note || now.retries != before.retries) Q_EMIT recoveryChanged();
  // One signal serves both facts: going from volume 0.5 unmuted to 0.8 muted emits volumeChanged
  // once.
  if (now.volume != before.volume || now.muted != before.muted) Q_EMIT volumeChanged();
  if (now.fit != before.fit) Q_EMIT fitChanged();
  if (now.ended != before.ended) Q_EMIT endedChanged();
  if (now.seeking != before.seeking || now.seekTarget != before.seekTarget) Q_EMIT seekingChanged();
  if (now.bufferLevel != before.bufferLevel || now.bufferPlan != before.bufferPlan) Q_EMIT bufferChanged();
  if (now.upNextHidden != before.upNextHidden || now.autoNextCancelled != before.autoNextCancelled) {
    Q_EMIT upNextChanged();
  }
}

void PlayerControllerObject::followVideoOutput() {
  MpvVideoOutput* now = videoOutputOf_ ? videoOutputOf_(core_->engine()) : nullptr;
  // The QPointer turns null by itself when the output is deleted, so this never compares against a
  // stale address.
  if (videoOutput_.data() == now) return;
  videoOutput_ = now;
  Q_EMIT videoOutputChanged();
}

PlayerControllerObject::Failure PlayerControllerObject::failure() const { return toQml(core_->failure()); }

PlayerControllerObject::Fit PlayerControllerObject::fit() const { return toQml(core_->fit()); }

void PlayerControllerObject::setVideoFit(Fit fit) { core_->setVideoFit(toCore(fit)); }

void PlayerControllerObject::setAwake(bool awake) {
  if (awake_ == awake) return;
  awake_ = awake;
  Q_EMIT awakeChanged(awake);
}

QString PlayerControllerObject::channelName() const {
  // No channel and a channel with an empty name both read as empty here; hasChannel() tells them
  // apart.
  return core_->channel() ? QString::fromStdString(core_->channel()->name) : QString();
}

QString PlayerControllerObject::channelUrl() const {
  return core_->channel() ? QString::fromStdString(core_->channel()->url) : QString();
}

QString PlayerControllerObject::engineKind() const {
  const auto kind = core_->engineKind();
  // The size goes along with data(), so the conversion does not rely on a terminating zero.
  return kind ? QString::fromLatin1(engineKindName(*kind).data(), static_cast<qsizetype>(engineKindName(*kind).size()))
              : QString();
}

QString PlayerControllerObject::errorText() const { return text(core_->errorText()); }

QString PlayerControllerObject::detailText() const { return text(core_->detailText()); }

QString PlayerControllerObject::errorKey() const {
  // A loop flagged in a phase other than error gives no key, and neither does an error without a
  // loop.
  if (core_->phase() != PlayerPhase::error || !core_->loopDetected()) return {};
  return core_->isLive() ? QStringLiteral("playerLoopLive") : QStringLiteral("playerLoopVod");
}

QString PlayerControllerObject::recoveryNoteKey() const {
  switch (core_->recoveryNote()) {
    case RecoveryNote::none:
      return {};
    case RecoveryNote::skipLive:
      return QStringLiteral("playerRecoverySkipLive");
    case RecoveryNote::skipPart:
      return QStringLiteral("playerRecoverySkipPart");
    case RecoveryNote::providerLimit:
      return QStringLiteral("playerRecoveryProviderLimit");
  }
  return {};
}

qint64 PlayerControllerObject::seekTargetMs() const {
  const auto target = core_->seekTarget();
  // 0 is a real target, the start of the item, so a missing one needs a value outside the range.
  return target ? toMs(*target) : -1;
}

qint64 PlayerControllerObject::positionMs() const { return toMs(core_->playback().position); }

qint64 PlayerControllerObject::durationMs() const { return toMs(core_->playback().duration); }

QVariantList PlayerControllerObject::audioTracks() const { return trackList(core_->tracks().audio); }

QVariantList PlayerControllerObject::subtitleTracks() const { return trackList(core_->tracks().subtitles); }

QString PlayerControllerObject::audioId() const { return text(core_->tracks().audioId); }

QString PlayerControllerObject::subtitleId() const { return text(core_->tracks().subtitleId); }

double PlayerControllerObject::bufferWaitSeconds() const {
  // The count is taken as milliseconds: 2500 gives 2.5. A change of unit in the plan would still
  // compile but scale this value wrongly.
  return static_cast<double>(core_->bufferPlan().wait.count()) / 1000.0;
}

void PlayerControllerObject::play(const QString& name, const QString& url, const QVariantMap& headers, qint64 startMs) {
  std::map<std::string, std::string> fields;
  for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
    // A value that QVariant cannot turn into a string is sent as an empty one rather than left
    // out.
    fields.emplace(it.key().toStdString(), it.value().toString().toStdString());
  }
  // A negative start is raised to 0: -500 starts at the beginning, 90000 at one minute thirty.
  play(PlayItem::fromUrl(name.toStdString(), url.toStdString(), std::move(fields)),
       milliseconds(std::max<qint64>(startMs, 0)));
}

void PlayerControllerObject::play(const PlayItem& item, Duration startAt) { core_->play(item, startAt); }

// Unlike the start in play(), the position is passed on unclamped, so any limit has to come from
// the core.
void PlayerControllerObject::seekTo(qint64 positionMs) { core_->seekTo(milliseconds(positionMs)); }

void PlayerControllerObject::seekBy(qint64 deltaMs) { core_->seekBy(milliseconds(deltaMs)); }

QString PlayerControllerObject::cycleAudio() { return text(core_->cycleAudio()); }

QString PlayerControllerObject::cycleSubtitles() { return text(core_->cycleSubtitles()); }

void PlayerControllerObject::setAutoplayNext(bool on) {
  // QML can call this, and Qt does not support exceptions that pass through its event and
  // meta-call code, so none may leave this method.
  try {
    core_->preferences().setAutoplayNext(on);
  } catch (...) {
    // A setting that cannot be stored keeps its old value.
  }
}

qint64 PlayerControllerObject::watchedMs() const { return toMs(core_->watched()); }

qint64 PlayerControllerObject::bufferAheadMs() const {
  const auto ahead = core_->bufferAhead();
  // 0 means that nothing is buffered ahead, which differs from not knowing.
  return ahead ? toMs(*ahead) : -1;
}

qint64 PlayerControllerObject::bufferPeakMs() const {
  const auto peak = core_->bufferPeak();
  return peak ? toMs(*peak) : -1;
}

void PlayerControllerObject::requestDiagnostics() {
  // The answer may come after this object is gone, so the callback holds a guarded pointer instead
  // of this. The guard works only if the callback runs on this object's thread: QPointer does not
  // protect against a deletion on another thread between the check and the emit.
  QPointer<PlayerControllerObject> self(this);
  core_->diagnostics([self](std::vector<DiagnosticLine> lines) {
    if (!self) return;
    QVariantList rows;
    for (const DiagnosticLine& line : lines) {
      rows.append(QVariantMap{{QStringLiteral("label"), QString::fromStdString(line.label)},
                              {QStringLiteral("value"), QString::fromStdString(line.value)},
                              {QStringLiteral("counter"), line.counter}});
    }
    Q_EMIT self->diagnosticsReady(rows);
  });
}

}  // namespace tavero

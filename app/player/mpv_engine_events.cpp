// The event side of MpvPlaybackEngine: which properties and messages libmpv
// reports, and how its events, property changes and error messages become
// the engine's status, state and error text.

#include <mpv/client.h>

#include <QString>
#include <QTimer>

#include <memory>
#include <string>

#include "player/mpv_library.h"
#include "player/mpv_playback_engine.h"
#include "player/mpv_player.h"
#include "player/mpv_seconds.h"
#include "player/mpv_video_output.h"
#include "util/text.h"

namespace tavero {
namespace {

using std::chrono::milliseconds;

// Ids of the observed properties (the reply_userdata of their changes).
enum PropertyId : std::uint64_t {
  // Request ids from _track may share these numbers without a clash, because _handle separates
  // property changes from replies by event type first.
  kTimePos = 1,
  kDuration,
  kPause,
  kCoreIdle,
  kPausedForCache,
  kCacheTime,
  kEofReached,
  kTrackList,
  kSubText,
};

// How long a failed load waits for the error message that explains it: libmpv
// may log the reason after the end-file event.
constexpr milliseconds kEndFileGrace{300};

}  // namespace

// Each id comes back as reply_userdata, and each format is the one _onProperty tests before it
// reads the data, so a change here needs the same change there. Log messages are requested too,
// since _onLogMessage takes the HTTP status and the error texts from them.
void MpvPlaybackEngine::_observe() {
  mpv_handle* handle = player_->handle();
  mpv().request_log_messages(handle, "warn");
  mpv().observe_property(handle, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
  mpv().observe_property(handle, kEofReached, "eof-reached", MPV_FORMAT_FLAG);
  mpv().observe_property(handle, kCacheTime, "demuxer-cache-time", MPV_FORMAT_DOUBLE);
  mpv().observe_property(handle, kDuration, "duration", MPV_FORMAT_DOUBLE);
  mpv().observe_property(handle, kPause, "pause", MPV_FORMAT_FLAG);
  mpv().observe_property(handle, kCoreIdle, "core-idle", MPV_FORMAT_FLAG);
  mpv().observe_property(handle, kPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
  mpv().observe_property(handle, kTrackList, "track-list", MPV_FORMAT_NODE);
  if (config_.video) mpv().observe_property(handle, kSubText, "sub-text", MPV_FORMAT_STRING);
}

// Queued by the wake-up that open() installs. The timeout of 0 makes wait_event return at once,
// and the loop runs until the queue is empty because one wake-up can stand for many events.
void MpvPlaybackEngine::_drain() {
  // A handler may lead to dispose(), which moves player_ away. This copy keeps the handle valid
  // until the loop sees disposed_ and ends.
  const std::shared_ptr<MpvPlayer> player = player_;
  while (player && !disposed_) {
    mpv_event* event = mpv().wait_event(player->handle(), 0);
    if (event == nullptr || event->event_id == MPV_EVENT_NONE) break;
    _handle(*event);
  }
}

void MpvPlaybackEngine::_handle(const mpv_event& event) {
  switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE:
      _onProperty(event.reply_userdata, event);
      return;
    case MPV_EVENT_LOG_MESSAGE:
      _onLogMessage(event);
      return;
    case MPV_EVENT_START_FILE:
      flags_.loading = true;
      _updateBuffering();
      return;
    case MPV_EVENT_PLAYBACK_RESTART:
      if (!firstRestartAt_) firstRestartAt_ = std::chrono::steady_clock::now();
      flags_.loading = false;
      _updateBuffering();
      return;
    case MPV_EVENT_END_FILE:
      _onEndFile(event);
      return;
    case MPV_EVENT_SET_PROPERTY_REPLY:
    case MPV_EVENT_GET_PROPERTY_REPLY:
    case MPV_EVENT_COMMAND_REPLY: {
      const auto it = replies_.find(event.reply_userdata);
      if (it == replies_.end()) return;
      // Moved out and erased before the call, because the reply may send new requests that change
      // replies_. A negative event.error means failure.
      Reply reply = std::move(it->second);
      replies_.erase(it);
      reply(event.error, &event);
      return;
    }
    default:
      return;
  }
}

void MpvPlaybackEngine::_onProperty(std::uint64_t id, const mpv_event& event) {
  const auto* property = static_cast<const mpv_event_property*>(event.data);
  if (property == nullptr) return;
  // libmpv reports an unavailable property without data. The checks then fail and the last known
  // value stays, except for the subtitle text, which is cleared.
  const bool isDouble = property->format == MPV_FORMAT_DOUBLE && property->data != nullptr;
  const bool isFlag = property->format == MPV_FORMAT_FLAG && property->data != nullptr;
  const double number = isDouble ? *static_cast<double*>(property->data) : 0.0;
  const bool flag = isFlag && *static_cast<int*>(property->data) != 0;
  switch (id) {
    case kTimePos:
      if (isDouble) _onPosition(secondsToDuration(number));
      return;
    case kDuration:
      if (isDouble) _publish({.duration = secondsToDuration(number)});
      return;
    case kPause:
      if (!isFlag) return;
      flags_.paused = flag;
      _publish({.playing = !flag});
      _updateBuffering();
      return;
    case kCoreIdle:
      if (!isFlag) return;
      flags_.coreIdle = flag;
      _updateBuffering();
      return;
    case kPausedForCache:
      if (!isFlag) return;
      flags_.pausedForCache = flag;
      _updateBuffering();
      return;
    case kCacheTime:
      if (!isDouble) return;
      publisher_.bufferEnd = secondsToDuration(number);
      _publish({.bufferRefresh = true});
      return;
    case kEofReached:
      if (!isFlag) return;
      flags_.eofReached = flag;
      endReached_ = flag;
      if (flag) {
        if (started_ && !disposed_ && status().value() != EngineStatus::failed) publishStatus(EngineStatus::ended);
      } else {
        // Setting the reported value to the opposite of the current one gets _updateBuffering past
        // its equality check. After a seek back from the end with buffering false, the reported
        // value becomes true, differs, and a started stream goes from ended to playing.
        bufferingReported_ = !flags_.buffering();
        _updateBuffering();
      }
      return;
    case kTrackList:
      if (property->format != MPV_FORMAT_NODE || property->data == nullptr) return;
      _onTrackList(*static_cast<mpv_node*>(property->data));
      return;
    case kSubText: {
      QString text;
      if (property->format == MPV_FORMAT_STRING && property->data != nullptr) {
        const char* value = *static_cast<char**>(property->data);
        if (value != nullptr) text = QString::fromUtf8(value);
      }
      if (output_) output_->setSubtitleText(text);
      return;
    }
    default:
      return;
  }
}

void MpvPlaybackEngine::_onLogMessage(const mpv_event& event) {
  const auto* message = static_cast<const mpv_event_log_message*>(event.data);
  if (message == nullptr || message->prefix == nullptr || message->level == nullptr || message->text == nullptr) {
    return;
  }
  // A status line is no error by itself. It is kept so that a later "Failed to open" message, or
  // the end-file fallback, can add it in parentheses.
  if (auto status = mpvHttpStatusLine(message->prefix, message->level, message->text)) {
    httpStatus_ = std::move(status);
    return;
  }
  if (!isEngineErrorMessage(message->prefix, message->level, message->text)) return;
  std::string text(trimText(message->text));
  if (httpStatus_ && text.find("Failed to open") != std::string::npos) text += " (" + *httpStatus_ + ")";
  _onErrorText(text);
}

// What an error does depends on the phase: after the start it publishes the failed status, during
// the open it ends the open, and otherwise just the text is stored. The text is set first, so
// whoever hears of the failure can already read it.
void MpvPlaybackEngine::_onErrorText(const std::string& text) {
  if (disposed_ || isBlank(text) || isBenignMpvMessage(text)) return;
  setError(text);
  if (started_) {
    publishStatus(EngineStatus::failed);
  } else if (openDone_) {
    _failOpen(text);
  }
}

// An end-file error matters here while the open callback still waits and nothing has played. Other
// reasons, such as a stop, change nothing.
void MpvPlaybackEngine::_onEndFile(const mpv_event& event) {
  const auto* end = static_cast<const mpv_event_end_file*>(event.data);
  if (end == nullptr || disposed_) return;
  if (end->reason == MPV_END_FILE_REASON_EOF) {
    if (started_ && status().value() != EngineStatus::failed) publishStatus(EngineStatus::ended);
    return;
  }
  if (end->reason != MPV_END_FILE_REASON_ERROR || started_ || !openDone_) return;
  // The message that explains the failure may still be on its way.
  endFileError_ = end->error;
  // If the explaining message arrives within the grace time, _onErrorText fails the open with it
  // and _finishOpen stops this timer.
  endFileTimer_ = std::make_unique<QTimer>();
  endFileTimer_->setSingleShot(true);
  QObject::connect(endFileTimer_.get(), &QTimer::timeout, context_.get(), [this] {
    if (disposed_ || !openDone_) return;
    // A stored error text wins over libmpv's generic one. The HTTP status is added unless the text
    // already contains it.
    std::string text = error().value_or(std::string("mpv: ") + mpv().error_string(endFileError_.value_or(-1)));
    if (httpStatus_ && text.find(*httpStatus_) == std::string::npos) text += " (" + *httpStatus_ + ")";
    setError(text);
    _failOpen(text);
  });
  endFileTimer_->start(kEndFileGrace);
}

void MpvPlaybackEngine::_onPosition(Duration position) {
  if (disposed_) return;
  // The open counts as successful once the position has moved past the start position, not when
  // the file is loaded. A failed open has cleared opening_, so late positions cannot start it.
  if (!started_ && opening_ && position > kMpvStartPosition) {
    started_ = true;
    publishStatus(EngineStatus::playing);
    _publish({.position = position});
    // Matches the playing status just published, so a later change to buffering is seen as a
    // change. The open callback runs last because it may call back into the engine.
    bufferingReported_ = false;
    _finishOpen(nullptr);
    return;
  }
  _publish({.position = position});
}

void MpvPlaybackEngine::_updateBuffering() {
  const bool buffering = flags_.buffering();
  if (buffering == bufferingReported_) return;
  // Recorded even when the checks below hold the status back, so flag changes before the start or
  // after a failure are tracked but not published.
  bufferingReported_ = buffering;
  if (!started_ || disposed_ || flags_.eofReached || status().value() == EngineStatus::failed) return;
  publishStatus(buffering ? EngineStatus::buffering : EngineStatus::playing);
}

void MpvPlaybackEngine::_publish(const MpvStatePublisher::Update& update) {
  if (disposed_) return;
  if (auto next = publisher_.next(state().value(), update)) state().set(*next);
}

}  // namespace tavero

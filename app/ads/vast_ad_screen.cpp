/*
 * Plays one ad on a libmpv player of its own and reports how it ended. presentVastAd builds the
 * QML screen around a VastAdSession, connects the outcome and then starts the session. Wake-ups
 * from libmpv queue _drain on the session's thread, which feeds the position, the duration and end
 * or error events to the tracker. The tracker decides when the ad is over; its callback releases
 * the player first and then emits closed, which takes the screen down and passes the outcome on.
 */
#include "ads/vast_ad_screen.h"

#include <mpv/client.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

#include <chrono>
#include <utility>

#include "ads/vast_service.h"
#include "player/mpv_library.h"
#include "player/mpv_player.h"
#include "player/mpv_rules.h"
#include "player/mpv_video_output.h"
#include "player/screen_wake_lock.h"
#include "util/log.h"

namespace tavero {

namespace {

enum : std::uint64_t { kTimePos = 1, kDuration = 2 };

// The negated test catches NaN as well as zero and negative values. The cap keeps the cast within
// range. Fractions are cut off: 12.3456 s becomes 12345 ms.
std::chrono::milliseconds secondsToMillis(double seconds) {
  if (!(seconds > 0)) return std::chrono::milliseconds(0);
  if (seconds > 1e9) seconds = 1e9;
  return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0));
}

}  // namespace

VastAdSession::VastAdSession(VastAd ad, VastAdTracker::Ping ping, QObject* parent)
    : QObject(parent), tracker_(std::move(ad), std::move(ping), [this](bool shown) {
        // The player is let go before the signals, so a slot that reacts to them finds playback
        // already released.
        _release();
        Q_EMIT progressChanged();
        Q_EMIT closed(shown);
      }) {
  safety_.setSingleShot(true);
  connect(&safety_, &QTimer::timeout, this, [this] { tracker_.onTimeout(); });
}

VastAdSession::~VastAdSession() { _release(); }

QObject* VastAdSession::output() const { return output_.get(); }

void VastAdSession::start() {
  // The timer starts before anything can fail or hang, so a player that never reports an end
  // cannot keep the screen open.
  safety_.start(VastAdTracker::safetyTimeout(tracker_.ad().duration));
  const std::string& url = tracker_.ad().mediaUrl;
  if (!isVastHttpUrl(url)) {
    tracker_.onError();
    return;
  }
  try {
    player_ = MpvPlayer::create(mpvAdPlayerOptions());
  } catch (const std::exception& error) {
    debugLog(std::string("ad player: ") + error.what());
    tracker_.onError();
    return;
  }
  wakeLock_ = new ScreenWakeLock(this);
  wakeLock_->setAwake(true);
  mpv_handle* handle = player_->handle();
  mpv().observe_property(handle, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
  mpv().observe_property(handle, kDuration, "duration", MPV_FORMAT_DOUBLE);
  // Wake-ups come on libmpv's threads; the events are read here.
  QPointer<VastAdSession> self(this);
  player_->setWakeup([self] {
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
          if (self) self->_drain();
        },
        Qt::QueuedConnection);
  });
  // Events that came in before the wake-up was set would go unannounced, so one read is queued by
  // hand.
  QMetaObject::invokeMethod(
      this, [this] { _drain(); }, Qt::QueuedConnection);

  output_ = std::make_unique<MpvVideoOutput>(player_);
  connect(output_.get(), &MpvVideoOutput::renderReadyChanged, this, [this] {
    // The libmpv video output draws through a render context, so it is selected only once that is
    // ready. player_ may be gone by then if the ad has already ended.
    if (!player_ || !output_ || !output_->renderReady()) return;
    const char* vo = "libmpv";
    mpv().set_property_async(player_->handle(), 0, "vo", MPV_FORMAT_STRING, &vo);
  });
  Q_EMIT outputChanged();

  const char* command[] = {"loadfile", url.c_str(), nullptr};
  // A command refused on the spot gets no reply event, so that failure is reported here; later
  // ones arrive in _drain.
  if (mpv().command_async(handle, 0, command) < 0) tracker_.onError();
}

void VastAdSession::_drain() {
  // One wake-up can stand for several events, so this reads until the queue is empty. player_ is
  // tested on each round because a tracker call can end the ad and reset it in mid-loop.
  while (player_) {
    mpv_event* event = mpv().wait_event(player_->handle(), 0);
    if (event == nullptr || event->event_id == MPV_EVENT_NONE) return;
    switch (event->event_id) {
      case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* property = static_cast<const mpv_event_property*>(event->data);
        // A property without a value yet arrives with another format and no data.
        if (property->format != MPV_FORMAT_DOUBLE || property->data == nullptr) break;
        const double value = *static_cast<const double*>(property->data);
        if (event->reply_userdata == kTimePos) {
          tracker_.onPosition(secondsToMillis(value));
        } else if (event->reply_userdata == kDuration) {
          tracker_.onDuration(secondsToMillis(value));
        }
        Q_EMIT progressChanged();
        break;
      }
      case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event->data);
        // Other reasons, such as a stop, do not decide the outcome.
        if (end->reason == MPV_END_FILE_REASON_EOF) {
          tracker_.onEndOfFile();
        } else if (end->reason == MPV_END_FILE_REASON_ERROR) {
          tracker_.onError();
        }
        break;
      }
      case MPV_EVENT_COMMAND_REPLY:
        if (event->error < 0) tracker_.onError();
        break;
      default:
        break;
    }
  }
}

// The screen goes away: no timer, no updates, the player let go (it is
// destroyed on a thread of its own).
void VastAdSession::_release() {
  // Runs when the ad ends and again from the destructor, so every step must bear repeating.
  safety_.stop();
  if (wakeLock_ != nullptr) wakeLock_->setAwake(false);
  if (output_) output_->detach();
  if (player_) {
    player_->setWakeup({});
    player_.reset();
  }
}

void presentVastAd(const VastAd& ad, std::function<void(const std::string& url)> ping,
                   std::function<void(bool shown)> done) {
  QQuickItem* navigator = adNavigatorKey().navigator();
  QQmlEngine* engine = adNavigatorKey().engine();
  if (navigator == nullptr || engine == nullptr) return done(false);
  // What has the keys now gets them back when the ad closes.
  QPointer<QQuickItem> hadKeys = navigator->window() ? navigator->window()->activeFocusItem() : nullptr;
  auto* session = new VastAdSession(ad, std::move(ping));
  QQmlComponent component(engine);
  component.setData("import Tavero.Ads\nVastAdScreen {}", QUrl());
  QObject* created = component.beginCreate(engine->rootContext());
  auto* screen = qobject_cast<QQuickItem*>(created);
  // Covers a component that failed to load, where created is null, and a root object that is not
  // an item.
  if (screen == nullptr) {
    debugLog("ad screen: " + component.errorString().toStdString());
    delete created;
    delete session;
    return done(false);
  }
  session->setParent(screen);
  // Set between beginCreate and completeCreate, so the view's completion handlers already find the
  // session.
  screen->setProperty("session", QVariant::fromValue(session));
  screen->setParentItem(navigator);
  component.completeCreate();
  // The outcome once: the session's, or false when the page goes away
  // without one (its navigator was destroyed).
  auto answered = std::make_shared<bool>(false);
  QObject::connect(session, &VastAdSession::closed, screen, [screen, done, answered, hadKeys](bool shown) {
    screen->setVisible(false);
    if (hadKeys) hadKeys->forceActiveFocus();
    // Deferred because the session emitting this signal is a child of the screen.
    screen->deleteLater();
    if (std::exchange(*answered, true)) return;
    done(shown);
  });
  QObject::connect(screen, &QObject::destroyed, [done, answered] {
    if (!std::exchange(*answered, true)) done(false);
  });
  // Comes last: an unusable URL can end the ad inside start(), and closed must be connected by
  // then.
  session->start();
}

}  // namespace tavero

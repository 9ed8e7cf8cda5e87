/*
 * Builds a libmpv handle from a list of options, wraps it in a shared MpvPlayer and destroys it
 * once the last share is gone. Options are set before initialize, and the wake-up callback is
 * registered last, when the object it points to exists. Wake-ups reach the current function
 * through a static callback that takes the player's mutex. Destruction runs on a detached thread,
 * and a process-wide counter under its own mutex lets shutdown wait for it.
 */
#include "player/mpv_player.h"

#include <mpv/client.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <clocale>
#include <condition_variable>
#include <cstring>
#include <set>
#include <system_error>
#include <thread>

#include "player/mpv_library.h"
#include "player/playback_engine.h"
#include "util/log.h"

namespace tavero {
namespace {

std::mutex gDestroyMutex;
std::condition_variable gDestroyDone;
int gPendingDestroys = 0;

void logUnknownOptionOnce(const std::string& name) {
  static std::mutex mutex;
  static std::set<std::string> logged;
  std::lock_guard lock(mutex);
  if (logged.insert(name).second) debugLog("mpv: esta versión no conoce la opción " + name);
}

}  // namespace

std::shared_ptr<MpvPlayer> MpvPlayer::create(const std::vector<MpvOption>& options) {
  // QCoreApplication adopts the user's locale; libmpv needs C number forms.
  if (const char* numeric = std::setlocale(LC_NUMERIC, nullptr); numeric == nullptr || std::strcmp(numeric, "C") != 0) {
    std::setlocale(LC_NUMERIC, "C");
  }
  // The library opens here when the start-up has not opened it yet; a
  // program without it still runs, only without playback.
  if (MpvLibrary::functions() == nullptr) throw PlaybackException("mpv: " + MpvLibrary::error());
  mpv_handle* handle = mpv().create();
  if (handle == nullptr) throw PlaybackException("No se pudo crear el reproductor.");
  for (const MpvOption& option : options) {
    const int result = mpv().set_option_string(handle, option.name.c_str(), option.value.c_str());
    if (result == MPV_ERROR_OPTION_NOT_FOUND) {
      logUnknownOptionOnce(option.name);
    } else if (result < 0) {
      // No MpvPlayer owns the handle yet, so each failure after create must destroy it by hand
      // before throwing.
      mpv().terminate_destroy(handle);
      throw PlaybackException("mpv: " + option.name + ": " + mpv().error_string(result));
    }
  }
  if (const int result = mpv().initialize(handle); result < 0) {
    mpv().terminate_destroy(handle);
    throw PlaybackException(std::string("mpv: ") + mpv().error_string(result));
  }
  std::shared_ptr<MpvPlayer> player(new MpvPlayer(handle));
  mpv().set_wakeup_callback(handle, &MpvPlayer::onWakeup, player.get());
  return player;
}

void MpvPlayer::onWakeup(void* self) {
  auto* player = static_cast<MpvPlayer*>(self);
  // The lock is held during the call, which is how setWakeup can wait for the old function. The
  // function must therefore not call setWakeup or whenDestroyed on this player: the mutex is not
  // recursive.
  std::lock_guard lock(player->mutex_);
  if (player->wake_) player->wake_();
}

void MpvPlayer::setWakeup(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void MpvPlayer::whenDestroyed(std::function<void()> then) {
  std::lock_guard lock(mutex_);
  destroyed_.push_back(std::move(then));
}

MpvPlayer::~MpvPlayer() {
  mpv().set_wakeup_callback(handle_, nullptr, nullptr);
  {
    // Counted before the thread starts, so a waitForDestroys that follows at once cannot see zero
    // too early.
    std::lock_guard lock(gDestroyMutex);
    ++gPendingDestroys;
  }
  // Handle and hooks are held by value because the object is gone when the thread runs. The thread
  // gets a copy, which leaves this one intact for the catch below.
  auto destroy = [handle = handle_, hooks = std::move(destroyed_)]() mutable {
    mpv().terminate_destroy(handle);
    if (!hooks.empty()) {
      // Without an application object the hooks are dropped unrun.
      if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app,
            [hooks = std::move(hooks)] {
              for (auto& hook : hooks) hook();
            },
            Qt::QueuedConnection);
      }
    }
    std::lock_guard lock(gDestroyMutex);
    --gPendingDestroys;
    gDestroyDone.notify_all();
  };
  try {
    std::thread(destroy).detach();
  } catch (const std::system_error&) {
    // No thread for it: the player is destroyed here, which takes longer.
    destroy();
  }
}

int MpvPlayer::pendingDestroys() {
  std::lock_guard lock(gDestroyMutex);
  return gPendingDestroys;
}

bool MpvPlayer::waitForDestroys(std::chrono::milliseconds timeout) {
  std::unique_lock lock(gDestroyMutex);
  return gDestroyDone.wait_for(lock, timeout, [] { return gPendingDestroys == 0; });
}

}  // namespace tavero

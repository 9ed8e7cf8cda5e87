#pragma once
// One libmpv player (an mpv_handle) shared by its engine, its video output
// and the video item's renderer.
//
// Ownership is shared on purpose: the renderer must free its render context
// (on the render thread, with the GL context current) before the player is
// destroyed, and the Qt Quick renderer can outlive both the item and the
// engine. The player is destroyed when the last owner lets go, on a thread
// of its own, because mpv_terminate_destroy waits for the playback threads
// (a stalled network read can hold it for a while); nothing on the GUI or
// render thread ever waits for it.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "player/mpv_rules.h"

struct mpv_handle;

namespace tavero {

class MpvPlayer {
 public:
  /// Creates and initialises a player with these options, set in order. An
  /// option this libmpv does not know is skipped (and logged once per
  /// process); any other failure throws PlaybackException. Sets LC_NUMERIC to
  /// "C" first when it is not: libmpv refuses to start otherwise.
  static std::shared_ptr<MpvPlayer> create(const std::vector<MpvOption>& options);

  ~MpvPlayer();
  MpvPlayer(const MpvPlayer&) = delete;
  MpvPlayer& operator=(const MpvPlayer&) = delete;

  [[nodiscard]] mpv_handle* handle() const { return handle_; }

  /// wake is called, from any libmpv thread, whenever events are waiting.
  /// An empty function stops the calls; once this returns, no call of the
  /// old function is still running.
  void setWakeup(std::function<void()> wake);

  /// Runs then on the application's event loop once the player has been
  /// destroyed.
  void whenDestroyed(std::function<void()> then);

  /// Players whose destruction has started but not finished.
  static int pendingDestroys();
  /// Waits until no destruction is pending, at most timeout; true when none
  /// is left. For the end of the process.
  static bool waitForDestroys(std::chrono::milliseconds timeout);

 private:
  explicit MpvPlayer(mpv_handle* handle) : handle_(handle) {}
  static void onWakeup(void* self);

  mpv_handle* handle_;
  std::mutex mutex_;
  std::function<void()> wake_;
  std::vector<std::function<void()>> destroyed_;
};

}  // namespace tavero

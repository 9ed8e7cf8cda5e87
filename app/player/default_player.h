#pragma once
// The one place where a player is put together with this platform's engines
// and the screen wake lock. The home screen makes its embedded player here,
// and every pop-out window its own.

#include <memory>

#include "player/platform_engines.h"
#include "player/player_controller_object.h"

namespace tavero {

struct PlatformPlayerOptions {
  /// Not owned; null: the player keeps its settings in memory only (a
  /// pop-out window starts from the defaults and forgets its changes).
  PlayerPreferences* preferences = nullptr;
  bool lite = false;
  /// Not owned, must outlive the player; null (this build): the player never
  /// waits for or shows an ad.
  PlayerAdGate* adGate = nullptr;
};

/// A new player whose engines come from engineFactory (a fresh engine for
/// every attempt and kind) and which keeps the screen awake through the
/// desktop's screen-saver service while its awake flag is set.
[[nodiscard]] std::unique_ptr<PlayerControllerObject> createPlatformPlayer(
    PlayerController::EngineFactory engineFactory, PlatformPlayerOptions options = {},
    VideoOutputLookup videoOutputOf = {});
/// The same with this platform's engines, whose libmpv pictures the player
/// hands to its video item (PlayerControllerObject::videoOutput).
[[nodiscard]] std::unique_ptr<PlayerControllerObject> createPlatformPlayer(const PlatformEngines& engines,
                                                                           PlatformPlayerOptions options = {});

}  // namespace tavero

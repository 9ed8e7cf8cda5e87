#include "player/default_player.h"

#include "player/screen_wake_lock.h"

namespace tavero {

std::unique_ptr<PlayerControllerObject> createPlatformPlayer(PlayerController::EngineFactory engineFactory,
                                                            PlatformPlayerOptions options) {
  PlayerSetup setup;
  setup.engineFactory = std::move(engineFactory);
  setup.preferences = options.preferences;
  setup.lite = options.lite;
  auto player = std::make_unique<PlayerControllerObject>(std::move(setup));
  auto* wakeLock = new ScreenWakeLock(player.get());
  QObject::connect(player.get(), &PlayerControllerObject::awakeChanged, wakeLock, &ScreenWakeLock::setAwake);
  return player;
}

}  // namespace tavero

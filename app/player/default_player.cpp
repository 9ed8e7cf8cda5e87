/*
 * Assembles a player from an engine factory and options and ties a screen wake lock to it. The
 * PlatformEngines overload only supplies the factory and video output lookup, so both routes get
 * the same wiring.
 */
#include "player/default_player.h"

#include "player/screen_wake_lock.h"

namespace tavero {

std::unique_ptr<PlayerControllerObject> createPlatformPlayer(PlayerController::EngineFactory engineFactory,
                                                             PlatformPlayerOptions options,
                                                             VideoOutputLookup videoOutputOf) {
  PlayerSetup setup;
  setup.engineFactory = std::move(engineFactory);
  setup.videoOutputOf = std::move(videoOutputOf);
  setup.preferences = options.preferences;
  setup.lite = options.lite;
  setup.adGate = options.adGate;
  auto player = std::make_unique<PlayerControllerObject>(std::move(setup));
  auto* wakeLock = new ScreenWakeLock(player.get());
  // Connected before the player is handed out, so changes of the awake flag that a caller triggers
  // reach the lock.
  QObject::connect(player.get(), &PlayerControllerObject::awakeChanged, wakeLock, &ScreenWakeLock::setAwake);
  return player;
}

std::unique_ptr<PlayerControllerObject> createPlatformPlayer(const PlatformEngines& engines,
                                                             PlatformPlayerOptions options) {
  return createPlatformPlayer(engines.factory(), options, engines.videoOutputs());
}

}  // namespace tavero

#pragma once
// The engines of this platform, as the players' engine factory makes them:
// libmpv for EngineKind::mpv and the platform video player engine for
// EngineKind::native (which this platform's candidates never ask for).

#include <memory>
#include <optional>
#include <string>

#include "player/mpv_playback_engine.h"
#include "player/player_controller.h"
#include "player/player_controller_object.h"

namespace tavero {

/// The private folder (0700) for libmpv's disk cache under the user's cache
/// folder, created when missing; nothing when it cannot be made (the cache
/// then stays in memory).
[[nodiscard]] std::optional<std::string> mpvCacheFolder();

/// The config with the statistics labels and track words of the message
/// table of the current interface language.
[[nodiscard]] MpvEngineConfig withLocalizedTexts(MpvEngineConfig config);

/// The engines of one player: a factory that makes a fresh engine per call,
/// and the lookup of the picture output of the libmpv engines it made. The
/// lookup knows an engine by its address among those it made (it keeps weak
/// references to them), so the output reaches the video item with its type
/// and no cast. Copies share what was made.
class PlatformEngines {
 public:
  /// mpvConfig is the template of every libmpv engine.
  explicit PlatformEngines(MpvEngineConfig mpvConfig);

  [[nodiscard]] PlayerController::EngineFactory factory() const;
  [[nodiscard]] VideoOutputLookup videoOutputs() const;

 private:
  struct Made;
  std::shared_ptr<Made> made_;
};

/// The engines with mpvConfig as the template (video on, the cache folder
/// above by default).
[[nodiscard]] PlatformEngines platformEngineFactory(MpvEngineConfig mpvConfig);
[[nodiscard]] PlatformEngines platformEngineFactory();

}  // namespace tavero

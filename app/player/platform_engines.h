#pragma once
// The engines of this platform, as the players' engine factory makes them:
// libmpv for EngineKind::mpv and the platform video player engine for
// EngineKind::native (which this platform's candidates never ask for).

#include <optional>
#include <string>

#include "player/mpv_playback_engine.h"
#include "player/player_controller.h"

namespace tavero {

/// The private folder (0700) for libmpv's disk cache under the user's cache
/// folder, created when missing; nothing when it cannot be made (the cache
/// then stays in memory).
[[nodiscard]] std::optional<std::string> mpvCacheFolder();

/// The config with the statistics labels and track words of the message
/// table of the current interface language.
[[nodiscard]] MpvEngineConfig withLocalizedTexts(MpvEngineConfig config);

/// A factory that makes a fresh engine per call. mpvConfig is the template
/// of every libmpv engine (video on, the cache folder above by default).
[[nodiscard]] PlayerController::EngineFactory platformEngineFactory(MpvEngineConfig mpvConfig);
[[nodiscard]] PlayerController::EngineFactory platformEngineFactory();

}  // namespace tavero

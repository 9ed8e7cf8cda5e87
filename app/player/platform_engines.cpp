#include "player/platform_engines.h"

#include <QStandardPaths>

#include "player/native_playback_engine.h"
#include "player/qt_scheduler.h"
#include "util/atomic_file.h"
#include "util/log.h"

namespace tavero {

namespace {
// The timers of platform-player engines: one scheduler on the GUI thread.
Scheduler& nativeEngineScheduler() {
  static QtScheduler* scheduler = new QtScheduler();
  return *scheduler;
}
}  // namespace

std::optional<std::string> mpvCacheFolder() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (base.isEmpty()) return std::nullopt;
  const std::filesystem::path folder = std::filesystem::path(base.toStdString()) / "mpv";
  try {
    ensurePrivateDir(folder);
  } catch (const std::exception&) {
    debugLog("mpv: no se pudo crear la carpeta de caché; el búfer queda en memoria");
    return std::nullopt;
  }
  return folder.string();
}

PlayerController::EngineFactory platformEngineFactory(MpvEngineConfig mpvConfig) {
  return [mpvConfig = std::move(mpvConfig)](EngineKind kind) -> std::shared_ptr<PlaybackEngine> {
    if (kind == EngineKind::native) return std::make_shared<NativePlaybackEngine>(nativeEngineScheduler());
    return std::make_shared<MpvPlaybackEngine>(mpvConfig);
  };
}

PlayerController::EngineFactory platformEngineFactory() {
  MpvEngineConfig config;
  config.cacheDir = mpvCacheFolder();
  return platformEngineFactory(std::move(config));
}

}  // namespace tavero

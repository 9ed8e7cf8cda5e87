#include "player/platform_engines.h"

#include <QStandardPaths>

#include "l10n/localization_lookup.h"
#include "player/native_playback_engine.h"
#include "app/qt_scheduler.h"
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

MpvEngineConfig withLocalizedTexts(MpvEngineConfig config) {
  const AppLocalizations l10n = currentL10n();
  DiagnosticLabels& labels = config.labels;
  labels.engineDecoder = l10n.engineDecoder();
  labels.engineNoData = l10n.engineNoData();
  labels.engineDecoderSoftware = l10n.engineDecoderSoftware();
  labels.engineDecoderHardware = [](const std::string& decoder) {
    return currentL10n().engineDecoderHardware(decoder);
  };
  labels.engineCodec = l10n.engineCodec();
  labels.engineVideoResolution = l10n.engineVideoResolution();
  labels.engineVideoBitrate = l10n.engineVideoBitrate();
  labels.engineContentFps = l10n.engineContentFps();
  labels.engineOutputFps = l10n.engineOutputFps();
  labels.engineDisplayRate = l10n.engineDisplayRate();
  labels.engineSync = l10n.engineSync();
  labels.engineAvDesync = l10n.engineAvDesync();
  labels.engineDroppedDecoder = l10n.engineDroppedDecoder();
  labels.engineDroppedOutput = l10n.engineDroppedOutput();
  labels.engineDelayed = l10n.engineDelayed();
  labels.engineMistimed = l10n.engineMistimed();
  labels.engineBuffer = l10n.engineBuffer();
  labels.engineDownload = l10n.engineDownload();
  // Track labels are built when tracks change: they follow the language in
  // force at that moment.
  config.words.languageName = [](const std::string& code) { return currentL10n().languageName(code); };
  config.words.untitled = [](int position) { return currentL10n().trackUntitled(position); };
  config.words.mono = std::string(l10n.trackLayoutMono());
  return config;
}

PlayerController::EngineFactory platformEngineFactory(MpvEngineConfig mpvConfig) {
  return [mpvConfig = std::move(mpvConfig)](EngineKind kind) -> std::shared_ptr<PlaybackEngine> {
    if (kind == EngineKind::native) return std::make_shared<NativePlaybackEngine>(nativeEngineScheduler());
    // The statistics labels of the language in force when the engine is made.
    return std::make_shared<MpvPlaybackEngine>(withLocalizedTexts(mpvConfig));
  };
}

PlayerController::EngineFactory platformEngineFactory() {
  MpvEngineConfig config;
  config.cacheDir = mpvCacheFolder();
  return platformEngineFactory(std::move(config));
}

}  // namespace tavero

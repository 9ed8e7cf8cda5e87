/*
 * Makes the playback engines and remembers the libmpv ones, so that their picture output can be
 * found from an engine pointer. The config template and the weak references sit in one shared
 * record; the functions returned by factory() and videoOutputs() hold that record themselves, so
 * they keep working after the PlatformEngines object is gone. An engine can be looked up only once
 * the factory has made it.
 */
#include "player/platform_engines.h"

#include <QStandardPaths>

#include <algorithm>
#include <vector>

#include "glue/qt_scheduler.h"
#include "l10n/localization_lookup.h"
#include "player/native_playback_engine.h"
#include "util/atomic_file.h"
#include "util/log.h"

namespace tavero {

namespace {
// The timers of platform-player engines: one scheduler on the GUI thread.
Scheduler& nativeEngineScheduler() {
  // Made on first use and never deleted, so the reference given to engines stays valid until the
  // process ends.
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

// Works on its own copy of the config, so the shared template stays as it was and the next engine
// starts from it again.
MpvEngineConfig withLocalizedTexts(MpvEngineConfig config) {
  const AppLocalizations l10n = currentL10n();
  DiagnosticLabels& labels = config.labels;
  labels.engineDecoder = l10n.engineDecoder();
  labels.engineNoData = l10n.engineNoData();
  labels.engineDecoderSoftware = l10n.engineDecoderSoftware();
  // A function, since the decoder name comes in later; it asks for the language at each call,
  // while the plain strings around it stay fixed.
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

struct PlatformEngines::Made {
  MpvEngineConfig mpvConfig;
  /// The libmpv engines made so far that still live.
  std::vector<std::weak_ptr<MpvPlaybackEngine>> mpvEngines;
};

PlatformEngines::PlatformEngines(MpvEngineConfig mpvConfig) : made_(std::make_shared<Made>()) {
  made_->mpvConfig = std::move(mpvConfig);
}

PlayerController::EngineFactory PlatformEngines::factory() const {
  return [made = made_](EngineKind kind) -> std::shared_ptr<PlaybackEngine> {
    // Native engines are not recorded, so videoOutputs() answers null for them.
    if (kind == EngineKind::native) return std::make_shared<NativePlaybackEngine>(nativeEngineScheduler());
    // The statistics labels of the language in force when the engine is made.
    auto engine = std::make_shared<MpvPlaybackEngine>(withLocalizedTexts(made->mpvConfig));
    // Drops released engines at each creation, or the list would grow with every attempt: with
    // three recorded and two released, this call leaves two entries.
    std::erase_if(made->mpvEngines, [](const std::weak_ptr<MpvPlaybackEngine>& e) { return e.expired(); });
    made->mpvEngines.push_back(engine);
    return engine;
  };
}

VideoOutputLookup PlatformEngines::videoOutputs() const {
  return [made = made_](const PlaybackEngine* engine) -> MpvVideoOutput* {
    if (engine == nullptr) return nullptr;
    for (const std::weak_ptr<MpvPlaybackEngine>& weak : made->mpvEngines) {
      const std::shared_ptr<MpvPlaybackEngine> mpv = weak.lock();
      // lock() gives null for a released engine, so a new engine at a reused address cannot match
      // an old entry. The returned output is a plain pointer and keeps nothing alive.
      if (mpv && static_cast<const PlaybackEngine*>(mpv.get()) == engine) return mpv->videoOutput();
    }
    return nullptr;
  };
}

PlatformEngines platformEngineFactory(MpvEngineConfig mpvConfig) { return PlatformEngines(std::move(mpvConfig)); }

PlatformEngines platformEngineFactory() {
  MpvEngineConfig config;
  config.cacheDir = mpvCacheFolder();
  return platformEngineFactory(std::move(config));
}

}  // namespace tavero

/*
 * Runs the slow operations of the conversion engine in the background and reports their outcome
 * through signals. The engine is reached through a set of callables that each job copies, so the
 * work itself needs nothing from this object. During an installation, progress comes back through
 * a channel, and abort_ serves both to cancel the run and to identify it. Failures reach the views
 * as short problem names.
 */
#include "app/conversion_component.h"

#include <QMetaObject>
#include <QPointer>

#include <cmath>

#include "app/update_keys.h"
#include "build_settings.h"
#include "glue/background.h"
#include "glue/context_channel.h"
#include "util/log.h"

namespace tavero {

namespace {

// Rethrows the stored exception to recover its type. An EngineException keeps its own problem name
// and is not logged; anything else is logged and becomes "error".
QString problemOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const EngineException& e) {
    return ConversionComponent::problemName(e.problem());
  } catch (const std::exception& e) {
    debugLog(std::string("Componente FFmpeg: fallo inesperado: ") + e.what());
  } catch (...) {
    debugLog("Componente FFmpeg: fallo inesperado");
  }
  return QStringLiteral("error");
}

}  // namespace

// The callables hold the engine by reference, so it must outlive any job still running with a copy
// of them, not just the component.
ConversionComponent::Operations ConversionComponent::operationsOf(ConversionEngine& engine) {
  return {
      [&engine] { return engine.isInstalled(); },
      [&engine](const CancelToken* cancel) { return engine.fetchRelease(cancel); },
      [&engine](ConvertAbort* abort, const std::function<void(double)>& onProgress) {
        engine.install(abort, onProgress);
      },
      [&engine] { engine.remove(); },
  };
}

EngineSettings ConversionComponent::settingsFor(const std::filesystem::path& applicationSupport) {
  EngineSettings settings;
  settings.directory = applicationSupport / "engine";
  settings.keys = updatePublicKeys();
  settings.tags = releaseTags();
  std::string site = TAVERO_SITE_URL;
  // Makes the join below work with or without a final slash: "site" and "site/" both give
  // "site/download/". An empty site stays empty and gives just "download/".
  if (!site.empty() && site.back() != '/') site += '/';
  settings.baseUrl = site + "download/";
  return settings;
}

ConversionComponent::ConversionComponent(Operations operations, QObject* parent)
    : QObject(parent), operations_(std::move(operations)) {}

ConversionComponent::~ConversionComponent() {
  // A running installation stops at its next chunk; its result is dropped.
  if (abort_) abort_->cancel();
}

QString ConversionComponent::problemName(EngineProblem problem) {
  return QString::fromUtf8(engineProblemName(problem).data(),
                           static_cast<qsizetype>(engineProblemName(problem).size()));
}

void ConversionComponent::setInstalled(bool installed) {
  if (installed == installed_) return;
  installed_ = installed;
  Q_EMIT changed();
}

void ConversionComponent::refresh() {
  runInBackground(
      this, [ops = operations_] { return ops.isInstalled(); },
      [this](bool installed) {
        setInstalled(installed);
        Q_EMIT refreshed(installed_);
      },
      [this](std::exception_ptr error) {
        (void)problemOf(error);
        setInstalled(false);
        Q_EMIT refreshed(false);
      });
}

bool ConversionComponent::install() {
  // Still true after cancel() until the worker has ended and finish has run, so a new installation
  // cannot overlap one that is stopping.
  if (installing_) return false;
  installing_ = true;
  progress_ = 0.0;
  abort_ = std::make_shared<ConvertAbort>();
  Q_EMIT changed();
  // Progress arrives per chunk on the worker: only a change of the whole
  // percent is handed to the GUI thread.
  auto lastPercent = std::make_shared<std::atomic<int>>(0);
  QPointer<ConversionComponent> self(this);
  const ContextChannel progressChannel(this);
  auto onProgress = [self, progressChannel, lastPercent, abort = abort_](double fraction) {
    const int percent = static_cast<int>(std::floor(fraction * 100.0));
    // For example, 0.421 and 0.428 both give 42, so the second stops here, while 0.435 gives 43
    // and is posted. The count starts at 0, so nothing is sent below one percent.
    if (lastPercent->exchange(percent) == percent) return;
    progressChannel.post([self, abort, fraction] {
      ConversionComponent* me = self.data();
      // Progress queued by an earlier run is dropped: by then abort_ is null or belongs to a newer
      // installation.
      if (me == nullptr || me->abort_ != abort) return;
      me->progress_ = fraction;
      Q_EMIT me->changed();
    });
  };
  // Runs for success and failure alike. The state is settled before the signals go out, so a slot
  // on installFinished can call install() again at once.
  auto finish = [this, progressChannel](QString problem, bool installedNow) {
    progressChannel.close();
    installed_ = installedNow;
    installing_ = false;
    abort_.reset();
    Q_EMIT changed();
    Q_EMIT installFinished(problem);
  };
  runInBackground(
      this,
      [ops = operations_, abort = abort_, onProgress] {
        ops.install(abort.get(), onProgress);
        return ops.isInstalled();
      },
      [finish](bool installedNow) { finish(QString(), installedNow); },
      [this, finish](std::exception_ptr error) { finish(problemOf(error), installed_); });
  return true;
}

void ConversionComponent::cancel() {
  if (abort_) abort_->cancel();
}

void ConversionComponent::remove() {
  runInBackground(
      this, [ops = operations_] { ops.remove(); },
      [this] {
        setInstalled(false);
        Q_EMIT removed();
      },
      [this](std::exception_ptr error) {
        (void)problemOf(error);
        setInstalled(false);
        Q_EMIT removed();
      });
}

void ConversionComponent::peek() {
  runInBackground(
      this,
      [ops = operations_, stop = stop_.share()] { return static_cast<qint64>(ops.fetchRelease(stop.get()).size); },
      [this](qint64 size) { Q_EMIT peeked(size); },
      [this](std::exception_ptr error) { Q_EMIT peekFailed(problemOf(error)); });
}

}  // namespace tavero

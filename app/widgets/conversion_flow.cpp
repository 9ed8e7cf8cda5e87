/*
 * A state machine moved on by the component's signals: a handler acts only in the stage that waits
 * for its signal, so a late answer, or one to somebody else's request, is dropped. The path runs
 * from Checking through Fetching and Asking to Installing, and end() leads back to Idle from
 * whichever stage the flow stops in. The calling view is held weakly, so its destruction shows as
 * a null pointer at the next step.
 */
#include "widgets/conversion_flow.h"

#include "glue/qt_text.h"
#include "l10n/download_labels.h"

namespace tavero {

ConversionFlow::ConversionFlow(QObject* parent) : QObject(parent) {}

void ConversionFlow::setComponent(ConversionComponent* component) {
  if (component == component_) return;
  if (component_) disconnect(component_, nullptr, this, nullptr);
  component_ = component;
  if (component_) {
    connect(component_, &ConversionComponent::refreshed, this, &ConversionFlow::onRefreshed);
    connect(component_, &ConversionComponent::peeked, this, &ConversionFlow::onPeeked);
    connect(component_, &ConversionComponent::peekFailed, this, &ConversionFlow::onPeekFailed);
    connect(component_, &ConversionComponent::installFinished, this, &ConversionFlow::onInstallFinished);
  }
  Q_EMIT componentChanged();
}

QString ConversionFlow::releaseSizeText() const { return toQString(formatBytes(releaseSize_)); }

bool ConversionFlow::start(QObject* context) {
  if (stage_ != Stage::Idle || component_.isNull()) return false;
  context_ = context;
  releaseSize_ = 0;
  // The stage comes before the call: onRefreshed drops an answer that arrives outside Checking,
  // even one sent from within refresh().
  setStage(Stage::Checking);
  component_->refresh();
  return true;
}

void ConversionFlow::onRefreshed(bool installed) {
  if (stage_ != Stage::Checking) return;
  if (installed) return end(true);
  if (!mounted()) return end(false);
  setStage(Stage::Fetching);
  component_->peek();
}

void ConversionFlow::onPeeked(qint64 size) {
  if (stage_ != Stage::Fetching) return;
  if (!mounted()) return end(false);
  // The size is set first because QML reads it again on stageChanged, which setStage emits.
  releaseSize_ = size;
  setStage(Stage::Asking);
}

void ConversionFlow::onPeekFailed(const QString& problem) {
  if (stage_ != Stage::Fetching) return;
  if (mounted()) say(problem);
  end(false);
}

void ConversionFlow::answer(bool yes) {
  if (stage_ != Stage::Asking) return;
  if (!yes || !mounted() || component_.isNull()) return end(false);
  setStage(Stage::Installing);
  if (!component_->install()) end(false);  // another installation runs
}

void ConversionFlow::cancelInstall() {
  // The stage stays Installing; the flow ends when installFinished arrives.
  if (stage_ == Stage::Installing && component_) component_->cancel();
}

void ConversionFlow::onInstallFinished(const QString& problem) {
  if (stage_ != Stage::Installing) return;
  if (problem.isEmpty()) return end(true);
  if (problem != QLatin1String("cancelled") && mounted()) say(problem);
  end(false);
}

void ConversionFlow::say(const QString& problem) {
  // A failure that is no component problem passes to the caller unannounced.
  if (problem == QLatin1String("error")) return;
  Q_EMIT notice(problem == QLatin1String("notPublished") ? QStringLiteral("downloadEngineNotPublished")
                                                         : QStringLiteral("downloadEngineFailed"));
}

void ConversionFlow::setStage(Stage stage) {
  if (stage == stage_) return;
  stage_ = stage;
  Q_EMIT stageChanged();
}

void ConversionFlow::end(bool ready) {
  context_.clear();
  // Idle before the signal, so a handler of finished can call start() again at once.
  setStage(Stage::Idle);
  Q_EMIT finished(ready);
}

}  // namespace tavero

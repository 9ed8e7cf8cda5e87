#pragma once
// Getting the FFmpeg component ready before a conversion: the one place where
// the user is asked to install it. ensureConversionReady (start) checks the
// installed state; when the component is missing it fetches the signed release
// for its size, asks, installs behind a progress dialog that can be cancelled,
// and reports a problem in a short notice. The dialogs are QML
// (ConversionFlowDialogs) bound to `stage`; this object holds the decisions.
//
// The calling view is the context: when it goes away during any wait the flow
// ends with false and shows nothing more.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>

#include "app/conversion_component.h"

namespace tavero {

class ConversionFlow : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(tavero::ConversionComponent* component READ component WRITE setComponent NOTIFY componentChanged)
  Q_PROPERTY(Stage stage READ stage NOTIFY stageChanged)
  Q_PROPERTY(qint64 releaseSize READ releaseSize NOTIFY stageChanged)
  Q_PROPERTY(QString releaseSizeText READ releaseSizeText NOTIFY stageChanged)

 public:
  enum class Stage { Idle, Checking, Fetching, Asking, Installing };
  Q_ENUM(Stage)

  explicit ConversionFlow(QObject* parent = nullptr);

  ConversionComponent* component() const { return component_; }
  void setComponent(ConversionComponent* component);
  Stage stage() const { return stage_; }
  qint64 releaseSize() const { return releaseSize_; }
  /// The release's size as the download sizes are written (formatBytes).
  QString releaseSizeText() const;

  /// Starts the flow for the calling view; finished(ready) follows once.
  /// False (and nothing else) when a flow is already running or there is no
  /// component.
  Q_INVOKABLE bool start(QObject* context);
  /// The ask dialog's answer: only an explicit yes installs. Closing the
  /// dialog any other way answers no.
  Q_INVOKABLE void answer(bool yes);
  /// The progress dialog's Cancel.
  Q_INVOKABLE void cancelInstall();

 Q_SIGNALS:
  void componentChanged();
  void stageChanged();
  void finished(bool ready);
  /// A notice for the calling view: the message key
  /// ("downloadEngineNotPublished" or "downloadEngineFailed").
  void notice(const QString& messageKey);

 private:
  void onRefreshed(bool installed);
  void onPeeked(qint64 size);
  void onPeekFailed(const QString& problem);
  void onInstallFinished(const QString& problem);
  void setStage(Stage stage);
  void end(bool ready);
  bool mounted() const { return !context_.isNull(); }
  void say(const QString& problem);

  QPointer<ConversionComponent> component_;
  QPointer<QObject> context_;
  Stage stage_ = Stage::Idle;
  qint64 releaseSize_ = 0;
};

}  // namespace tavero

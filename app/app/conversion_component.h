#pragma once
// The FFmpeg component as the views see it: whether it is installed, whether
// an installation runs and how far it got, and the operations refresh,
// install, cancel, remove and peek (the signed release, for its size). The
// blocking work runs on the thread pool; every result and notification comes
// back on the GUI thread. The download controller owns one and exposes it.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "downloads/convert/conversion_engine.h"
#include "util/cancel_token.h"

namespace tavero {

class ConversionComponent : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("ConversionComponent is built at start-up")
  Q_PROPERTY(bool installed READ installed NOTIFY changed)
  Q_PROPERTY(bool installing READ installing NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY changed)

 public:
  /// The blocking operations behind the object: a ConversionEngine in the
  /// application, fakes in tests. Each runs on a worker thread.
  struct Operations {
    std::function<bool()> isInstalled;
    std::function<EngineRelease(const CancelToken*)> fetchRelease;
    std::function<void(ConvertAbort*, const std::function<void(double)>&)> install;
    std::function<void()> remove;
  };
  /// The operations of an engine that outlives the object.
  static Operations operationsOf(ConversionEngine& engine);
  /// The engine settings of this build: the folder "engine" of the
  /// application support folder, the build's key table and tags, and the
  /// site's download area.
  static EngineSettings settingsFor(const std::filesystem::path& applicationSupport);

  explicit ConversionComponent(Operations operations, QObject* parent = nullptr);
  ~ConversionComponent() override;

  bool installed() const { return installed_; }
  bool installing() const { return installing_; }
  double progress() const { return progress_; }

  /// Reads the installed state (local files only); refreshed() follows.
  Q_INVOKABLE void refresh();
  /// Starts an installation; false (and nothing else) while one runs.
  /// installFinished() follows.
  Q_INVOKABLE bool install();
  /// Cancels the running installation, if any.
  Q_INVOKABLE void cancel();
  /// Uninstalls; removed() follows.
  Q_INVOKABLE void remove();
  /// Fetches the verified release; peeked() or peekFailed() follows.
  Q_INVOKABLE void peek();

  /// The problem names carried by the signals below: those of EngineProblem,
  /// or "error" for a failure that is no component problem.
  static QString problemName(EngineProblem problem);

 Q_SIGNALS:
  void changed();
  void refreshed(bool installed);
  /// problem is empty on success.
  void installFinished(const QString& problem);
  void removed();
  void peeked(qint64 size);
  void peekFailed(const QString& problem);

 private:
  void setInstalled(bool installed);

  Operations operations_;
  bool installed_ = false;
  bool installing_ = false;
  double progress_ = 0.0;
  std::shared_ptr<ConvertAbort> abort_;
  // Fires as the object goes: a size asked of a silent site ends at once.
  LifetimeCancel stop_;
};

}  // namespace tavero

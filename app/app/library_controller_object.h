#pragma once
// The personal library as the views see it: a QObject over the core
// LibraryController. Every change of the library emits changed(); the views
// re-read what they show (favourite stars, history rows, progress strips).
// Times are milliseconds; progressOf() gives a map with positionMs,
// durationMs, fraction, completed, inProgress and untouched, or an empty map.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

#include "library/library_controller.h"

namespace tavero {

class QtScheduler;

class LibraryControllerObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(LibraryController)
  QML_UNCREATABLE("The library is made at start-up")

  /// Counts changes, so bindings can depend on the library as a whole.
  Q_PROPERTY(int revision READ revision NOTIFY changed)

 public:
  /// store must outlive the object. scheduler: null gives one on this
  /// thread's event loop, owned by the object; clock: empty gives the
  /// application clock.
  explicit LibraryControllerObject(KeyValueStore& store, Scheduler* scheduler = nullptr, ClockFunction clock = {},
                                   QObject* parent = nullptr);
  ~LibraryControllerObject() override;

  /// The core controller, for C++ callers (continue watching, up next).
  LibraryController& core() { return *core_; }
  const LibraryController& core() const { return *core_; }

  int revision() const { return revision_; }

  Q_INVOKABLE bool isFavorite(const QString& sourceId, const QString& key) const;
  Q_INVOKABLE QStringList favoriteKeys(const QString& sourceId) const;
  /// [{key, watchedAtMs}], newest first.
  Q_INVOKABLE QVariantList history(const QString& sourceId) const;
  Q_INVOKABLE QVariantMap progressOf(const QString& sourceId, const QString& key) const;
  Q_INVOKABLE int completedCount(const QString& sourceId, const QStringList& keys) const;

  Q_INVOKABLE bool toggleFavorite(const QString& sourceId, const QString& key);
  Q_INVOKABLE void recordWatched(const QString& sourceId, const QString& key);
  Q_INVOKABLE void recordProgress(const QString& sourceId, const QString& key, qint64 durationMs, bool ended,
                                  bool force, qint64 positionMs);
  Q_INVOKABLE void removeFromHistory(const QString& sourceId, const QString& key);
  Q_INVOKABLE void clearHistory(const QString& sourceId);
  Q_INVOKABLE void flushProgress();
  Q_INVOKABLE void clearAll();

 Q_SIGNALS:
  void changed();

 private:
  std::unique_ptr<QtScheduler> ownScheduler_;
  std::unique_ptr<LibraryController> core_;
  int revision_ = 0;
};

}  // namespace tavero

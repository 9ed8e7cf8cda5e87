#pragma once
// The statistics panel's engine rows, refreshed on a timer, with the growth
// of each frame counter since the previous refresh. At most one refresh is
// in flight: a tick that comes while the engine has not answered does
// nothing.

#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <vector>

namespace tavero {

/// One engine row as the panel shows it.
struct StatsRow {
  QString label;
  QString value;
  bool counter = false;
};

/// The counters' last values and growth. Counters that do not parse as a
/// decimal integer, and rows that are not counters, leave both unchanged.
class CounterDeltas {
 public:
  void update(const std::vector<StatsRow>& rows);
  /// The growth of a counter at its last successful read; 0 when unknown.
  [[nodiscard]] qint64 delta(const QString& label) const { return deltas_.value(label, 0); }

 private:
  QHash<QString, qint64> previous_;
  QHash<QString, qint64> deltas_;
};

/// Reads the player's diagnostics: `player` is a PlayerController (or any
/// object with a requestDiagnostics() method and a
/// diagnosticsReady(QVariantList) signal).
class PlaybackStatsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* player READ player WRITE setPlayer NOTIFY playerChanged)
  Q_PROPERTY(int intervalMs READ intervalMs WRITE setIntervalMs NOTIFY intervalChanged)
  /// Refreshes run while active (the panel is shown).
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  /// Rows of {label, value, counter, delta}; delta > 0 marks growth.
  Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(int refreshes READ refreshes NOTIFY rowsChanged)

 public:
  explicit PlaybackStatsModel(QObject* parent = nullptr);

  [[nodiscard]] QObject* player() const { return player_.data(); }
  void setPlayer(QObject* player);
  [[nodiscard]] int intervalMs() const { return timer_.interval(); }
  void setIntervalMs(int ms);
  [[nodiscard]] bool active() const { return active_; }
  void setActive(bool active);
  [[nodiscard]] QVariantList rows() const { return rows_; }
  [[nodiscard]] bool busy() const { return busy_; }
  [[nodiscard]] int refreshes() const { return refreshes_; }

  /// Asks the engine for its rows, unless a request is still waiting.
  Q_INVOKABLE void refresh();

 Q_SIGNALS:
  void playerChanged();
  void intervalChanged();
  void activeChanged();
  void rowsChanged();
  void busyChanged();

 private Q_SLOTS:
  void onDiagnostics(const QVariantList& lines);
  /// The same from a QML object, whose signal carries a plain QVariant.
  void onDiagnosticsVariant(const QVariant& lines) { onDiagnostics(lines.toList()); }

 private:
  void setBusy(bool busy);

  QPointer<QObject> player_;
  QMetaObject::Connection connection_;
  QTimer timer_;
  bool active_ = false;
  bool busy_ = false;
  int refreshes_ = 0;
  CounterDeltas counters_;
  QVariantList rows_;
};

}  // namespace tavero

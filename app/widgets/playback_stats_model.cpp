/*
 * Polls a player for diagnostics while its panel is active and publishes them as rows, with the
 * growth of counters since the last answer. The timer or a change of player calls refresh(), which
 * sets busy_ and invokes requestDiagnostics; the reply arrives by signal at onDiagnostics, which
 * fills the rows and clears busy_. While a request is open, further ticks are skipped.
 */
#include "widgets/playback_stats_model.h"

#include <QMetaMethod>
#include <QVariantMap>

namespace tavero {

void CounterDeltas::update(const std::vector<StatsRow>& rows) {
  for (const StatsRow& row : rows) {
    if (!row.counter) continue;
    bool ok = false;
    const qint64 value = row.value.trimmed().toLongLong(&ok, 10);
    // A value that is not a plain whole number leaves the stored value and delta as they were, so
    // the next readable one is compared with the last that parsed.
    if (!ok) continue;
    const auto before = previous_.constFind(row.label);
    // The first sight of a label gives 0; 120 followed by 150 gives 30, and a counter that starts
    // over gives a negative delta. This has to come before previous_ is overwritten. Rows are told
    // apart by label alone, so counters need distinct labels.
    deltas_.insert(row.label, before == previous_.cend() ? 0 : value - *before);
    previous_.insert(row.label, value);
  }
}

PlaybackStatsModel::PlaybackStatsModel(QObject* parent) : QObject(parent) {
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &PlaybackStatsModel::refresh);
}

void PlaybackStatsModel::setPlayer(QObject* player) {
  if (player_ == player) return;
  if (connection_) disconnect(connection_);
  player_ = player;
  // The old player's answer can no longer arrive once disconnected. If busy_ stayed set, refresh()
  // would return early and the new player would not be asked.
  setBusy(false);
  if (player != nullptr) {
    // By signature, so that any object with that signal can feed the panel.
    int index = player->metaObject()->indexOfSignal("diagnosticsReady(QVariantList)");
    int slot = metaObject()->indexOfSlot("onDiagnostics(QVariantList)");
    if (index < 0) {
      // The second try serves a signal with a single QVariant parameter, as a QML var parameter
      // gives. Signal and slot are chosen as a pair because their signatures must match.
      index = player->metaObject()->indexOfSignal("diagnosticsReady(QVariant)");
      slot = metaObject()->indexOfSlot("onDiagnosticsVariant(QVariant)");
    }
    if (index >= 0 && slot >= 0) {
      connection_ = connect(player, player->metaObject()->method(index), this, metaObject()->method(slot));
    }
  }
  Q_EMIT playerChanged();
  if (active_) refresh();
}

void PlaybackStatsModel::setIntervalMs(int ms) {
  if (timer_.interval() == ms) return;
  timer_.setInterval(ms);
  Q_EMIT intervalChanged();
}

void PlaybackStatsModel::setActive(bool active) {
  if (active_ == active) return;
  // Set before refresh(), because an answer that comes within that call is dropped while active_
  // is false.
  active_ = active;
  if (active) {
    // A panel opened afresh starts without growth.
    counters_ = CounterDeltas();
    refresh();
    timer_.start();
  } else {
    timer_.stop();
    setBusy(false);
  }
  Q_EMIT activeChanged();
}

void PlaybackStatsModel::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  Q_EMIT busyChanged();
}

void PlaybackStatsModel::refresh() {
  if (busy_ || player_ == nullptr) return;
  // busy_ goes up before the call for the same reason: onDiagnostics ignores answers nobody waits
  // for. If the method cannot be invoked, it is taken back at once.
  setBusy(true);
  if (!QMetaObject::invokeMethod(player_.data(), "requestDiagnostics")) setBusy(false);
}

void PlaybackStatsModel::onDiagnostics(const QVariantList& lines) {
  // An answer for a panel that closed meanwhile is dropped.
  if (!busy_ || !active_) return;
  std::vector<StatsRow> rows;
  rows.reserve(static_cast<std::size_t>(lines.size()));
  for (const QVariant& line : lines) {
    const QVariantMap map = line.toMap();
    rows.push_back({map.value(QStringLiteral("label")).toString(), map.value(QStringLiteral("value")).toString(),
                    map.value(QStringLiteral("counter")).toBool()});
  }
  // The deltas must be updated before the loop below reads them, or the rows would show the growth
  // of the previous round.
  counters_.update(rows);
  QVariantList shown;
  for (const StatsRow& row : rows) {
    shown.append(QVariantMap{{QStringLiteral("label"), row.label},
                             {QStringLiteral("value"), row.value},
                             {QStringLiteral("counter"), row.counter},
                             {QStringLiteral("delta"), row.counter ? counters_.delta(row.label) : 0}});
  }
  rows_ = shown;
  ++refreshes_;
  Q_EMIT rowsChanged();
  setBusy(false);
}

}  // namespace tavero

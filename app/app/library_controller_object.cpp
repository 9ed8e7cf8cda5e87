/*
 * Translates between Qt types and the core controller: calls turn their QStrings into UTF-8,
 * forward to core_, and convert what comes back into Qt strings, lists or maps. The constructor
 * settles which scheduler to use, builds the core on it and subscribes to its changes; a
 * notification raises revision_ and then emits changed(). No library data is kept here, so a view
 * that re-reads after changed() gets the core's present state.
 */
#include "app/library_controller_object.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "glue/qt_scheduler.h"

namespace tavero {
namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

// Milliseconds from a view as microseconds, kept inside the representable
// range.
std::chrono::microseconds fromMillis(qint64 ms) {
  // The conversion to microseconds multiplies by 1000, so the bound is the largest millisecond
  // count that survives it: 9223372036854775807 / 1000 = 9223372036854775, applied on both sides
  // of zero. Without the clamp a huge number from a view would be signed overflow.
  constexpr qint64 kLimit = std::numeric_limits<qint64>::max() / 1000;
  return std::chrono::milliseconds(std::clamp(ms, -kLimit, kLimit));
}

}  // namespace

LibraryControllerObject::LibraryControllerObject(KeyValueStore& store, Scheduler* scheduler, ClockFunction clock,
                                                 QObject* parent)
    : QObject(parent) {
  // ownScheduler_ is declared before core_, and members are destroyed in reverse order, so the
  // core goes first and the scheduler it was given is still there while it does.
  if (scheduler == nullptr) {
    ownScheduler_ = std::make_unique<QtScheduler>();
    scheduler = ownScheduler_.get();
  }
  core_ = std::make_unique<LibraryController>(store, *scheduler, std::move(clock));
  core_->listen([this] {
    // Raised before the signal: a binding that reads revision while handling changed() must find a
    // new value.
    ++revision_;
    Q_EMIT changed();
  });
}

LibraryControllerObject::~LibraryControllerObject() = default;

bool LibraryControllerObject::isFavorite(const QString& sourceId, const QString& key) const {
  return core_->isFavorite(utf8(sourceId), utf8(key));
}

QStringList LibraryControllerObject::favoriteKeys(const QString& sourceId) const {
  QStringList keys;
  for (const std::string& key : core_->favorites(utf8(sourceId)).keys()) keys.append(QString::fromStdString(key));
  return keys;
}

QVariantList LibraryControllerObject::history(const QString& sourceId) const {
  QVariantList rows;
  // Rows keep the order of entries(). The cast drops what lies below a millisecond.
  for (const HistoryEntry& entry : core_->history(utf8(sourceId)).entries()) {
    rows.append(QVariantMap{
        {"key", QString::fromStdString(entry.key)},
        {"watchedAtMs",
         QVariant::fromValue<qint64>(
             std::chrono::duration_cast<std::chrono::milliseconds>(entry.watchedAt.time_since_epoch()).count())}});
  }
  return rows;
}

QVariantMap LibraryControllerObject::progressOf(const QString& sourceId, const QString& key) const {
  const std::optional<WatchProgress> p = core_->progressOf(utf8(sourceId), utf8(key));
  // An empty map means that nothing is stored for the key; a stored but untouched entry gives a
  // full map with untouched set.
  if (!p) return {};
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  return QVariantMap{{"positionMs", QVariant::fromValue<qint64>(duration_cast<milliseconds>(p->position).count())},
                     {"durationMs", QVariant::fromValue<qint64>(duration_cast<milliseconds>(p->duration).count())},
                     {"fraction", p->fraction()},
                     {"completed", p->completed},
                     {"inProgress", p->isInProgress()},
                     {"untouched", p->isUntouched()}};
}

int LibraryControllerObject::completedCount(const QString& sourceId, const QStringList& keys) const {
  std::vector<std::string> list;
  list.reserve(static_cast<std::size_t>(keys.size()));
  for (const QString& key : keys) list.push_back(utf8(key));
  return static_cast<int>(core_->progress(utf8(sourceId)).completedCount(list));
}

bool LibraryControllerObject::toggleFavorite(const QString& sourceId, const QString& key) {
  return core_->toggleFavorite(utf8(sourceId), utf8(key));
}

void LibraryControllerObject::recordWatched(const QString& sourceId, const QString& key) {
  core_->recordWatched(utf8(sourceId), utf8(key));
}

void LibraryControllerObject::recordProgress(const QString& sourceId, const QString& key, qint64 durationMs, bool ended,
                                             bool force, qint64 positionMs) {
  // Both times pass through fromMillis(), so out-of-range values are clamped; negative ones within
  // the range reach the core as they are.
  core_->recordProgress(utf8(sourceId), utf8(key), fromMillis(durationMs), ended, force, fromMillis(positionMs));
}

void LibraryControllerObject::removeFromHistory(const QString& sourceId, const QString& key) {
  core_->removeFromHistory(utf8(sourceId), utf8(key));
}

void LibraryControllerObject::clearHistory(const QString& sourceId) { core_->clearHistory(utf8(sourceId)); }

void LibraryControllerObject::flushProgress() { core_->flushProgress(); }

void LibraryControllerObject::clearAll() { core_->clearAll(); }

}  // namespace tavero

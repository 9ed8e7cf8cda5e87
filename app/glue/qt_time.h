#pragma once
// Instants of the core as Qt date-times and back, at millisecond precision
// (what QDateTime keeps).

#include <QDateTime>

#include <chrono>

#include "util/instant.h"

namespace tavero {

inline Instant instantOf(const QDateTime& t) { return Instant(std::chrono::milliseconds(t.toMSecsSinceEpoch())); }

inline QDateTime dateTimeOf(Instant t) {
  return QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

}  // namespace tavero

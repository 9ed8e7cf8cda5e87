/*
 * Gives either the plain application clock or one that adds a fixed offset to appNow on each call.
 */
#include "shell/app_clock.h"

#include <string>

#include "util/log.h"

namespace tavero {

ClockFunction appClock(int offsetHours) {
  if (offsetHours == 0) return [] { return appNow(); };
  debugLog("VALIDACIÓN: reloj de la app desplazado " + std::to_string(offsetHours) + " h");
  const std::chrono::hours offset(offsetHours);
  return [offset] { return appNow() + offset; };
}

}  // namespace tavero

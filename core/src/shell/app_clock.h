#pragma once
// The clock start-up hands to every time-dependent decision of the guide
// and the account: the system clock, or for a validation build the system
// clock moved by a whole number of hours.

#include "util/clock.h"

namespace tavero {

/// With an offset of 0: the application clock (appNow). Otherwise prints
/// "[Tavero] VALIDACIÓN: reloj de la app desplazado <hours> h" and gives a
/// clock that reads appNow plus the offset.
[[nodiscard]] ClockFunction appClock(int offsetHours = 0);

}  // namespace tavero

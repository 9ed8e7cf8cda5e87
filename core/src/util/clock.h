#pragma once
// The application clock: the one source of "now" for the guide, accounts,
// schedules and caches. Tests install a fixed or offset clock.

#include <chrono>
#include <functional>

namespace tavero {

using SystemTime = std::chrono::system_clock::time_point;
using ClockFunction = std::function<SystemTime()>;

/// Current time of the application clock. Thread-safe.
SystemTime appNow();

/// Milliseconds since the Unix epoch of appNow().
long long appNowMillis();

/// Replaces the clock; an empty function restores the system clock. Returns
/// the previous clock function (empty for the system clock).
ClockFunction setAppClock(ClockFunction clock);

/// Installs a clock for the lifetime of the object, then restores the old one.
class ScopedAppClock {
 public:
  explicit ScopedAppClock(ClockFunction clock) : previous_(setAppClock(std::move(clock))) {}
  ~ScopedAppClock() { setAppClock(std::move(previous_)); }
  ScopedAppClock(const ScopedAppClock&) = delete;
  ScopedAppClock& operator=(const ScopedAppClock&) = delete;

 private:
  ClockFunction previous_;
};

}  // namespace tavero

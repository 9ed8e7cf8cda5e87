/*
 * Reads time through a replaceable function shared by the whole process, falling back to the
 * system clock when none is set.
 */
#include "util/clock.h"

#include <mutex>

namespace tavero {
namespace {

std::mutex& clockMutex() {
  static std::mutex m;
  return m;
}

ClockFunction& currentClock() {
  static ClockFunction clock;
  return clock;
}

}  // namespace

SystemTime appNow() {
  // Copied under the lock but called outside it, so a clock function may itself use this clock
  // without deadlock.
  ClockFunction clock;
  {
    std::lock_guard lock(clockMutex());
    clock = currentClock();
  }
  return clock ? clock() : std::chrono::system_clock::now();
}

long long appNowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(appNow().time_since_epoch()).count();
}

ClockFunction setAppClock(ClockFunction clock) {
  std::lock_guard lock(clockMutex());
  ClockFunction previous = std::move(currentClock());
  currentClock() = std::move(clock);
  return previous;
}

}  // namespace tavero

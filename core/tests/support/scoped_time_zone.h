#pragma once
// Sets the process's local time zone (TZ) for the lifetime of the object and
// restores the previous setting afterwards. ctest runs every test case in its
// own process, so the change never leaks into another test running at the
// same time; within one test, no other thread may read local time meanwhile.

#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tavero::test {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace tavero::test

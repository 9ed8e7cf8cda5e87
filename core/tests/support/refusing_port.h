#pragma once
// A loopback port nothing listens on, for "connection refused" tests.
//
// The port is bound but never listening: connecting to it is refused at once,
// and while the object lives no other test of a parallel run can take the
// port (a port that was merely free a moment ago could be).

#include <cstdint>
#include <string>
#include <string_view>

namespace tavero::test {

class RefusingPort {
 public:
  /// Binds a fresh 127.0.0.1 port; throws std::runtime_error if none can be had.
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  std::uint16_t port() const { return port_; }
  /// "http://127.0.0.1:<port>" followed by `path` (which starts with '/').
  std::string url(std::string_view path = "/") const;

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace tavero::test

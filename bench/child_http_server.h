#pragma once
// A loopback HTTP server in a child process for the benchmarks that measure a
// download: the figures the parent takes (time, peak memory) are then the
// client's alone. A plain blocking server, one request per connection.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavero::bench {

/// What the child serves, made in the child (so its memory is not the
/// parent's), with numbers the parent may want to print.
struct ServedBody {
  std::string contentType;
  std::string body;
  std::vector<std::uint64_t> info;
};

/// Several bodies, each under a route name, made in the child.
struct ServedRoutes {
  std::map<std::string, ServedBody> bodies;
  std::vector<std::uint64_t> info;
};

/// The route name of a request target ("/get.php?username=..."), decided in
/// the child. A name without a body is answered 404.
using RouteOf = std::function<std::string(std::string_view target)>;

class ChildHttpServer {
 public:
  /// Forks; the child calls make() and serves its body to every connection
  /// on 127.0.0.1 until this object goes. Throws when the server does not
  /// start.
  explicit ChildHttpServer(const std::function<ServedBody()>& make);
  /// Forks; the child calls make() and answers each request with the body
  /// of its route, several connections at once (as a real server does), and
  /// counts the requests per route name.
  ChildHttpServer(const std::function<ServedRoutes()>& make, RouteOf route);
  ~ChildHttpServer();
  ChildHttpServer(const ChildHttpServer&) = delete;
  ChildHttpServer& operator=(const ChildHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  /// The served body's info, as make() gave it.
  const std::vector<std::uint64_t>& info() const { return info_; }
  /// Stops the child and waits for it (also done by the destructor).
  void stop();
  /// Stops the child and returns the requests it answered per route name
  /// (a server started with one body counts nothing).
  std::map<std::string, std::uint64_t> stopAndCount();

 private:
  void start(const std::function<void(int infoPipe, int done, int counts)>& serve);

  pid_t child_ = -1;
  int done_ = -1;
  int counts_ = -1;
  std::uint16_t port_ = 0;
  std::vector<std::uint64_t> info_;
};

}  // namespace tavero::bench

#pragma once
// A loopback HTTP/1.1 server for tests, listening on 127.0.0.1 on an ephemeral
// port. Each route is scripted: status, headers, a body sent in chunks with
// delays, a slow or endless head, a stall or an abrupt close after N body bytes, a lying
// or missing Content-Length, gzip encoding, redirects, byte ranges, or a
// handler computing the answer. Every request is recorded for assertions.
//
//   ScriptedHttpServer server;
//   server.route("/get.php", Route::text(200, "#EXTM3U\n"));
//   server.start();
//   client.send({.url = server.url("/get.php?username=a")});
//   EXPECT_EQ(server.requests().at(0).target, "/get.php?username=a");
//
// Every connection is answered with "Connection: close" and closed after one
// response. The destructor stops the server promptly, also while clients stall
// or while a route delays or stalls.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tavero::test {

struct RecordedRequest {
  std::string method;
  std::string target;   ///< path with query, as sent on the request line
  std::string path;     ///< target without the query
  std::string version;  ///< "HTTP/1.1"
  /// The header lines exactly as received (each ending in CRLF), without the
  /// request line and the blank line that ends the block.
  std::string rawHeaders;
  std::vector<std::pair<std::string, std::string>> headers;  ///< names lower-case, values trimmed
  std::string body;

  /// First header with that lower-case name.
  std::optional<std::string> header(std::string_view lowerName) const;
};

struct Route;
using RouteHandler = std::function<Route(const RecordedRequest&)>;

struct Route {
  int status = 200;
  /// Extra response headers, sent as given after the status line.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  /// Body bytes per write; 0 sends the body in one write.
  std::size_t chunkSize = 0;
  /// Pause before each body write.
  std::chrono::milliseconds chunkDelay{0};
  /// Pause after reading the request, before the status line.
  std::chrono::milliseconds headDelay{0};
  /// When above 0: after the status line, one more header line at this
  /// interval, the head never ending (until the client goes or the server
  /// stops): a head that trickles in without ever falling silent.
  std::chrono::milliseconds endlessHeadEvery{0};
  /// After this many body bytes, keep the connection open and send nothing
  /// more (until the client goes away or the server stops).
  std::optional<std::size_t> stallAfter;
  /// After this many body bytes, close the connection.
  std::optional<std::size_t> closeAfter;
  /// Content-Length to announce instead of the real one (a lie).
  std::optional<std::uint64_t> contentLength;
  /// Send no Content-Length: the body ends when the connection closes.
  bool noContentLength = false;
  /// Send the body with Transfer-Encoding: chunked (one HTTP chunk per write).
  bool chunked = false;
  /// Send the body gzip-encoded with Content-Encoding: gzip. Chunking, stall,
  /// close, ranges and Content-Length apply to the encoded bytes.
  bool gzip = false;
  /// Honour "Range: bytes=N-" and "bytes=N-M": 206 with Content-Range, 416
  /// when N is past the end. Also sends Accept-Ranges: bytes.
  bool ranges = false;
  /// With ranges: honour If-Range. A range is served only when If-Range is
  /// exactly the value of the route's ETag (a strong one) or Last-Modified
  /// header; otherwise the whole entity comes with 200. Without this flag
  /// If-Range is ignored.
  bool ifRange = false;
  /// Match every path that starts with the registered one (the longest
  /// registered prefix wins; exact routes win over prefixes).
  bool prefix = false;
  /// When set, called on the connection's thread for each request; the Route
  /// it returns is served (its own handler and prefix are ignored).
  RouteHandler handler;

  /// A plain answer with a Content-Type of text/plain.
  static Route text(int status, std::string body);
  /// A redirect: the status (301, 302, 303, 307, 308) and a Location header.
  static Route redirect(int status, std::string location);
  /// A route answered by a handler.
  static Route dynamic(RouteHandler handler);
};

class ScriptedHttpServer {
 public:
  /// Routes may be added before or after start(). Unknown paths get 404.
  ScriptedHttpServer();
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  /// Adds or replaces the route for a path (without query). Thread-safe.
  void route(std::string path, Route route);

  /// Binds 127.0.0.1 on an ephemeral port and starts accepting. Throws
  /// std::runtime_error when the socket cannot be set up.
  void start();
  /// Closes the listener and every connection, then joins all threads. Called
  /// by the destructor; safe to call twice.
  void stop();

  std::uint16_t port() const { return port_; }
  /// "http://127.0.0.1:<port>" + pathAndQuery.
  std::string url(std::string_view pathAndQuery) const;

  /// Every request received so far, in arrival order (copies; thread-safe).
  std::vector<RecordedRequest> requests() const;
  std::size_t requestCount() const;
  /// Waits until at least n requests were recorded; false on time-out.
  bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;

  /// Connections accepted so far (also those that sent no complete request).
  std::size_t connectionCount() const { return connections_.load(); }

  /// Most connections served at once; more are closed at accept.
  static constexpr std::size_t kMaxConnections = 64;

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void acceptLoop();
  void serve(int fd);
  std::optional<Route> findRoute(const std::string& path) const;
  void reapFinishedWorkers();

  int listenFd_ = -1;
  int stopFd_ = -1;  // an eventfd: readable once stop() was called
  std::uint16_t port_ = 0;
  std::thread acceptThread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<std::size_t> connections_{0};

  mutable std::mutex mutex_;
  mutable std::condition_variable requestArrived_;
  std::map<std::string, Route> exactRoutes_;
  std::map<std::string, Route> prefixRoutes_;
  std::vector<RecordedRequest> requests_;

  std::mutex workersMutex_;
  std::list<std::unique_ptr<Worker>> workers_;
};

}  // namespace tavero::test

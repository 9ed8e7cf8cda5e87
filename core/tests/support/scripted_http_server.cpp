/*
 * Runs a small HTTP server over raw sockets: one thread accepts, and each connection within the
 * limit gets its own thread, which reads one request, records it, picks a route and plays the
 * answer back with the scripted delays, cuts and stalls. Client sockets are non-blocking and every
 * wait also polls one eventfd, so a single write in stop wakes all threads. One mutex guards
 * routes and recorded requests, another the worker list. Stop joins the accept thread before the
 * workers, so none can be added while they are being joined.
 */
#include "support/scripted_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tavero::test {

// The comparison is exact and parseHead has lowered the stored names, so "range" can match while
// "Range" finds nothing.
std::optional<std::string> RecordedRequest::header(std::string_view lowerName) const {
  for (const auto& [name, value] : headers) {
    if (name == lowerName) return value;
  }
  return std::nullopt;
}

Route Route::text(int status, std::string body) {
  Route r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  r.body = std::move(body);
  return r;
}

Route Route::redirect(int status, std::string location) {
  Route r;
  r.status = status;
  r.headers = {{"Location", std::move(location)}};
  r.body = "moved";
  return r;
}

// Of this route only the handler and the prefix flag count: the flag decides how it is registered,
// and serve swaps in what the handler returns.
Route Route::dynamic(RouteHandler handler) {
  Route r;
  r.handler = std::move(handler);
  return r;
}

namespace {

constexpr std::size_t kMaxHeadBytes = 64 * 1024;
// 16 MiB; a request declaring more is dropped without an answer.
constexpr std::size_t kMaxRequestBody = 16u << 20;

// The result points into the caller's text and must not outlive it.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::uint64_t> parseDecimal(std::string_view s) {
  // The largest 19-digit number, 9999999999999999999, still fits in 64 unsigned bits, so the loop
  // below cannot overflow.
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

std::string gzipEncode(std::string_view data) {
  z_stream z{};
  // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer instead of its own.
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound is an upper limit on the output, which lets a single deflate call with Z_FINISH
  // do the whole job.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  // Released before the result is checked, so the throw below leaks no zlib state.
  deflateEnd(&z);
  if (rc != Z_STREAM_END) {
    throw std::runtime_error("gzip encoding of a scripted body failed");
  }
  return out;
}

// Blocking helpers over a non-blocking socket. Each returns false once the
// server stops (stopFd readable), the peer is gone, or on error.
class Connection {
 public:
  Connection(int fd, int stopFd) : fd_(fd), stopFd_(stopFd) {}

  // Waits for `events` on the socket; false on stop. timeoutMs < 0 waits forever.
  bool wait(short events, int timeoutMs = -1) const {
    pollfd fds[2] = {{fd_, events, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
      const int n = ::poll(fds, 2, timeoutMs);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      // Stop is tested first and wins even if the socket is ready too. A socket error or hang-up
      // counts as ready, leaving the next send or recv to report it.
      if (fds[1].revents != 0) return false;
      return true;
    }
  }

  // Sleeps unless the server stops first (then false).
  bool pause(std::chrono::milliseconds delay) const {
    if (delay.count() <= 0) return true;
    // Only the stop descriptor is polled, so a client that leaves during the pause is noticed at
    // the next send.
    pollfd fds[1] = {{stopFd_, POLLIN, 0}};
    const auto until = std::chrono::steady_clock::now() + delay;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return true;
      // The cast rounds down, so one is added: with 7.6 ms left, poll waits up to 8 ms instead of
      // waking early at 7.
      const int n = ::poll(fds, 1, static_cast<int>(left.count()) + 1);
      if (n > 0) return false;
      if (n < 0 && errno != EINTR) return false;
    }
  }

  bool sendAll(std::string_view data) const {
    while (!data.empty()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error; the default SIGPIPE would end
      // the whole test process.
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n > 0) {
        data.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      // A full send buffer is not a failure: wait until the client has read some, then send the
      // remainder.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (!wait(POLLOUT)) return false;
        continue;
      }
      return false;
    }
    return true;
  }

  // Appends what is available to `buffer`; false when the peer closed or on stop.
  bool receive(std::string& buffer) const {
    for (;;) {
      if (!wait(POLLIN)) return false;
      char chunk[16 * 1024];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n > 0) {
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
      }
      // Readiness can be spurious, so an empty read goes back to waiting. A result of 0 means the
      // peer closed and ends in false.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      return false;
    }
  }

  // Holds the connection without sending until the peer closes or the server stops.
  void holdOpen() const {
    // Incoming bytes are read and dropped, because the peer's close only shows up as end of stream
    // once they are consumed.
    std::string sink;
    while (receive(sink)) {
      sink.clear();
    }
  }

 private:
  int fd_;
  int stopFd_;
};

// Parses the request head (everything before the blank line).
std::optional<RecordedRequest> parseHead(std::string_view head) {
  RecordedRequest req;
  const std::size_t lineEnd = head.find("\r\n");
  const std::string_view requestLine = head.substr(0, lineEnd);
  const std::size_t sp1 = requestLine.find(' ');
  const std::size_t sp2 = requestLine.rfind(' ');
  // Splitting at the first and last space keeps a target with spaces whole: "GET /a b HTTP/1.1"
  // gives "/a b". Fewer than two spaces means no valid request line, which serve answers with 400.
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  req.method = std::string(requestLine.substr(0, sp1));
  req.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
  req.version = std::string(requestLine.substr(sp2 + 1));
  req.path = req.target.substr(0, req.target.find('?'));
  if (lineEnd == std::string_view::npos) return req;
  std::string_view rest = head.substr(lineEnd + 2);
  req.rawHeaders = std::string(rest);
  // The head was cut before the blank line, which took the last header's CRLF with it; this puts
  // it back.
  if (!req.rawHeaders.empty()) req.rawHeaders += "\r\n";
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
    const std::size_t colon = line.find(':');
    // A line without a colon is left out of the parsed headers but stays in rawHeaders.
    if (colon == std::string_view::npos) continue;
    req.headers.emplace_back(lowered(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1))));
  }
  return req;
}

// "bytes=N-" or "bytes=N-M" (a single range); nullopt when absent or unusable.
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> parseRange(
    const std::optional<std::string>& value) {
  // "bytes=100-" gives 100 and no end, "bytes=100-199" gives both. A suffix range such as
  // "bytes=-500", a list, or an end below the start gives nullopt, and serve then sends the whole
  // entity.
  if (!value || value->rfind("bytes=", 0) != 0) return std::nullopt;
  const std::string_view spec = std::string_view(*value).substr(6);
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos) return std::nullopt;
  const auto first = parseDecimal(trimmed(spec.substr(0, dash)));
  if (!first) return std::nullopt;
  const std::string_view lastText = trimmed(spec.substr(dash + 1));
  if (lastText.empty()) return std::make_pair(*first, std::optional<std::uint64_t>{});
  const auto last = parseDecimal(lastText);
  if (!last || *last < *first) return std::nullopt;
  return std::make_pair(*first, last);
}

}  // namespace

ScriptedHttpServer::ScriptedHttpServer() = default;

ScriptedHttpServer::~ScriptedHttpServer() { stop(); }

void ScriptedHttpServer::route(std::string path, Route route) {
  std::lock_guard lock(mutex_);
  // The two maps are independent: registering one path both ways keeps both routes.
  if (route.prefix) {
    prefixRoutes_[std::move(path)] = std::move(route);
  } else {
    exactRoutes_[std::move(path)] = std::move(route);
  }
}

void ScriptedHttpServer::start() {
  // The flag is never reset, so a server cannot be started again after stop.
  if (started_.exchange(true)) {
    throw std::logic_error("ScriptedHttpServer started twice");
  }
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // Descriptors opened before a throw stay in the members, where stop, run by the destructor at
  // the latest, closes them.
  if (stopFd_ < 0 || listenFd_ < 0) {
    throw std::runtime_error(std::string("test server socket: ") + std::strerror(errno));
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 128) != 0) {
    throw std::runtime_error(std::string("test server bind/listen: ") + std::strerror(errno));
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  // Port 0 let the kernel choose, so the real number is known only now; url() is meaningful only
  // after this point.
  port_ = ntohs(addr.sin_port);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

void ScriptedHttpServer::stop() {
  if (stopped_.exchange(true)) return;
  if (stopFd_ >= 0) {
    const std::uint64_t one = 1;
    // Nothing reads the eventfd back, so it stays readable and also wakes threads that poll it
    // later.
    [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
  }
  if (acceptThread_.joinable()) acceptThread_.join();
  {
    // serve does not take this mutex, so holding it during the joins does not keep a worker from
    // finishing.
    std::lock_guard lock(workersMutex_);
    for (auto& worker : workers_) {
      if (worker->thread.joinable()) worker->thread.join();
    }
    workers_.clear();
  }
  // Closed only after all joins: the threads use these descriptors, and a number closed earlier
  // could be reused for something else.
  if (listenFd_ >= 0) ::close(listenFd_);
  if (stopFd_ >= 0) ::close(stopFd_);
  listenFd_ = stopFd_ = -1;
}

std::string ScriptedHttpServer::url(std::string_view pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(pathAndQuery);
}

std::vector<RecordedRequest> ScriptedHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t ScriptedHttpServer::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool ScriptedHttpServer::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Requests recorded before the call count too. Recording happens before the answer is sent, so
  // true does not mean that any response has gone out.
  return requestArrived_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void ScriptedHttpServer::reapFinishedWorkers() {
  std::lock_guard lock(workersMutex_);
  for (auto it = workers_.begin(); it != workers_.end();) {
    // The flag is the last thing a worker sets, so the join hardly blocks the accept loop.
    if ((*it)->done.load()) {
      (*it)->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void ScriptedHttpServer::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents != 0) return;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // The listener is non-blocking, so a client that vanished between poll and accept gives an
    // error here rather than a hang.
    if (fd < 0) continue;
    connections_.fetch_add(1);
    // Must come before the lock below, as it takes the same non-recursive mutex.
    reapFinishedWorkers();
    std::lock_guard lock(workersMutex_);
    if (workers_.size() >= kMaxConnections) {
      ::close(fd);
      continue;
    }
    // Without this, Nagle's algorithm could hold back and merge the small writes that chunkSize
    // and chunkDelay are meant to separate.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto worker = std::make_unique<Worker>();
    // The pointer stays valid when the unique_ptr moves into the list, and the Worker is destroyed
    // only after its thread was joined.
    Worker* raw = worker.get();
    worker->thread = std::thread([this, fd, raw] {
      serve(fd);
      ::close(fd);
      raw->done.store(true);
    });
    workers_.push_back(std::move(worker));
  }
}

std::optional<Route> ScriptedHttpServer::findRoute(const std::string& path) const {
  std::lock_guard lock(mutex_);
  // Routes are returned as copies, so serving needs no lock and a later route() call does not
  // disturb an answer in progress.
  if (auto it = exactRoutes_.find(path); it != exactRoutes_.end()) return it->second;
  const Route* best = nullptr;
  std::size_t bestLength = 0;
  for (const auto& [prefix, route] : prefixRoutes_) {
    // With "/live" and "/live/hd" registered, "/live/hd/1" takes the second.
    if (path.rfind(prefix, 0) == 0 && (best == nullptr || prefix.size() > bestLength)) {
      best = &route;
      bestLength = prefix.size();
    }
  }
  if (best) return *best;
  return std::nullopt;
}

// Handles one connection on its worker thread. Any return ends it, since the caller closes fd
// right afterwards; failed sends, stop and scripted cuts all leave this way.
void ScriptedHttpServer::serve(int fd) {
  const Connection conn(fd, stopFd_);

  // Request head, then a body of Content-Length bytes.
  std::string buffer;
  std::size_t headEnd = std::string::npos;
  while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxHeadBytes || !conn.receive(buffer)) return;
  }
  std::optional<RecordedRequest> parsed = parseHead(std::string_view(buffer).substr(0, headEnd));
  if (!parsed) {
    conn.sendAll("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  RecordedRequest request = std::move(*parsed);
  // The reads that found the blank line may already have brought in part of the body.
  std::string body = buffer.substr(headEnd + 4);
  const auto declared = request.header("content-length");
  // A missing or unreadable length counts as 0, which leaves the recorded body empty.
  const std::uint64_t bodyLength = declared ? parseDecimal(*declared).value_or(0) : 0;
  if (bodyLength > kMaxRequestBody) return;
  while (body.size() < bodyLength) {
    if (!conn.receive(body)) return;
  }
  body.resize(static_cast<std::size_t>(bodyLength));
  request.body = std::move(body);

  {
    std::lock_guard lock(mutex_);
    // Recorded before any delay or sending, so a test can wait for the request while its answer is
    // still stalled.
    requests_.push_back(request);
  }
  requestArrived_.notify_all();

  std::optional<Route> found = findRoute(request.path);
  Route route;
  if (!found) {
    route = Route::text(404, "not found");
  } else if (found->handler) {
    try {
      // Called without mutex_ held, so a handler may itself use requests() or route(). An
      // std::exception becomes a 500, as one leaving the thread function would terminate the
      // process.
      route = found->handler(request);
    } catch (const std::exception& e) {
      route = Route::text(500, std::string("handler failed: ") + e.what());
    }
  } else {
    route = std::move(*found);
  }

  // Assemble the answer.
  std::string entity = route.gzip ? gzipEncode(route.body) : route.body;
  int status = route.status;
  std::vector<std::pair<std::string, std::string>> headers = route.headers;
  if (route.gzip) headers.emplace_back("Content-Encoding", "gzip");
  if (route.ranges) {
    headers.emplace_back("Accept-Ranges", "bytes");
    bool rangeAllowed = true;
    if (const auto condition = request.header("if-range"); condition && route.ifRange) {
      rangeAllowed = std::any_of(route.headers.begin(), route.headers.end(), [&](const auto& header) {
        // Scripted names keep their case for sending, so a copy is lowered for the comparison.
        std::string name = header.first;
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (name == "etag") return header.second == *condition && !header.second.starts_with("W/");
        return name == "last-modified" && header.second == *condition;
      });
    }
    // Ranges apply only to a scripted 200; a route with another status keeps it and its full body.
    if (const auto range = parseRange(request.header("range")); range && status == 200 && rangeAllowed) {
      const std::uint64_t size = entity.size();
      // An empty entity always ends up here, which also keeps size - 1 below from wrapping around.
      if (range->first >= size) {
        status = 416;
        headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        entity.clear();
      } else {
        // For 1000 bytes and "bytes=900-1999", last becomes 999: the header reads "bytes
        // 900-999/1000" and 100 bytes are sent.
        const std::uint64_t last = std::min(range->second.value_or(size - 1), size - 1);
        status = 206;
        headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" + std::to_string(last) +
                                                  "/" + std::to_string(size));
        entity =
            entity.substr(static_cast<std::size_t>(range->first), static_cast<std::size_t>(last - range->first + 1));
      }
    }
  }
  // Chunked wins over both length settings, and noContentLength wins over a scripted
  // contentLength. After a range, the real length is that of the part.
  if (route.chunked) {
    headers.emplace_back("Transfer-Encoding", "chunked");
  } else if (!route.noContentLength) {
    headers.emplace_back("Content-Length", std::to_string(route.contentLength.value_or(entity.size())));
  }
  headers.emplace_back("Connection", "close");

  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
  if (route.endlessHeadEvery.count() > 0) {
    // Only the status line goes out here, followed by padding lines; the headers assembled above
    // are not sent.
    if (!conn.pause(route.headDelay) || !conn.sendAll(head)) return;
    while (conn.pause(route.endlessHeadEvery) && conn.sendAll("X-Pad: a\r\n")) {}
    return;
  }
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  head += "\r\n";

  if (!conn.pause(route.headDelay) || !conn.sendAll(head)) return;
  // A HEAD answer still announces the length the body would have had.
  if (request.method == "HEAD") return;

  // The body, in writes of chunkSize bytes, stopping at the stall or close point.
  const std::size_t size = entity.size();
  const std::size_t piece = route.chunkSize > 0 ? route.chunkSize : std::max<std::size_t>(size, 1);
  std::size_t sent = 0;
  for (;;) {
    // Both points are checked before the end of the body, so one equal to the body size still
    // takes effect, while one beyond it is never reached. If both are due, the stall wins.
    if (route.stallAfter && sent >= *route.stallAfter) {
      conn.holdOpen();
      return;
    }
    if (route.closeAfter && sent >= *route.closeAfter) return;
    if (sent >= size) break;
    std::size_t n = std::min(piece, size - sent);
    if (route.stallAfter) n = std::min(n, *route.stallAfter - sent);
    // With 10 bytes, chunkSize 4 and closeAfter 6, the writes are 4 and 2 bytes. The checks above
    // ensure that sent is below the point, so the subtraction cannot wrap and n stays above 0.
    if (route.closeAfter) n = std::min(n, *route.closeAfter - sent);
    if (!conn.pause(route.chunkDelay)) return;
    const std::string_view bytes = std::string_view(entity).substr(sent, n);
    if (route.chunked) {
      char size16[32];
      // Chunk sizes are hexadecimal, 26 bytes giving "1a". A size of 0 would end the body early.
      std::snprintf(size16, sizeof size16, "%zx\r\n", n);
      if (!conn.sendAll(size16) || !conn.sendAll(bytes) || !conn.sendAll("\r\n")) return;
    } else if (!conn.sendAll(bytes)) {
      return;
    }
    sent += n;
  }
  // Reached only after the full body, so a stalled or cut chunked answer lacks its end marker and
  // the client can tell.
  if (route.chunked) conn.sendAll("0\r\n\r\n");
  // Let the client read everything before the socket closes: half-close and
  // wait (briefly) for the client to close its side.
  ::shutdown(fd, SHUT_WR);
  char scratch[4096];
  // Closing with unread input can make the kernel reset the connection and lose data the client
  // has not read yet. The second allowed here starts anew with each arrival.
  while (conn.wait(POLLIN, 1000)) {
    const ssize_t n = ::recv(fd, scratch, sizeof scratch, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
}

}  // namespace tavero::test

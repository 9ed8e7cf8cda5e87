/*
 * Forks a child process that serves prepared HTTP bodies on a loopback port, apart from the
 * parent's own work. Three pipes join the two: one brings the port and info words to the parent,
 * one tells the child to end once the parent closes it, and one returns the answers per route.
 * start forks and waits for the child's report; stopAndCount closes the done pipe, reads the
 * counts to their end and only then reaps the child.
 */
#include "child_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace tavero::bench {
namespace {

bool writeAll(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size) == static_cast<ssize_t>(size);
}

bool readAll(int fd, void* data, std::size_t size) { return ::read(fd, data, size) == static_cast<ssize_t>(size); }

void sendAll(int client, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a client that has gone away into an error return; a SIGPIPE would by
    // default end the whole child.
    const ssize_t n = ::send(client, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    // send may take only a part, so the rest goes out in the next round.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A loopback listener on a free port; the port and the info words (count
// first) go to the parent through `infoPipe`. Any failure ends the child.
int listenAndReport(int backlog, const std::vector<std::uint64_t>& info, int infoPipe) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  // The port is still 0 here, so bind picks a free one and getsockname reads back which.
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, backlog) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    // _exit skips the exit handlers and the stdio buffers that fork copied from the parent.
    _exit(1);
  }
  // Widened to 64 bits because the parent reads the port and the count as std::uint64_t.
  const std::uint64_t port = ntohs(addr.sin_port);
  const std::uint64_t count = info.size();
  if (!writeAll(infoPipe, &port, sizeof port) || !writeAll(infoPipe, &count, sizeof count) ||
      !writeAll(infoPipe, info.data(), count * sizeof(std::uint64_t))) {
    _exit(1);
  }
  return listener;
}

// Reports the port, then the info words (count first), through `infoPipe`,
// and serves until the parent closes its end of `done`. A body that cannot
// be made ends the child, which the parent reports as a server that did not
// start.
[[noreturn]] void serve(const std::function<ServedBody()>& make, int infoPipe, int done) {
  ServedBody served;
  try {
    served = make();
  } catch (...) {
    _exit(1);  // never unwind into the parent's code in the child
  }
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + served.contentType +
                           "\r\nContent-Length: " + std::to_string(served.body.size()) +
                           "\r\nConnection: close\r\n\r\n";
  // Reported only after the body is made, so the parent, blocked in its read, goes on when the
  // server can answer.
  const int listener = listenAndReport(4, served.info, infoPipe);
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {done, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Closing the parent's end raises POLLHUP, which poll reports even though only POLLIN was
    // asked for; hence the test for any event.
    if (fds[1].revents != 0) _exit(0);  // the parent is done
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    char request[8192];
    (void)::recv(client, request, sizeof request, 0);  // one request per connection
    sendAll(client, head);
    sendAll(client, served.body);
    ::close(client);
  }
}

// The target of a request ("/path?query"), read up to the end of its head;
// empty when the head does not come.
std::string readTarget(int client) {
  std::string head;
  char buffer[4096];
  // The head may come in several pieces; the size limit ends the loop for one that never finishes.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    head.append(buffer, static_cast<std::size_t>(n));
  }
  // In "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so substr(4, 6) gives "/a?b=1".
  const std::size_t start = head.find(' ');
  const std::size_t end = start == std::string::npos ? std::string::npos : head.find(' ', start + 1);
  return end == std::string::npos ? std::string() : head.substr(start + 1, end - start - 1);
}

// As serve, with one body per route and a thread per connection; when the
// parent is done, writes "<count> <route>\n" per route to `counts` first.
[[noreturn]] void serveRoutes(const std::function<ServedRoutes()>& make, const RouteOf& route, int infoPipe, int done,
                              int counts) {
  ServedRoutes served;
  try {
    served = make();
  } catch (...) {
    _exit(1);
  }
  // Filled before the listener exists and only read afterwards, so the connection threads use
  // heads and served without the mutex, which guards answered.
  std::map<std::string, std::string> heads;
  for (const auto& [name, body] : served.bodies) {
    heads[name] = "HTTP/1.1 200 OK\r\nContent-Type: " + body.contentType +
                  "\r\nContent-Length: " + std::to_string(body.body.size()) + "\r\nConnection: close\r\n\r\n";
  }
  const int listener = listenAndReport(64, served.info, infoPipe);
  std::mutex mutex;
  std::map<std::string, std::uint64_t> answered;
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {done, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) {  // the parent is done
      std::string text;
      {
        std::lock_guard lock(mutex);
        for (const auto& [name, n] : answered) text += std::to_string(n) + " " + name + "\n";
      }
      (void)writeAll(counts, text.data(), text.size());
      // Ends the detached threads with the process and destroys none of the locals they refer to.
      _exit(0);
    }
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    // client is copied because each round has its own; the other captures are references, valid
    // because this function never returns.
    std::thread([&, client] {
      const std::string name = route(readTarget(client));
      {
        std::lock_guard lock(mutex);
        // Counted before the answer is sent and also for a route without a body, so 404 answers
        // appear in the counts.
        ++answered[name];
      }
      const auto it = served.bodies.find(name);
      if (it == served.bodies.end()) {
        sendAll(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      } else {
        sendAll(client, heads.at(name));
        sendAll(client, it->second.body);
      }
      ::close(client);
    }).detach();
  }
}

}  // namespace

ChildHttpServer::ChildHttpServer(const std::function<ServedBody()>& make) {
  // Ignores the counts pipe, so stopAndCount returns an empty map for a server with a single body.
  start([&make](int infoPipe, int done, int) { serve(make, infoPipe, done); });
}

ChildHttpServer::ChildHttpServer(const std::function<ServedRoutes()>& make, RouteOf route) {
  start([&make, &route](int infoPipe, int done, int counts) { serveRoutes(make, route, infoPipe, done, counts); });
}

void ChildHttpServer::start(const std::function<void(int infoPipe, int done, int counts)>& serve) {
  int infoPipe[2];
  int donePipe[2];
  int countsPipe[2];
  if (::pipe(infoPipe) != 0) throw std::runtime_error("pipe failed");
  if (::pipe(donePipe) != 0) {
    ::close(infoPipe[0]);
    ::close(infoPipe[1]);
    throw std::runtime_error("pipe failed");
  }
  if (::pipe(countsPipe) != 0) {
    for (const int fd : {infoPipe[0], infoPipe[1], donePipe[0], donePipe[1]}) ::close(fd);
    throw std::runtime_error("pipe failed");
  }
  child_ = ::fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  // The child must drop its copy of the write end of donePipe, or the parent's close would never
  // raise the hang-up it waits for.
  if (child_ == 0) {
    ::close(infoPipe[0]);
    ::close(donePipe[1]);
    ::close(countsPipe[0]);
    serve(infoPipe[1], donePipe[0], countsPipe[1]);
    _exit(1);
  }
  ::close(infoPipe[1]);
  ::close(donePipe[0]);
  ::close(countsPipe[1]);
  done_ = donePipe[1];
  counts_ = countsPipe[0];
  std::uint64_t port = 0;
  std::uint64_t count = 0;
  // The parent's write end is closed by now, so a child that dies early ends these reads with 0
  // instead of blocking them. A count of 1024 or more also fails the start, before info_ is
  // resized.
  bool started = readAll(infoPipe[0], &port, sizeof port) && readAll(infoPipe[0], &count, sizeof count) &&
                 count < 1024;
  if (started) {
    info_.resize(count);
    started = readAll(infoPipe[0], info_.data(), count * sizeof(std::uint64_t));
  }
  ::close(infoPipe[0]);
  if (!started) {
    // Called by hand because the destructor does not run for a constructor that throws.
    stop();
    throw std::runtime_error("the server did not start");
  }
  port_ = static_cast<std::uint16_t>(port);
}

ChildHttpServer::~ChildHttpServer() { stop(); }

void ChildHttpServer::stop() { (void)stopAndCount(); }

std::map<std::string, std::uint64_t> ChildHttpServer::stopAndCount() {
  std::map<std::string, std::uint64_t> answered;
  if (done_ >= 0) {
    ::close(done_);
    // Marks the pipe as closed, so a later call, such as the destructor's, skips it.
    done_ = -1;
  }
  if (counts_ >= 0) {
    std::string text;
    char buffer[4096];
    // Read to the end before waitpid: a child whose counts overfill the pipe would block in its
    // write, and the wait would never end.
    for (;;) {
      const ssize_t n = ::read(counts_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(counts_);
    counts_ = -1;
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? text.size() : end + 1;
      // Only the first space splits, so a route with spaces stays whole: "12 a b" sets answered["a
      // b"] to 12.
      const std::size_t space = line.find(' ');
      if (space != std::string::npos) answered[line.substr(space + 1)] = std::stoull(line.substr(0, space));
    }
  }
  if (child_ > 0) {
    int status = 0;
    ::waitpid(child_, &status, 0);
    child_ = -1;
  }
  return answered;
}

}  // namespace tavero::bench

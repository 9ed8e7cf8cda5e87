#include "child_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

namespace tavero::bench {
namespace {

bool writeAll(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size) == static_cast<ssize_t>(size);
}

bool readAll(int fd, void* data, std::size_t size) { return ::read(fd, data, size) == static_cast<ssize_t>(size); }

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
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    _exit(1);
  }
  const std::uint64_t port = ntohs(addr.sin_port);
  const std::uint64_t count = served.info.size();
  if (!writeAll(infoPipe, &port, sizeof port) || !writeAll(infoPipe, &count, sizeof count) ||
      !writeAll(infoPipe, served.info.data(), count * sizeof(std::uint64_t))) {
    _exit(1);
  }
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {done, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) _exit(0);  // the parent is done
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    char request[8192];
    (void)::recv(client, request, sizeof request, 0);  // one request per connection
    const auto sendAll = [client](std::string_view data) {
      while (!data.empty()) {
        const ssize_t n = ::send(client, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        data.remove_prefix(static_cast<std::size_t>(n));
      }
    };
    sendAll(head);
    sendAll(served.body);
    ::close(client);
  }
}

}  // namespace

ChildHttpServer::ChildHttpServer(const std::function<ServedBody()>& make) {
  int infoPipe[2];
  int donePipe[2];
  if (::pipe(infoPipe) != 0) throw std::runtime_error("pipe failed");
  if (::pipe(donePipe) != 0) {
    ::close(infoPipe[0]);
    ::close(infoPipe[1]);
    throw std::runtime_error("pipe failed");
  }
  child_ = ::fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) {
    ::close(infoPipe[0]);
    ::close(donePipe[1]);
    serve(make, infoPipe[1], donePipe[0]);
  }
  ::close(infoPipe[1]);
  ::close(donePipe[0]);
  done_ = donePipe[1];
  std::uint64_t port = 0;
  std::uint64_t count = 0;
  bool started = readAll(infoPipe[0], &port, sizeof port) && readAll(infoPipe[0], &count, sizeof count) &&
                 count < 1024;
  if (started) {
    info_.resize(count);
    started = readAll(infoPipe[0], info_.data(), count * sizeof(std::uint64_t));
  }
  ::close(infoPipe[0]);
  if (!started) {
    stop();
    throw std::runtime_error("the server did not start");
  }
  port_ = static_cast<std::uint16_t>(port);
}

ChildHttpServer::~ChildHttpServer() { stop(); }

void ChildHttpServer::stop() {
  if (done_ >= 0) {
    ::close(done_);
    done_ = -1;
  }
  if (child_ > 0) {
    int status = 0;
    ::waitpid(child_, &status, 0);
    child_ = -1;
  }
}

}  // namespace tavero::bench

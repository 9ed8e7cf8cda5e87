#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "net/http_client.h"
#include "support/scripted_http_server.h"

namespace tavero::test {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// A raw client socket, for what the HTTP client would never send.
int connectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

TEST(ScriptedHttpServer, RecordsRawRequestsAndRoutesByPathAndPrefix) {
  ScriptedHttpServer server;
  server.route("/exact", Route::text(200, "exact"));
  server.route("/files/", [] {
    Route r = Route::text(200, "files");
    r.prefix = true;
    return r;
  }());
  server.route("/files/special/", [] {
    Route r = Route::text(200, "special");
    r.prefix = true;
    return r;
  }());
  server.start();

  const int fd = connectTo(server.port());
  const std::string request =
      "PUT /exact?x=1&y=%20 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Odd-Case:  spaced value \r\n"
      "Content-Length: 5\r\n\r\nhello";
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  const std::string answer = readAll(fd);
  ::close(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("\r\nContent-Length: 5\r\n"), std::string::npos) << answer;
  EXPECT_EQ(answer.substr(answer.size() - 5), "exact");

  ASSERT_EQ(server.requestCount(), 1u);
  const RecordedRequest recorded = server.requests().at(0);
  EXPECT_EQ(recorded.method, "PUT");
  EXPECT_EQ(recorded.target, "/exact?x=1&y=%20");
  EXPECT_EQ(recorded.path, "/exact");
  EXPECT_EQ(recorded.version, "HTTP/1.1");
  EXPECT_EQ(recorded.rawHeaders, "Host: 127.0.0.1\r\nX-Odd-Case:  spaced value \r\nContent-Length: 5\r\n");
  EXPECT_EQ(recorded.header("x-odd-case"), "spaced value");
  EXPECT_EQ(recorded.body, "hello");

  struct Row {
    const char* path;
    long status;
    const char* body;
  };
  HttpClient client;
  for (const Row& row : {Row{"/files/a.ts", 200, "files"}, Row{"/files/special/b", 200, "special"},
                         Row{"/exact/more", 404, "not found"}, Row{"/file", 404, "not found"}}) {
    SCOPED_TRACE(row.path);
    HttpRequest get;
    get.url = server.url(row.path);
    const HttpResponse response = client.send(get);
    EXPECT_EQ(response.status, row.status);
    EXPECT_EQ(response.body, row.body);
  }
}

TEST(ScriptedHttpServer, StopsPromptlyWithStalledAndSilentClients) {
  auto server = std::make_unique<ScriptedHttpServer>();
  Route stall = Route::text(200, std::string(1000, 'x'));
  stall.stallAfter = 10;
  server->route("/stall", stall);
  Route slow = Route::text(200, "x");
  slow.headDelay = milliseconds(60'000);
  server->route("/slow", slow);
  server->start();

  const int silent = connectTo(server->port());  // never sends a request
  const int stalled = connectTo(server->port());
  const int waiting = connectTo(server->port());
  const std::string get1 = "GET /stall HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string get2 = "GET /slow HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(stalled, get1.data(), get1.size(), 0);
  ::send(waiting, get2.data(), get2.size(), 0);
  ASSERT_TRUE(server->waitForRequests(2, milliseconds(2'000)));
  std::this_thread::sleep_for(milliseconds(50));

  const auto start = Clock::now();
  server.reset();
  EXPECT_LT(Clock::now() - start, milliseconds(500));

  // The stalled client got the head and 10 body bytes, then the connection closed.
  const std::string partial = readAll(stalled);
  EXPECT_EQ(partial.substr(partial.size() - 10), std::string(10, 'x'));
  EXPECT_EQ(readAll(waiting), "");
  EXPECT_EQ(readAll(silent), "");
  ::close(silent);
  ::close(stalled);
  ::close(waiting);
}

}  // namespace
}  // namespace tavero::test

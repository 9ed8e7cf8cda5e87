#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "support/scripted_http_server.h"

namespace tavero {
namespace {

using std::chrono::milliseconds;
using test::Route;
using test::ScriptedHttpServer;

HttpRequest quickRequest(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  r.connectTimeout = milliseconds(2'000);
  r.totalTimeout = milliseconds(5'000);
  r.idleTimeout = milliseconds(2'000);
  return r;
}

TEST(HttpClientHead, FinalHeadArrivesOnceBeforeTheBody) {
  ScriptedHttpServer server;
  Route missing = Route::text(404, "not here");
  missing.chunkSize = 3;
  server.route("/missing", missing);
  server.route("/moved", Route::redirect(302, "/missing"));
  server.start();

  std::vector<std::string> events;
  const HttpResponse response = HttpClient().send(
      quickRequest(server.url("/moved")), nullptr, {},
      [&](std::string_view chunk) { events.push_back("body " + std::string(chunk)); },
      [&](const HttpResponseHead& head) {
        events.push_back("head " + std::to_string(head.status) + " " + head.header("content-type").value_or(""));
      });
  EXPECT_EQ(response.status, 404);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), "head 404 text/plain; charset=utf-8");  // once, for the final response only
  std::string body;
  for (std::size_t i = 1; i < events.size(); ++i) {
    ASSERT_EQ(events[i].rfind("body ", 0), 0u) << events[i];
    body += events[i].substr(5);
  }
  EXPECT_EQ(body, "not here");
}

TEST(HttpClientHead, ThrowingFromTheHeadAbortsBeforeTheBody) {
  ScriptedHttpServer server;
  server.route("/feed", Route::text(500, "error page"));
  server.start();
  bool sawBody = false;
  EXPECT_THROW(HttpClient().send(
                   quickRequest(server.url("/feed")), nullptr, {}, [&](std::string_view) { sawBody = true; },
                   [](const HttpResponseHead& head) {
                     if (head.status != 200) throw std::runtime_error("status " + std::to_string(head.status));
                   }),
               std::runtime_error);
  EXPECT_FALSE(sawBody);
}

}  // namespace
}  // namespace tavero

#pragma once
// A fake Xtream Codes panel on the loopback scripted server: get.php serves a
// generated list (see fake_playlist.h) whose stream URLs point at the panel,
// player_api.php answers the login check and the category and stream
// actions, all from one seed. Faults are injected per route: the list route
// can be given any scripted behaviour (status, slow head, stall, drip, gzip,
// no Content-Length, redirect, other bodies), the login answer can reject,
// fail or be slow. The server's request log shows what a client asked for.
//
//   FakeIptvPanel panel({.entries = 500});
//   panel.setListRoute([](Route& r) { r.stallAfter = 1000; });
//   loader.load(panel.xtreamSource(), ...);
//   EXPECT_EQ(panel.requestsTo("/get.php"), 1u);

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sources/playlist_source.h"
#include "support/fake_playlist.h"
#include "support/scripted_http_server.h"

namespace tavero::test {

class FakeIptvPanel {
 public:
  /// How player_api.php answers the login check (a request without action).
  enum class LoginAnswer {
    accepted,        ///< "auth": 1
    rejectedNumber,  ///< "auth": 0
    rejectedText,    ///< "auth": "0"
    rejectedFalse,   ///< "auth": false
    missingAuth,     ///< "user_info" without "auth"
    emptyArray,      ///< [] (some panels answer so)
    htmlPage,        ///< an HTML page with status 200
    serverError,     ///< status 500
  };

  /// A page some panels serve with status 200 for an expired account.
  static constexpr std::string_view kExpiredPage =
      "<!DOCTYPE html>\n<html><head><title>Account expired</title></head>\n"
      "<body><h1>Your subscription has expired</h1><p>Contact your reseller.</p></body></html>\n";

  /// Starts the server and generates the list; list.panelUrl is replaced by
  /// the server's own address.
  explicit FakeIptvPanel(FakeListOptions list = {});
  ~FakeIptvPanel();
  FakeIptvPanel(const FakeIptvPanel&) = delete;
  FakeIptvPanel& operator=(const FakeIptvPanel&) = delete;

  ScriptedHttpServer& server() { return server_; }
  /// "http://127.0.0.1:<port>".
  const std::string& baseUrl() const { return options_.panelUrl; }
  const FakeListOptions& options() const { return options_; }
  const std::vector<FakeEntry>& entries() const { return entries_; }
  /// The body get.php serves (before any tweak).
  const std::string& listText() const { return list_; }

  /// A panel source with the panel's address and credentials.
  [[nodiscard]] XtreamSource xtreamSource(std::string id = "PANEL0000000001") const;
  /// An M3U source whose link is the panel's get.php list link.
  [[nodiscard]] M3uUrlSource m3uSource(std::string id = "LIST00000000001") const;
  /// The panel's get.php list link.
  [[nodiscard]] std::string listUrl() const;

  /// The login answer, and a pause before its head.
  void setLoginAnswer(LoginAnswer answer, std::chrono::milliseconds headDelay = {});
  /// Changes how get.php answers a request with the right credentials: the
  /// tweak receives the route that serves the list (status 200, the list
  /// body, Content-Length) and may change anything in it. Wrong credentials
  /// get 403 whatever the tweak.
  void setListRoute(std::function<void(Route&)> tweak);

  /// Requests received for a path (without query).
  [[nodiscard]] std::size_t requestsTo(std::string_view path) const;

 private:
  Route answerList(const RecordedRequest& request);
  Route answerApi(const RecordedRequest& request);
  bool credentialsMatch(const RecordedRequest& request) const;

  ScriptedHttpServer server_;
  FakeListOptions options_;
  std::vector<FakeEntry> entries_;
  std::string list_;

  mutable std::mutex mutex_;
  LoginAnswer login_ = LoginAnswer::accepted;
  std::chrono::milliseconds loginDelay_{0};
  std::function<void(Route&)> listTweak_;
};

}  // namespace tavero::test

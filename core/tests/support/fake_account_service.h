#pragma once
// A stateful stand-in for the account service on a ScriptedHttpServer
// (127.0.0.1 only). It keeps accounts, mailed codes, sign-up tickets,
// devices with a per-account limit, phone-connect requests, sessions, and
// lets a test revoke a session, approve or deny a phone sign-in, make a
// sign-up ready, or answer the next request of a path with a scripted
// failure (a rate limit with Retry-After, a 503).
//
// Codes are six digits; every code mailed is the service's `code` (fixed,
// so a test or the GUI script can type it). Every request is recorded by the
// server as usual.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/scripted_http_server.h"

namespace tavero::test {

class FakeAccountService {
 public:
  struct Device {
    std::int64_t id = 0;
    std::string name;
    std::string platform;
    std::string formFactor;
    std::string deviceKey;  ///< the "device" field the device sent
    std::string lastSeenDay = "2026-12-01";
  };
  struct Account {
    std::string email;
    std::vector<Device> devices;
  };

  /// Starts the server. maxDevices is the limit of every account.
  explicit FakeAccountService(int maxDevices = 3, std::string code = "246810");

  [[nodiscard]] std::string baseUrl() const { return server_.url(""); }
  ScriptedHttpServer& server() { return server_; }

  /// Adds an account (an address that gets codes rather than sign-up links).
  void addAccount(const std::string& email, std::vector<Device> devices = {});
  /// The next request of path gets this answer instead (once).
  void failNext(const std::string& path, Route answer);
  /// Every later request of path gets this answer, until cleared.
  void failAlways(const std::string& path, std::optional<Route> answer);
  /// The session stops being accepted (401 not_authenticated).
  void revoke(const std::string& token);
  /// Every session of the account so far.
  [[nodiscard]] std::vector<std::string> tokensOf(const std::string& email) const;
  /// Makes the sign-up of email ready: the account exists from now on.
  void completeSignup(const std::string& email);
  /// Decides the pending phone sign-in of the connect code.
  void approveConnect(const std::string& code, const std::string& email);
  void denyConnect(const std::string& code);
  [[nodiscard]] std::optional<std::string> lastConnectCode() const;
  /// The link a phone opens for a connect code (it carries the code).
  [[nodiscard]] std::string connectLink(const std::string& code) const { return server_.url("/link?code=" + code); }
  [[nodiscard]] std::optional<Account> account(const std::string& email) const;
  [[nodiscard]] const std::string& code() const { return code_; }
  /// GET /v1/account answers only after this long (the details of a
  /// session come late).
  void setDetailsDelay(std::chrono::milliseconds delay);
  /// The "poll_interval" of sign-up answers, in seconds (2 at first).
  void setSignupPollInterval(int seconds);

 private:
  struct Session {
    std::string email;
    std::int64_t device = 0;
    bool revoked = false;
  };
  struct Connect {
    std::string poll;
    std::string fieldsDevice;
    std::string name;
    std::string formFactor;
    std::optional<std::string> approvedFor;
    bool denied = false;
  };

  Route handle(const std::string& path, const RecordedRequest& request);
  Route handleLocked(const std::string& path, const RecordedRequest& request);
  Route loginFor(const std::string& email, const std::string& deviceKey, const std::string& name,
                 const std::string& platform, const std::string& formFactor);
  std::optional<Session*> sessionOf(const RecordedRequest& request);

  ScriptedHttpServer server_;
  int maxDevices_;
  std::string code_;
  mutable std::mutex mutex_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, std::string> challenges_;  // challenge -> email
  std::map<std::string, std::string> tickets_;     // ticket -> email
  std::map<std::string, bool> signupsReady_;       // email -> ready
  std::map<std::string, std::string> pendings_;    // pending -> JSON of the refused sign-in
  std::map<std::string, Session> sessions_;        // token -> session
  std::map<std::string, Connect> connects_;        // code -> connect
  std::map<std::string, Route> failNext_;
  std::map<std::string, Route> failAlways_;
  std::optional<std::string> lastConnectCode_;
  int signupPollInterval_ = 2;
  std::chrono::milliseconds detailsDelay_{0};
  std::int64_t nextId_ = 100;
  std::uint64_t nextToken_ = 1;
};

}  // namespace tavero::test

/*
 * Drives AccountClient over HTTP against a ScriptedHttpServer whose routes hold prepared answers,
 * and checks the typed result or the AccountApiException that comes back. Failures pass through
 * failureOf, so their code, status and extras can be compared as plain values. The tests cover the
 * mapping of error answers, unreadable and oversized bodies, time limits, cancelling, and the
 * exact shape of requests; the last one only builds clients, to see which base addresses are
 * accepted. Several tests swap a route between two calls of the same client, so the order of their
 * statements matters.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "accounts/account_client.h"
#include "support/refusing_port.h"
#include "support/scripted_http_server.h"

namespace tavero {
namespace {

using std::chrono::milliseconds;
using test::Route;
using test::ScriptedHttpServer;

// The body is sent exactly as given, so cases can pass empty or broken text. Assigning the headers
// replaces whatever Route::text had set.
Route jsonRoute(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  Route r = Route::text(status, std::move(body));
  r.headers = std::move(headers);
  return r;
}

// Callers start the server first, because its address is read at this moment. The parsed URL is
// dereferenced without a check, so url("") has to yield a parsable address.
AccountClient clientOf(const ScriptedHttpServer& server, AccountClientLimits limits = {}) {
  return AccountClient(*Url::parse(server.url("")), limits);
}

SystemTime atMillis(std::int64_t ms) { return SystemTime(milliseconds(ms)); }

// Returns a copy of the exception, so its fields can be examined after the catch block. An
// exception of another type is not caught here and fails the test. When op returns normally the
// failure is recorded without stopping the test, and the status of -1 matches none of the statuses
// expected in this file.
AccountApiException failureOf(const std::function<void()>& op) {
  try {
    op();
  } catch (const AccountApiException& e) {
    return e;
  }
  ADD_FAILURE() << "no AccountApiException";
  return AccountApiException(AccountErrorCode::unknown, -1);
}

// Error answers of every kind, read through GET /v1/account.
TEST(AccountClient, MapsErrorAnswersToKindsAndExtras) {
  // What the client should make of one answer. retryAfter is in seconds and nextAtMillis in
  // milliseconds, while next_at on the wire is in seconds. hasChanges only says whether changes is
  // present, not what it holds.
  struct Case {
    std::string name;
    Route answer;
    AccountErrorCode code;
    int status;
    std::optional<std::int64_t> retryAfter;
    std::optional<std::int64_t> nextAtMillis;
    bool hasChanges = false;
    std::optional<std::size_t> limitDevices = std::nullopt;
  };
  // The less obvious rows: a Retry-After given as a date leaves retryAfter empty. A fractional
  // next_at keeps its milliseconds, so 90.25 becomes 90'250. A changes value of 7 still counts as
  // present but yields no next time. Of the three entries in devices, "x" is no object and is
  // dropped, which leaves 2. In the invalid text, C3 calls for a continuation byte and 28 is none,
  // so the whole body is ignored and the bare 400 maps to unknown.
  const std::vector<Case> cases = {
      {"rate limit with Retry-After 30", jsonRoute(429, R"({"error":"rate_limited"})", {{"Retry-After", "30"}}),
       AccountErrorCode::rateLimited, 429, 30, std::nullopt},
      {"Retry-After as an HTTP date",
       jsonRoute(429, R"({"error":"rate_limited"})", {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}),
       AccountErrorCode::rateLimited, 429, std::nullopt, std::nullopt},
      {"empty 404", jsonRoute(404, ""), AccountErrorCode::notFound, 404, std::nullopt, std::nullopt},
      {"empty 401", jsonRoute(401, ""), AccountErrorCode::notAuthenticated, 401, std::nullopt, std::nullopt},
      {"empty 500", jsonRoute(500, ""), AccountErrorCode::unknown, 500, std::nullopt, std::nullopt},
      {"unknown error text", jsonRoute(400, R"({"error":"brand_new_reason"})"), AccountErrorCode::unknown, 400,
       std::nullopt, std::nullopt},
      {"error text wins over the status", jsonRoute(404, R"({"error":"device_not_found"})"),
       AccountErrorCode::deviceNotFound, 404, std::nullopt, std::nullopt},
      {"next_at 90.25", jsonRoute(429, R"({"error":"change_limit","next_at":90.25})"), AccountErrorCode::changeLimit,
       429, std::nullopt, 90'250},
      {"changes.next_at", jsonRoute(429, R"({"error":"change_limit","changes":{"used":2,"max":2,"next_at":120}})"),
       AccountErrorCode::changeLimit, 429, std::nullopt, 120'000, true},
      {"changes that are no object", jsonRoute(429, R"({"error":"change_limit","changes":7})"),
       AccountErrorCode::changeLimit, 429, std::nullopt, std::nullopt, true},
      {"device_limit with devices",
       jsonRoute(409, R"({"error":"device_limit","pending":"p","devices":[{"id":4},{"id":5},"x"]})"),
       AccountErrorCode::deviceLimit, 409, std::nullopt, std::nullopt, false, 2},
      {"device_limit without devices", jsonRoute(409, R"({"error":"device_limit"})"), AccountErrorCode::deviceLimit,
       409, std::nullopt, std::nullopt},
      {"redirect", Route::redirect(302, "/elsewhere"), AccountErrorCode::unknown, 302, std::nullopt, std::nullopt},
      {"invalid UTF-8 hides the error text", jsonRoute(400, "{\"error\":\"rate_\xC3\x28limited\"}"),
       AccountErrorCode::unknown, 400, std::nullopt, std::nullopt},
      {"a list body", jsonRoute(401, "[]"), AccountErrorCode::notAuthenticated, 401, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so that the request count checked below belongs to this case
    // alone.
    ScriptedHttpServer server;
    server.route("/v1/account", c.answer);
    // The target of the redirect case. It answers 200, so a client that followed the redirect
    // would raise nothing and would also bring the request count to 2.
    server.route("/elsewhere", jsonRoute(200, R"({"email_hint":"moved"})"));
    server.start();
    const AccountApiException e = failureOf([&] { (void)clientOf(server).account("tok"); });
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.retryAfter.has_value(), c.retryAfter.has_value());
    // The presence checks do not end the test when they fail, so both optionals are tested again
    // before they are dereferenced.
    if (c.retryAfter && e.retryAfter) {
      EXPECT_EQ(e.retryAfter->count(), *c.retryAfter);
    }
    EXPECT_EQ(e.nextAt.has_value(), c.nextAtMillis.has_value());
    if (c.nextAtMillis && e.nextAt) {
      EXPECT_EQ(*e.nextAt, atMillis(*c.nextAtMillis));
    }
    EXPECT_EQ(e.changes.has_value(), c.hasChanges);
    EXPECT_EQ(e.limit.has_value(), c.limitDevices.has_value());
    if (c.limitDevices && e.limit) {
      EXPECT_EQ(e.limit->devices.size(), *c.limitDevices);
      EXPECT_EQ(e.limit->pending, "p");
    }
    // One exchange: a redirect is never followed.
    EXPECT_EQ(server.requestCount(), 1u);
    // The session token must not end up in the exception's message, which may be logged or shown.
    EXPECT_EQ(std::string(e.what()).find("tok"), std::string::npos);
  }
}

TEST(AccountClient, UnreadableSuccessAnswersAreNetworkFailures) {
  struct Case {
    std::string name;
    std::string body;
  };
  // Each body is sent with status 200, so only its content can make the call fail.
  const std::vector<Case> cases = {
      {"no session text", R"({"account":{}})"},
      {"empty session", R"({"session":""})"},
      {"session of the wrong type", R"({"session":12})"},
      {"invalid UTF-8", "{\"session\":\"s\xFF\"}"},
      {"a list", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer server;
    server.route("/v1/account/verify", jsonRoute(200, c.body));
    server.start();
    const AccountApiException e = failureOf([&] { (void)clientOf(server).verify("ch", "123456", {}); });
    EXPECT_EQ(e.code, AccountErrorCode::network);
    // The 200 is not passed on: an answer that cannot be read counts as no answer, and status 0
    // says so.
    EXPECT_EQ(e.status, 0);
  }
}

// An answer nested a few hundred thousand levels deep (well within the size
// cap) is no answer: reading its parts copied and wrote it level by level
// and overflowed the stack.
TEST(AccountClient, AHostileNestingIsANetworkFailure) {
  // The brackets are balanced and come to 800'000 bytes, so neither broken syntax nor size is the
  // reason for the refusal; only the depth is.
  const std::string deep = std::string(400'000, '[') + std::string(400'000, ']');
  ScriptedHttpServer server;
  server.route("/v1/account/code", jsonRoute(200, R"({"status":)" + deep + "}"));
  // The same nesting inside an error answer. The error text stands before the deep part, so a
  // client that read this body would report changeLimit.
  server.route("/v1/account/devices/5", jsonRoute(409, R"({"error":"change_limit","changes":{"x":)" + deep + "}}"));
  server.start();
  EXPECT_EQ(failureOf([&] { (void)clientOf(server).startSignIn("a@b.es", "en", "linux"); }).code,
            AccountErrorCode::network);
  const AccountApiException removed = failureOf([&] { (void)clientOf(server).removeDevice("tok", 5); });
  // Only the absence of changeLimit is checked, since the code chosen in its place is not what
  // this test is about.
  EXPECT_NE(removed.code, AccountErrorCode::changeLimit) << "the deep answer was read";
}

TEST(AccountClient, SignInAnswersBranchOnStatusAndError) {
  ScriptedHttpServer server;
  server.route("/v1/account/verify",
               jsonRoute(409, R"({"error":"device_limit","pending":"pend","devices":[{"id":1,"name":"TV"}]})"));
  server.route("/v1/account/devices/replace", jsonRoute(409, R"({"error":"change_limit"})"));
  server.route("/v1/account/connect/poll", jsonRoute(202, ""));
  server.start();
  AccountClient client = clientOf(server);

  // A full device list is an outcome the user can resolve, so verify returns it as a value. A
  // change_limit from replaceDevice, also a 409, is raised as an exception instead.
  const AccountVerifyResult verified = client.verify("ch", "123456", {});
  // An ASSERT, because std::get on the wrong alternative would throw before the checks below could
  // report anything.
  ASSERT_TRUE(std::holds_alternative<AccountLimitReached>(verified));
  EXPECT_EQ(std::get<AccountLimitReached>(verified).limit.pending, "pend");
  EXPECT_EQ(std::get<AccountLimitReached>(verified).limit.devices.at(0).name, "TV");
  EXPECT_EQ(failureOf([&] { (void)client.replaceDevice("pend", 1); }).code, AccountErrorCode::changeLimit);

  EXPECT_TRUE(std::holds_alternative<AccountConnectPending>(client.connectPoll("p")));
  // Setting the same path again replaces the answer for the next poll. This 403 and the next one
  // differ only in their error text: denied comes back as a value, while expired is raised.
  server.route("/v1/account/connect/poll", jsonRoute(403, R"({"error":"denied"})"));
  EXPECT_TRUE(std::holds_alternative<AccountConnectDenied>(client.connectPoll("p")));
  server.route("/v1/account/connect/poll", jsonRoute(403, R"({"error":"expired"})"));
  EXPECT_EQ(failureOf([&] { (void)client.connectPoll("p"); }).code, AccountErrorCode::expired);
  // An empty 410 also means expiry, but it is returned as a value, unlike the 403 with the text
  // expired.
  server.route("/v1/account/connect/poll", jsonRoute(410, ""));
  EXPECT_TRUE(std::holds_alternative<AccountConnectExpired>(client.connectPoll("p")));
  server.route("/v1/account/connect/poll", jsonRoute(200, R"({"session":"new","account":{"email_hint":"a***@x"}})"));
  const AccountConnectPoll approved = client.connectPoll("p");
  ASSERT_TRUE(std::holds_alternative<AccountConnectApproved>(approved));
  EXPECT_EQ(std::get<AccountConnectApproved>(approved).login.session, "new");

  server.route("/v1/account/signup/status", jsonRoute(410, ""));
  EXPECT_EQ(client.signupStatus("t"), AccountSignupStatus::expired);
  server.route("/v1/account/signup/status", jsonRoute(200, R"({"status":"ready"})"));
  EXPECT_EQ(client.signupStatus("t"), AccountSignupStatus::ready);
  // A status word the client does not know is raised as unknown rather than mapped to a
  // neighbouring state. The exception carries status 0, although the HTTP answer was a 200.
  server.route("/v1/account/signup/status", jsonRoute(200, R"({"status":"later"})"));
  const AccountApiException odd = failureOf([&] { (void)client.signupStatus("t"); });
  EXPECT_EQ(odd.code, AccountErrorCode::unknown);
  EXPECT_EQ(odd.status, 0);
}

TEST(AccountClient, ProbeAndConfigNeverRaise) {
  ScriptedHttpServer server;
  server.route("/v1/account", jsonRoute(500, ""));
  // The body would parse and says reader is true; the 503 alone must make config() come back
  // empty.
  server.route("/v1/account/config", jsonRoute(503, R"({"reader":true})"));
  server.start();
  AccountClient client = clientOf(server);
  EXPECT_EQ(client.probe(), std::optional<bool>(false));
  EXPECT_EQ(client.config(), std::nullopt);
  // A 401 still proves that the service is there, since probe() sends no token. So probe() has
  // three results: true here, false for the 500 above, and empty when no connection can be made.
  server.route("/v1/account", jsonRoute(401, ""));
  // The number in the platform list must not spoil the entry beside it. The text "Linux" is then
  // matched by "LINUX", so the comparison ignores case.
  server.route("/v1/account/config", jsonRoute(200, R"({"reader":true,"app_signup_platforms":["Linux",3]})"));
  EXPECT_EQ(client.probe(), std::optional<bool>(true));
  auto config = client.config();
  ASSERT_TRUE(config.has_value());
  EXPECT_TRUE(config->reader);
  EXPECT_TRUE(config->createsOn("LINUX"));
  EXPECT_FALSE(config->createsOn("ios"));

  test::RefusingPort refusing;
  AccountClient unreachable(*Url::parse("http://127.0.0.1:" + std::to_string(refusing.port())));
  EXPECT_EQ(unreachable.probe(), std::nullopt);
  EXPECT_EQ(unreachable.config(), std::nullopt);
  // On the same dead port account() does raise, which shows that only probe() and config() swallow
  // the failure.
  EXPECT_EQ(failureOf([&] { (void)unreachable.account("t"); }).code, AccountErrorCode::network);
}

// Its owner going stops the client: an exchange waiting on a silent service
// ends at once as a network failure, and a later one is not even tried.
TEST(AccountClient, AFiredStopEndsExchangesAtOnce) {
  ScriptedHttpServer server;
  Route silent = jsonRoute(200, R"({"email":"a@b.c"})");
  // This is what makes the service silent. With the default limits left in place, a quick end to
  // the call can only come from the stop.
  silent.stallAfter = 0;
  server.route("/v1/account", silent);
  server.start();
  auto stop = std::make_shared<CancelToken>();
  const AccountClient client(*Url::parse(server.url("")), AccountClientLimits{}, stop);
  // Cancels only after the request has reached the server, so the stop meets an exchange under way
  // and not one still to begin. The 10 s deadline keeps the thread from looping for ever if no
  // request comes, and the extra 100 ms lets the client settle into its wait.
  std::thread stopper([&] {
    const auto asked = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.requestCount() == 0 && std::chrono::steady_clock::now() < asked)
      std::this_thread::sleep_for(milliseconds(10));
    std::this_thread::sleep_for(milliseconds(100));
    stop->cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failureOf([&] { (void)client.account("t"); }).code, AccountErrorCode::network);
  // The thread must be joined before it is destroyed, and it uses the server and the token by
  // reference to these locals.
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));  // the head limit is 20 s
  // After the stop probe() comes back empty, and the count of 1 shows that nothing more was sent.
  EXPECT_EQ(client.probe(), std::nullopt);
  EXPECT_EQ(server.requestCount(), 1u);
}

// Method, path, headers and ordered body of each of the fifteen operations.
TEST(AccountClient, SendsEachOperationInItsShape) {
  ScriptedHttpServer server;
  // One handler for all operations. Each answer holds the fields its operation needs in order to
  // succeed, because an exception from an operation would end the test; the last body serves the
  // paths not listed before it.
  Route ok = Route::dynamic([](const test::RecordedRequest& request) {
    if (request.path == "/v1/account/code") return jsonRoute(200, R"({"challenge":"c1","email_hint":"a***"})");
    if (request.path == "/v1/account/signup/status") return jsonRoute(200, R"({"status":"pending"})");
    if (request.path == "/v1/account/connect/start") return jsonRoute(200, R"({"poll":"p1","code":"AB12"})");
    if (request.path == "/v1/account/delete/code") return jsonRoute(200, R"({"challenge":"d1"})");
    return jsonRoute(200, R"({"session":"s1","devices":[],"changes":{}})");
  });
  // Makes the route match by prefix, so that paths such as /v1/account/devices/7 reach the handler
  // too.
  ok.prefix = true;
  server.route("/v1/account", ok);
  server.start();
  AccountClient client = clientOf(server);
  // Chosen to show the tidying done before sending: the platform is lowercased, and the device
  // name is trimmed and cut from 70 characters to 60.
  AccountDeviceFields fields{
      "ABCD-0000-1111-2222", {"f1", "f2"}, "Linux", "desktop", "  " + std::string(70, 'n') + " "};
  // The empty form factor and the blank name must be left out of the body, while the empty
  // fingerprint list is still sent as [].
  AccountDeviceFields bare{"ABCD-0000-1111-2222", {}, "linux", "", "   "};

  struct Case {
    std::function<void()> op;
    std::string method;
    std::string path;
    std::optional<std::string> auth;
    std::optional<std::string> body;
  };
  // Bodies are compared as text, so the order of the keys and the lack of spaces between them are
  // part of the expectation.
  const std::string fieldsJson =
      R"("device":"ABCD-0000-1111-2222","fingerprint":["f1","f2"],"platform":"linux","form_factor":"desktop","device_name":")" +
      std::string(60, 'n') + "\"";
  // An empty auth means that the header must be absent, and an empty body means neither body nor
  // content type. That differs from "{}", which logout sends as a real JSON body. The rows also
  // pin down that the e-mail address, the code and the new name are trimmed, and that an empty
  // locale or platform is omitted.
  const std::vector<Case> cases = {
      {[&] { (void)client.account("T1"); }, "GET", "/v1/account", "Bearer T1", std::nullopt},
      {[&] { (void)client.devices("T2"); }, "GET", "/v1/account/devices", "Bearer T2", std::nullopt},
      {[&] { (void)client.probe(); }, "GET", "/v1/account", std::nullopt, std::nullopt},
      {[&] { (void)client.config(); }, "GET", "/v1/account/config", std::nullopt, std::nullopt},
      {[&] { (void)client.startSignIn("  a@b.co ", "pt-BR", "linux"); }, "POST", "/v1/account/code", std::nullopt,
       R"({"email":"a@b.co","locale":"pt-BR","platform":"linux"})"},
      {[&] { (void)client.startSignIn("a@b.co", "", ""); }, "POST", "/v1/account/code", std::nullopt,
       R"({"email":"a@b.co"})"},
      {[&] { (void)client.signupStatus("tk"); }, "POST", "/v1/account/signup/status", std::nullopt,
       R"({"ticket":"tk"})"},
      {[&] { (void)client.verify("ch", " 123456 ", fields); }, "POST", "/v1/account/verify", std::nullopt,
       R"({"challenge":"ch","code":"123456",)" + fieldsJson + "}"},
      {[&] { (void)client.verify("ch", "1", bare); }, "POST", "/v1/account/verify", std::nullopt,
       R"({"challenge":"ch","code":"1","device":"ABCD-0000-1111-2222","fingerprint":[],"platform":"linux"})"},
      {[&] { (void)client.replaceDevice("pend", 42); }, "POST", "/v1/account/devices/replace", std::nullopt,
       R"({"pending":"pend","remove_id":42})"},
      {[&] { (void)client.connectStart(fields, "ar"); }, "POST", "/v1/account/connect/start", std::nullopt,
       "{" + fieldsJson + R"(,"locale":"ar"})"},
      {[&] { (void)client.connectPoll("p1"); }, "POST", "/v1/account/connect/poll", std::nullopt, R"({"poll":"p1"})"},
      {[&] { (void)client.logout("T3"); }, "POST", "/v1/account/logout", "Bearer T3", "{}"},
      {[&] { (void)client.renameDevice("T4", 7, " Den "); }, "PATCH", "/v1/account/devices/7", "Bearer T4",
       R"({"name":"Den"})"},
      {[&] { (void)client.removeDevice("T5", 8); }, "DELETE", "/v1/account/devices/8", "Bearer T5", std::nullopt},
      {[&] { (void)client.requestDeleteCode("T6", "en"); }, "POST", "/v1/account/delete/code", "Bearer T6",
       R"({"locale":"en"})"},
      {[&] { (void)client.requestDeleteCode("T6", ""); }, "POST", "/v1/account/delete/code", "Bearer T6", "{}"},
      {[&] { client.deleteAccount("T7", "d1", " 654321"); }, "POST", "/v1/account/delete", "Bearer T7",
       R"({"challenge":"d1","code":"654321"})"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].method + " " + cases[i].path + " #" + std::to_string(i));
    const std::size_t before = server.requestCount();
    cases[i].op();
    // An ASSERT, because requests().back() belongs to this operation only if exactly one request
    // was added.
    ASSERT_EQ(server.requestCount(), before + 1);
    const test::RecordedRequest request = server.requests().back();
    EXPECT_EQ(request.method, cases[i].method);
    EXPECT_EQ(request.target, cases[i].path);
    EXPECT_EQ(request.header("accept"), std::optional<std::string>("application/json"));
    EXPECT_EQ(request.header("authorization"), cases[i].auth);
    if (cases[i].body) {
      EXPECT_EQ(request.body, *cases[i].body);
      EXPECT_EQ(request.header("content-type"), std::optional<std::string>("application/json; charset=utf-8"));
    } else {
      EXPECT_EQ(request.body, "");
      EXPECT_EQ(request.header("content-type"), std::nullopt);
    }
  }
}

TEST(AccountClient, StalledHeadAndBodyAndOversizedAnswersFailAsNetwork) {
  ScriptedHttpServer server;
  Route slowHead = jsonRoute(200, R"({"email_hint":"x"})");
  // The delay is fifteen times the 200 ms head limit set below.
  slowHead.headDelay = milliseconds(3'000);
  server.route("/v1/account", slowHead);
  Route stalledBody = jsonRoute(200, R"({"devices":[],"slots":{"used":1,"max":3}})");
  // Here the head arrives and the body stops part way, so it is the body limit that has to end the
  // call.
  stalledBody.stallAfter = 5;
  server.route("/v1/account/devices", stalledBody);
  // Together with the answer set at the end of the test this brackets the size cap: this body is
  // 1'048'600 bytes and is refused, the later one is 1'000'017 bytes and is read in full.
  server.route("/v1/account/config", jsonRoute(200, R"({"reader":true,"pad":")" + std::string(1u << 20, 'x') + "\"}"));
  server.start();
  AccountClientLimits limits;
  limits.head = milliseconds(200);
  limits.body = milliseconds(200);
  AccountClient client = clientOf(server, limits);

  for (const auto& [name, op] : std::vector<std::pair<std::string, std::function<void()>>>{
           {"stalled head", [&] { (void)client.account("t"); }},
           {"stalled body", [&] { (void)client.devices("t"); }}}) {
    SCOPED_TRACE(name);
    const auto started = std::chrono::steady_clock::now();
    const AccountApiException e = failureOf(op);
    EXPECT_EQ(e.code, AccountErrorCode::network);
    EXPECT_EQ(e.status, 0);
    // Far below the server's 3 s head delay and its endless stall.
    EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(2'000));
  }
  EXPECT_EQ(client.config(), std::nullopt);
  // Replaces the delayed route, so the same client must still work after its earlier failures.
  server.route("/v1/account", jsonRoute(200, R"({"email_hint":")" + std::string(1'000'000, 'y') + "\"}"));
  EXPECT_EQ(client.account("t").account.emailHint.size(), 1'000'000u);
}

// The server's presence is its status alone, and a deletion is done once the
// server says so: neither waits for nor refuses the body that follows.
TEST(AccountClient, ProbeAndDeletionGoByTheStatusWhateverTheBody) {
  ScriptedHttpServer server;
  server.start();
  AccountClientLimits limits;
  // Short limits, so that a client which did wait for a stalled body would run into them and fail
  // the checks below.
  limits.head = milliseconds(500);
  limits.body = milliseconds(500);
  AccountClient client = clientOf(server, limits);
  Route stalled = jsonRoute(401, R"({"error":"not_authenticated"})");
  stalled.stallAfter = 3;
  Route stalledOk = jsonRoute(200, "{}");
  stalledOk.stallAfter = 1;
  const std::string oversized = R"({"pad":")" + std::string((1u << 20) + 10, 'x') + "\"}";
  struct Case {
    std::string name;
    Route answer;
  };
  const std::vector<Case> cases = {
      {"an answer larger than the cap", jsonRoute(200, oversized)},
      {"a 401 whose body stalls", stalled},
      {"a 200 whose body stalls", stalledOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("/v1/account", c.answer);
    // The 401 case suits only the probe, because a deletion answered with 401 is a refusal. The
    // oversized 200 takes its place here.
    server.route("/v1/account/delete", c.answer.status == 200 ? c.answer : jsonRoute(200, oversized));
    EXPECT_EQ(client.probe(), std::optional<bool>(true));
    EXPECT_NO_THROW(client.deleteAccount("t", "c", "123456"));
  }
  // A refused deletion still reads its reason.
  server.route("/v1/account/delete", jsonRoute(400, R"({"error":"invalid_code"})"));
  EXPECT_EQ(failureOf([&] { client.deleteAccount("t", "c", "123456"); }).code, AccountErrorCode::invalidCode);
}

// A head that keeps arriving a line at a time is still bounded by the head
// limit alone, not by the head and body limits together.
TEST(AccountClient, AHeadThatNeverEndsFailsAtTheHeadLimit) {
  ScriptedHttpServer server;
  Route dripping = jsonRoute(200, "{}");
  // A new piece of the head every 50 ms means that a limit on the silence between two reads would
  // never fire. Only a limit on the total time ends this call.
  dripping.endlessHeadEvery = milliseconds(50);
  server.route("/v1/account", dripping);
  server.start();
  AccountClientLimits limits;
  // The two limits are far enough apart to tell which one applied: the head limit alone ends the
  // call near 1.5 s, both together near 5.5 s. The upper bound of 3.5 s lies between them, and the
  // lower bound allows 100 ms of slack.
  limits.head = milliseconds(1'500);
  limits.body = milliseconds(4'000);
  const AccountClient client = clientOf(server, limits);
  const auto started = std::chrono::steady_clock::now();
  const AccountApiException e = failureOf([&] { (void)client.account("t"); });
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(e.code, AccountErrorCode::network);
  EXPECT_EQ(e.status, 0);
  EXPECT_GE(took, milliseconds(1'400));
  EXPECT_LT(took, milliseconds(3'500));
}

TEST(AccountClient, RefusesBasesThatAreNoServiceAddresses) {
  for (const std::string base :
       {"http://example.com", "http://127.0.0.2:80", "ftp://127.0.0.1", "http://localhost:8"}) {
    SCOPED_TRACE(base);
    EXPECT_THROW(AccountClient(*Url::parse(base)), std::invalid_argument);
  }
  // Path, query and fragment are accepted but dropped, so the base keeps only scheme and host.
  EXPECT_NO_THROW(AccountClient(*Url::parse("https://accounts.example.com/ignored?q#f")));
  EXPECT_EQ(AccountClient(*Url::parse("https://accounts.example.com/ignored?q#f")).base().toString(),
            "https://accounts.example.com");
}

}  // namespace
}  // namespace tavero

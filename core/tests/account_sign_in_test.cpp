/*
 * Drives the account controller with the sign-in and connect flows against a fake service, without
 * real waiting. Advancing the scheduler fires timers, which queue requests on the task runner;
 * draining the runner performs them and delivers the answers. Tests therefore alternate the two,
 * or advance without draining to catch a request in flight. Replies scripted on the fake service
 * must be set before the drain that uses them. Two further tests check the code field's digit
 * filter and the mapping from errors to text keys as plain functions.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounts/account_sign_in.h"
#include "store/key_value_store.h"
#include "support/fake_account_service.h"
#include "support/manual_scheduler.h"
#include "support/manual_task_runner.h"

namespace tavero {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::FakeAccountService;
using test::Route;

// The flows in virtual time: the scheduler's clock is also the controller's,
// and every HTTP exchange with the fake service runs when the test drains.
class SignInFlowTest : public ::testing::Test {
 protected:
  SignInFlowTest() {
    AccountControllerParts parts;
    parts.client = std::make_shared<AccountClient>(*Url::parse(service_.baseUrl()));
    parts.runner = &runner_;
    parts.store = &store_;
    // Taken once, so wall time starts at a fixed instant and then moves exactly as far as the
    // scheduler does.
    const SteadyTime origin = scheduler_.now();
    parts.clock = [this, origin] { return SystemTime(seconds(1'765'000'000)) + (scheduler_.now() - origin); };
    parts.deviceFields = [] { return AccountDeviceFields{"AAAA-BBBB-CCCC-0002", {}, "linux", "desktop", "Linux"}; };
    controller_ = std::make_unique<AccountController>(std::move(parts));
    controller_->load();
  }

  // Advances virtual time second by second, answering requests as they come.
  void pass(seconds total) {
    // Small steps let an answer arrive before the next timer is due. One large jump would run past
    // timers that are armed only once an answer is handled.
    for (seconds s{0}; s < total; ++s) {
      scheduler_.advance(seconds(1));
      runner_.drain();
    }
  }

  // Counts from the start of the test, so a test that opens several flows has to compare against
  // an earlier count.
  std::size_t requestsTo(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : service_.server().requests()) n += r.path == path ? 1 : 0;
    return n;
  }

  // The close callback writes to the fixture, so an empty closedWith_ means the flow has not
  // closed. The flow refers to the controller and scheduler and must not outlive the fixture.
  std::unique_ptr<AccountSignInFlow> openFlow() {
    auto flow = std::make_unique<AccountSignInFlow>(*controller_, scheduler_, [this](bool r) { closedWith_ = r; });
    flow->open();
    runner_.drain();
    return flow;
  }

  // Sends the address and lands on the check-mail step with the given poll interval.
  void toCheckMail(AccountSignInFlow& flow, int pollInterval) {
    // Set before sending, because the interval reaches the flow in the reply to that request.
    service_.setSignupPollInterval(pollInterval);
    flow.setEmailText("  new@example.com ");
    flow.sendCode();
    runner_.drain();
    // A failed assertion here leaves only this helper; the calling test runs on.
    ASSERT_EQ(flow.step(), AccountSignInFlow::Step::checkMail);
  }

  // Order matters: members are destroyed in reverse, so the controller goes before the store and
  // runner it points to.
  FakeAccountService service_;
  test::ManualTaskRunner runner_;
  test::ManualScheduler scheduler_;
  MemoryStore store_;
  std::unique_ptr<AccountController> controller_;
  std::optional<bool> closedWith_;
};

// At 7 seconds, 42 polls end at 294 seconds and a 43rd would come at 301, which fits a limit of
// five minutes. At 400 seconds not even the first poll fits.
TEST_F(SignInFlowTest, PollBudgetsFollowTheServerInterval) {
  struct Case {
    int interval;
    std::size_t polls;
  };
  for (const auto& c : std::vector<Case>{{7, 42}, {400, 0}}) {
    SCOPED_TRACE(c.interval);
    auto flow = openFlow();
    const std::size_t before = requestsTo("/v1/account/signup/status");
    toCheckMail(*flow, c.interval);
    // Runs far past the limit, so the count also shows that polling does not resume.
    pass(seconds(900));
    EXPECT_EQ(requestsTo("/v1/account/signup/status") - before, c.polls);
    EXPECT_FALSE(flow->polling());
    flow->cancel();
  }
}

TEST_F(SignInFlowTest, ReadySignupAsksForACodeAndTheResendWaitsThirtyOneSeconds) {
  auto flow = openFlow();
  EXPECT_EQ(requestsTo("/v1/account/config"), 1u);
  // An address without a dot in its domain is refused locally, before a request is made.
  flow->setEmailText("new@example");
  flow->sendCode();
  EXPECT_EQ(flow->error(), "accountEmailInvalid");
  EXPECT_EQ(requestsTo("/v1/account/code"), 0u);

  flow->setEmailText(" new@example.com ");
  flow->sendCode();
  runner_.drain();
  ASSERT_EQ(flow->step(), AccountSignInFlow::Step::checkMail);
  for (const auto& r : service_.server().requests()) {
    if (r.path == "/v1/account/code") {
      // Searching backwards from position 0 is a prefix test. It shows that the spaces around the
      // typed address are not sent.
      EXPECT_EQ(r.body.rfind(R"({"email":"new@example.com")", 0), 0u) << r.body;
    }
  }
  // The signup completes between polls; a poll within the next two seconds notices it, and the
  // flow moves to the code step without user input.
  pass(seconds(4));
  service_.completeSignup("new@example.com");
  pass(seconds(2));
  ASSERT_EQ(flow->step(), AccountSignInFlow::Step::code);
  EXPECT_EQ(flow->info(), "accountSignupReady");
  scheduler_.advance(milliseconds(10));  // a moment after the code was sent
  // At 0.01 seconds into the 31-second wait the display says 30. At 30.01 it still says 1 although
  // less than a second remains, so 0 appears only when the wait is over.
  EXPECT_EQ(flow->resendLeft(), 30);
  pass(seconds(30));
  EXPECT_EQ(flow->resendLeft(), 1);
  pass(seconds(1));
  EXPECT_EQ(flow->resendLeft(), 0);

  // Five digits are rejected locally, so no verification attempt is spent on them.
  flow->setCodeText("12345");
  flow->primary();
  EXPECT_EQ(flow->error(), "accountCodeInvalid");
  EXPECT_EQ(requestsTo("/v1/account/verify"), 0u);
  flow->setCodeText(service_.code());  // the sixth digit verifies at once
  runner_.drain();
  EXPECT_EQ(closedWith_, std::optional<bool>(true));
  EXPECT_TRUE(controller_->signedIn());
}

TEST_F(SignInFlowTest, StatusAnsweredAfterChangeEmailIsDropped) {
  auto flow = openFlow();
  toCheckMail(*flow, 2);
  service_.completeSignup("new@example.com");
  scheduler_.advance(seconds(2));  // the poll is asked, its answer still on the way
  ASSERT_EQ(runner_.pending(), 1u);
  // Leaving the step must invalidate the request already queued. Its answer would report a
  // finished signup and otherwise move the flow to the code step.
  flow->changeEmail();
  runner_.drain();
  EXPECT_EQ(flow->step(), AccountSignInFlow::Step::email);
  // The field keeps the text as typed, spaces included; trimming applies only to what is sent.
  EXPECT_EQ(flow->emailText(), "  new@example.com ");
  EXPECT_EQ(requestsTo("/v1/account/code"), 1u);
  // A poll timer left running would find the completed signup and request a second code.
  pass(seconds(10));
  EXPECT_EQ(requestsTo("/v1/account/code"), 1u);
}

TEST_F(SignInFlowTest, DeviceInUseReturnsToTheAddressWithTheCodeCleared) {
  service_.addAccount("old@example.com");
  auto flow = openFlow();
  flow->setEmailText("old@example.com");
  flow->primary();
  runner_.drain();
  ASSERT_EQ(flow->step(), AccountSignInFlow::Step::code);
  // The scripted reply replaces the service's own check, so the digits entered next need not match
  // a real code. Six of them send the request without a button press.
  service_.failNext("/v1/account/verify", Route::text(409, R"({"error":"device_in_use"})"));
  flow->setCodeText("111111");
  runner_.drain();
  EXPECT_EQ(flow->step(), AccountSignInFlow::Step::email);
  EXPECT_EQ(flow->codeText(), "");
  EXPECT_EQ(flow->error(), "accountErrorDeviceInUse");
  // The flow has to be usable again after the failure, and a failed verification must not count as
  // closing.
  EXPECT_FALSE(flow->busy());
  EXPECT_FALSE(closedWith_.has_value());
}

TEST_F(SignInFlowTest, LimitStepReplacesTheChosenDevice) {
  service_.addAccount("full@example.com", {FakeAccountService::Device{0, "A", "linux", "desktop", "A1", "2026-01-01"},
                                           FakeAccountService::Device{0, "B", "linux", "tv", "B1", "2026-01-02"},
                                           FakeAccountService::Device{0, "C", "ios", "phone", "C1", "2026-01-03"}});
  auto flow = openFlow();
  flow->setEmailText("full@example.com");
  flow->primary();
  runner_.drain();
  flow->setCodeText(service_.code());
  runner_.drain();
  ASSERT_EQ(flow->step(), AccountSignInFlow::Step::limit);
  EXPECT_FALSE(flow->canReplace());
  // The ids are read from the flow because the devices were added with 0 as a placeholder. An id
  // outside the list, such as 999, does not become the choice.
  const std::int64_t second = flow->limit()->devices.at(1).id;
  flow->selectDevice(999);
  EXPECT_FALSE(flow->canReplace());
  flow->selectDevice(second);
  EXPECT_TRUE(flow->canReplace());
  // Over the limit again (another device took the place meanwhile): the
  // step stays with the service's new list, nothing is signed in.
  service_.failNext("/v1/account/devices/replace",
                    Route::text(409, R"({"error":"device_limit","pending":")" + flow->limit()->pending +
                                         R"(","devices":[{"id":)" + std::to_string(second) + R"(,"name":"B"}]})"));
  flow->primary();
  runner_.drain();
  EXPECT_FALSE(closedWith_.has_value());
  ASSERT_EQ(flow->step(), AccountSignInFlow::Step::limit);
  ASSERT_EQ(flow->limit()->devices.size(), 1u);
  // The chosen device is still in the new list, yet the choice is cleared, so nothing is replaced
  // without a fresh selection.
  EXPECT_FALSE(flow->canReplace()) << "the choice is made again on the new list";
  flow->selectDevice(second);
  flow->primary();
  runner_.drain();
  EXPECT_EQ(closedWith_, std::optional<bool>(true));
  // The count stays at three: B is gone, C has moved up, and this device comes last under the name
  // given by the fixture's device fields.
  const auto names = service_.account("full@example.com")->devices;
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[1].name, "C");
  EXPECT_EQ(names[2].name, "Linux");
}

TEST(CodeDigits, FilterKeepsSixDigits) {
  struct Case {
    std::string name;
    std::string oldText;
    // The selection before the edit, as positions in the old text; -1 stands for unknown.
    int start;
    int end;
    std::string newText;
    std::string expected;
  };
  // Comparing old and new text around the selection shows what was inserted. In "98654321" that is
  // 654321, a full code, so it replaces the 98 before it. A single 7 after six digits is no full
  // code and is refused.
  const std::vector<Case> cases = {
      {"typing a digit", "12", 2, 2, "123", "123"},
      {"a letter is dropped", "12", 2, 2, "12a", "12"},
      {"a space is dropped", "12", 2, 2, "12 ", "12"},
      {"the seventh digit is refused", "123456", 6, 6, "1234567", "123456"},
      {"a pasted code with spaces", "", 0, 0, "12 34 56", "123456"},
      {"a pasted code replaces two digits", "98", 2, 2, "98654321", "654321"},
      {"eight pasted digits keep the first six", "", 0, 0, "12345678", "123456"},
      {"a paste over a selection", "123", 0, 3, "777888", "777888"},
      {"no selection known", "1", -1, -1, "1x2", "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codeDigitsAfterEdit(c.oldText, c.start, c.end, c.newText), c.expected);
  }
}

TEST(AccountErrorKeys, EachKindHasItsText) {
  // The key function takes an exception pointer, so each code is wrapped the way a caught error
  // would arrive.
  auto key = [](AccountErrorCode code) {
    return std::string(accountErrorKey(std::make_exception_ptr(AccountApiException(code, 400))));
  };
  EXPECT_EQ(key(AccountErrorCode::network), "accountErrorNetwork");
  EXPECT_EQ(key(AccountErrorCode::rateLimited), key(AccountErrorCode::tooManyCodes));
  EXPECT_EQ(key(AccountErrorCode::deviceInUse), "accountErrorDeviceInUse");
  // Kinds without a text of their own share the generic one with exceptions that are not account
  // errors.
  EXPECT_EQ(key(AccountErrorCode::changeLimit), "accountErrorGeneric");
  EXPECT_EQ(accountErrorKey(std::make_exception_ptr(std::runtime_error("x"))), "accountErrorGeneric");
}

// Adds nothing to the fixture; it gives the connect tests their own suite name.
class ConnectFlowTest : public SignInFlowTest {};

TEST_F(ConnectFlowTest, CountsDownPollsOncePerIntervalAndHonoursRetryAfter) {
  // Despite its name, failNext scripts any single reply, here a successful one. It comes before
  // the flow is built because construction already requests the code.
  service_.failNext(
      "/v1/account/connect/start",
      Route::text(200,
                  R"({"code":"QX7","url":"http://127.0.0.1:8443/link/","poll":"pp","expires_in":545,"interval":5})"));
  int connected = 0;
  AccountConnectFlow flow(*controller_, scheduler_, {[&] { ++connected; }, {}});
  runner_.drain();
  ASSERT_EQ(flow.phase(), AccountConnectFlow::Phase::waiting);
  // 545 seconds are 9 minutes and 5 seconds, with the seconds padded to two digits. The address
  // shown loses its scheme and trailing slash but keeps port and path.
  EXPECT_EQ(flow.countdown(), "9:05");
  EXPECT_EQ(flow.displayUrl(), "127.0.0.1:8443/link");
  EXPECT_EQ(accountDisplayUrl("https://tavero.example/"), "tavero.example");

  // A 202 means not confirmed yet, so polling goes on: 20 seconds at an interval of 5 make 4
  // polls, and 525 seconds remain.
  service_.failAlways("/v1/account/connect/poll", Route::text(202, ""));
  pass(seconds(20));
  EXPECT_EQ(requestsTo("/v1/account/connect/poll"), 4u);
  EXPECT_EQ(flow.countdown(), "8:45");

  // A rate limit with Retry-After 30 s: the next poll waits it out.
  Route limited = Route::text(429, R"({"error":"rate_limited"})");
  limited.headers = {{"Retry-After", "30"}};
  // The one-time reply takes precedence over the standing 202, which applies again afterwards.
  service_.failNext("/v1/account/connect/poll", limited);
  pass(seconds(5));
  EXPECT_EQ(requestsTo("/v1/account/connect/poll"), 5u);
  // At 29 seconds the usual 5-second interval has passed several times, yet no poll is made; the
  // sixth comes at second 30.
  pass(seconds(29));
  EXPECT_EQ(requestsTo("/v1/account/connect/poll"), 5u);
  pass(seconds(1));
  EXPECT_EQ(requestsTo("/v1/account/connect/poll"), 6u);

  // Hidden: no poll, and no redraw of the countdown.
  int redraws = 0;
  flow.addListener([&] { ++redraws; });
  flow.setPaused(true);
  pass(seconds(60));
  EXPECT_EQ(requestsTo("/v1/account/connect/poll"), 6u);
  EXPECT_EQ(redraws, 0);
  flow.setPaused(false);
  // The pause outlasted the interval, so the poll is made within a second of resuming instead of
  // after another full interval.
  pass(seconds(1));
  EXPECT_EQ(requestsTo("/v1/account/connect/poll"), 7u);

  EXPECT_GT(redraws, 0);

  // Clears the standing 202, leaving the session reply for the next poll. It must report the
  // connection exactly once.
  service_.failAlways("/v1/account/connect/poll", std::nullopt);
  service_.failNext("/v1/account/connect/poll", Route::text(200, R"({"session":"tv-session"})"));
  pass(seconds(5));
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(requestsTo("/v1/account/connect/poll"), 8u);
}

TEST_F(ConnectFlowTest, ExpiryAndUnknownCodes) {
  // A start reply without code or url is enough, since only the poll value is required. The
  // lifetime of 10 seconds allows for expiry after two intervals.
  service_.failNext("/v1/account/connect/start", Route::text(200, R"({"poll":"pp","expires_in":10,"interval":5})"));
  int closed = 0;
  AccountConnectFlow flow(*controller_, scheduler_, {{}, [&] { ++closed; }});
  runner_.drain();
  service_.failAlways("/v1/account/connect/poll", Route::text(202, ""));
  pass(seconds(10));
  EXPECT_EQ(flow.phase(), AccountConnectFlow::Phase::expired);
  flow.begin();  // New code
  runner_.drain();
  EXPECT_EQ(flow.phase(), AccountConnectFlow::Phase::waiting);
  // A 404 means the service no longer knows the code, so the flow closes. The count of exactly 1
  // also shows that the earlier expiry did not close it.
  service_.failAlways("/v1/account/connect/poll", Route::text(404, ""));
  pass(seconds(5));
  EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace tavero

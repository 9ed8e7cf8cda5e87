/*
 * Exercises AccountController over a real AccountClient and a fake account service, with task
 * runners that the test advances by hand. Requests wait in the runner until the test steps or
 * drains it, which lets a test look at the state between two answers or handle them in an unusual
 * order. The fixture can build the controller anew over the same store and service, which stands
 * for a restart or moves a session to another runner. Results reach the test through callbacks
 * that write to its locals, so the runner has to be drained before those are read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounts/account_controller.h"
#include "store/key_value_store.h"
#include "store/store_keys.h"
#include "support/fake_account_service.h"
#include "support/manual_task_runner.h"

namespace tavero {
namespace {

using test::FakeAccountService;
using test::ManualTaskRunner;
using test::Route;

// Holds the service, the runner and the store for one test, and counts the notices the controller
// gives. Both counters run on when make() is called again.
class AccountControllerTest : public ::testing::Test {
 protected:
  explicit AccountControllerTest(int maxDevices = 3) : service_(maxDevices) {}

  void SetUp() override { make(); }

  // Replaces the controller but keeps store and service, so load() finds a session saved by the
  // one before. A runner passed in is held by pointer and must outlive the controller, or the
  // controller must be replaced first.
  void make(std::string deviceKey = "AAAA-BBBB-CCCC-0001", TaskRunner* runner = nullptr) {
    AccountControllerParts parts;
    parts.client = std::make_shared<AccountClient>(*Url::parse(service_.baseUrl()));
    parts.runner = runner != nullptr ? runner : &runner_;
    parts.store = &store_;
    // A fixed time, so nothing here depends on the real clock.
    parts.clock = [] { return SystemTime(std::chrono::seconds(1'765'000'000)); };
    parts.deviceFields = [deviceKey] {
      return AccountDeviceFields{deviceKey, {}, "linux", "desktop", defaultDeviceName("desktop", "linux")};
    };
    parts.localeTag = [] { return std::string("en"); };
    controller_ = std::make_unique<AccountController>(std::move(parts));
    // The observers go in before load(), so that a change it reports is counted as well.
    controller_->addListener([this] { ++notifications_; });
    controller_->setOnSessionChanged([this] { ++sessionChanges_; });
    controller_->load();
  }

  // Signs in by e-mail code and waits for the refresh that follows.
  void signInByCode(const std::string& email) {
    // The ASSERTs below leave only this helper, not the test that called it.
    std::optional<AccountCodeRequest> request;
    controller_->startSignIn(email, [&](AccountReply<AccountCodeRequest> r) { request = r.value; });
    // The challenge comes with the answer, so the request has to run before verify() can be
    // called.
    runner_.drain();
    ASSERT_TRUE(request && std::holds_alternative<AccountCodeSent>(*request));
    const std::string challenge = std::get<AccountCodeSent>(*request).challenge.challenge;
    controller_->verify(challenge, service_.code(), {});
    runner_.drain();
    ASSERT_TRUE(controller_->signedIn());
  }

  FakeAccountService service_;
  ManualTaskRunner runner_;
  MemoryStore store_;
  // Declared after the service, runner and store, so it is destroyed before them; it holds
  // pointers to the last two.
  std::unique_ptr<AccountController> controller_;
  int notifications_ = 0;
  int sessionChanges_ = 0;
};

TEST_F(AccountControllerTest, SignsInByCodeThenShowsTheFullAddress) {
  service_.addAccount("ana@example.com");
  EXPECT_FALSE(controller_->signedIn());
  std::optional<AccountVerifyResult> wrong;
  std::exception_ptr wrongError;
  std::optional<AccountCodeRequest> request;
  controller_->startSignIn("ana@example.com", [&](AccountReply<AccountCodeRequest> r) { request = r.value; });
  runner_.drain();
  ASSERT_TRUE(request.has_value());
  // A wrong code does not use up the challenge: the same one is sent again below with the right
  // code.
  controller_->verify(std::get<AccountCodeSent>(*request).challenge.challenge, "000000",
                      [&](AccountReply<AccountVerifyResult> r) { wrongError = r.error; });
  runner_.drain();
  EXPECT_EQ(accountErrorCodeOf(wrongError), AccountErrorCode::invalidCode);
  EXPECT_FALSE(controller_->signedIn());

  controller_->verify(std::get<AccountCodeSent>(*request).challenge.challenge, service_.code(), {});
  // Signed in at once with the masked address; the full one comes with the refresh.
  runner_.runNext(TaskLane::download);
  ASSERT_TRUE(controller_->signedIn());
  EXPECT_EQ(controller_->session()->account.emailHint, "a***@example.com");
  EXPECT_FALSE(controller_->details().has_value());
  EXPECT_TRUE(controller_->refreshing());
  EXPECT_EQ(sessionChanges_, 1);
  runner_.drain();
  EXPECT_FALSE(controller_->refreshing());
  ASSERT_TRUE(controller_->details().has_value());
  EXPECT_EQ(controller_->details()->account.email, std::optional<std::string>("ana@example.com"));
  ASSERT_TRUE(controller_->devices().has_value());
  ASSERT_EQ(controller_->devices()->devices.size(), 1u);
  EXPECT_TRUE(controller_->devices()->devices[0].current);
  EXPECT_EQ(controller_->devices()->devices[0].name, "Linux");
  // The session outlives the process, in the store only.
  EXPECT_TRUE(store_.getString(storekeys::accountSession).has_value());
  // A new controller on the same store, as after a restart. It is signed in straight after load(),
  // with no request run.
  make();
  EXPECT_TRUE(controller_->signedIn());
}

// TEST_F builds its fixture without arguments, so another device limit needs a class of its own.
// With a limit of 1, a single registered device already fills the account.
class AccountControllerFullTest : public AccountControllerTest {
 protected:
  AccountControllerFullTest() : AccountControllerTest(1) {}
};

TEST_F(AccountControllerFullTest, DeviceLimitThenReplaceSignsIn) {
  service_.addAccount("bo@example.com",
                      {FakeAccountService::Device{0, "Old TV", "android", "tv", "OLD", "2026-01-02"}});
  std::optional<AccountCodeRequest> request;
  controller_->startSignIn("bo@example.com", [&](AccountReply<AccountCodeRequest> r) { request = r.value; });
  runner_.drain();
  std::optional<AccountVerifyResult> result;
  controller_->verify(std::get<AccountCodeSent>(*request).challenge.challenge, service_.code(),
                      [&](AccountReply<AccountVerifyResult> r) { result = r.value; });
  runner_.drain();
  // The limit is delivered as a value and not as an error, and it must leave the controller signed
  // out.
  ASSERT_TRUE(result && std::holds_alternative<AccountLimitReached>(*result));
  EXPECT_FALSE(controller_->signedIn());
  const AccountDeviceLimit limit = std::get<AccountLimitReached>(*result).limit;
  ASSERT_EQ(limit.devices.size(), 1u);
  EXPECT_EQ(limit.devices[0].name, "Old TV");

  // The pending value from the limit answer stands in for a second verification, so no new code is
  // asked for. The device id is also taken from that answer.
  controller_->replaceDevice(limit.pending, limit.devices[0].id, {});
  runner_.drain();
  ASSERT_TRUE(controller_->signedIn());
  ASSERT_TRUE(controller_->devices().has_value());
  ASSERT_EQ(controller_->devices()->devices.size(), 1u);
  EXPECT_EQ(controller_->devices()->devices[0].name, "Linux");
}

TEST_F(AccountControllerTest, PhoneConnectApprovedSignsIn) {
  std::optional<AccountConnectStart> start;
  controller_->connectStart([&](AccountReply<AccountConnectStart> r) { start = r.value; });
  runner_.drain();
  ASSERT_TRUE(start.has_value());
  std::vector<std::string> seen;
  // Sends one question and waits for its answer. The controller does not repeat it by itself: two
  // calls give exactly the two entries compared below.
  auto poll = [&] {
    controller_->connectPoll(start->poll, [&](AccountReply<AccountConnectPoll> r) {
      ASSERT_TRUE(r.value.has_value());
      seen.push_back(std::holds_alternative<AccountConnectPending>(*r.value)    ? "pending"
                     : std::holds_alternative<AccountConnectApproved>(*r.value) ? "approved"
                                                                                : "other");
    });
    runner_.drain();
  };
  poll();
  service_.approveConnect(start->code, "cy@example.com");
  poll();
  EXPECT_EQ(seen, (std::vector<std::string>{"pending", "approved"}));
  EXPECT_TRUE(controller_->signedIn());
  // The drain inside poll() has also run the refresh after the sign-in, so the details are already
  // there.
  EXPECT_EQ(controller_->details()->account.email, std::optional<std::string>("cy@example.com"));
  EXPECT_EQ(sessionChanges_, 1);
}

TEST_F(AccountControllerTest, LogoutSignsOutAndReportsTheChange) {
  service_.addAccount("di@example.com");
  signInByCode("di@example.com");
  // The sign-in has already counted as a change, so the logout is measured against this value.
  const int before = sessionChanges_;
  // The optional tells a callback that never ran from one that ran with a null pointer, which
  // means success.
  std::optional<std::exception_ptr> outcome;
  controller_->logout([&](std::exception_ptr e) { outcome = e; });
  runner_.drain();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, nullptr);
  EXPECT_FALSE(controller_->signedIn());
  EXPECT_FALSE(controller_->removedNotice());
  EXPECT_EQ(sessionChanges_, before + 1);
  EXPECT_FALSE(store_.getString(storekeys::accountSession).has_value());
  // The logout also reaches the service, which no longer lists this device.
  EXPECT_TRUE(service_.account("di@example.com")->devices.empty());
}

TEST_F(AccountControllerTest, RevokedSessionRaisesTheNoticeWithoutASignOut) {
  service_.addAccount("ed@example.com");
  signInByCode("ed@example.com");
  const int before = sessionChanges_;
  // Revoked on the service only. The controller still believes it is signed in until the refresh
  // is refused.
  for (const auto& token : service_.tokensOf("ed@example.com")) service_.revoke(token);
  controller_->refresh();
  runner_.drain();
  EXPECT_FALSE(controller_->signedIn());
  EXPECT_TRUE(controller_->removedNotice());
  EXPECT_FALSE(controller_->refreshing());
  EXPECT_FALSE(controller_->devices().has_value());
  // Only the session went: the owner was not told to delete the lists.
  EXPECT_EQ(sessionChanges_, before);
  controller_->acknowledgeRemoved();
  EXPECT_FALSE(controller_->removedNotice());
}

TEST_F(AccountControllerTest, UnavailableServiceSetsOfflineOnlyBeforeTheFirstList) {
  service_.addAccount("fa@example.com");
  // Set before the sign-in, so that the very first refresh fails to get the device list.
  service_.failAlways("/v1/account/devices", Route::text(503, ""));
  signInByCode("fa@example.com");
  EXPECT_TRUE(controller_->offline());
  EXPECT_FALSE(controller_->devices().has_value());
  service_.failAlways("/v1/account/devices", std::nullopt);
  controller_->refresh();
  runner_.drain();
  EXPECT_FALSE(controller_->offline());
  ASSERT_TRUE(controller_->devices().has_value());
  // The same failure once a list has been loaded: the old list stays, and offline() stays false
  // because there is still something to show.
  service_.failAlways("/v1/account/devices", Route::text(503, ""));
  controller_->refresh();
  runner_.drain();
  EXPECT_FALSE(controller_->offline());
  EXPECT_TRUE(controller_->devices().has_value());
  EXPECT_TRUE(controller_->signedIn());
}

TEST_F(AccountControllerTest, SignupInformationSharesOneRequest) {
  int done = 0;
  controller_->loadSignupInfo([&] { ++done; });
  // Called before the first request has run, so it joins that request; both callbacks still have
  // to fire.
  controller_->loadSignupInfo([&] { ++done; });
  runner_.drain();
  EXPECT_EQ(done, 2);
  std::size_t configs = 0;
  // Counts by path, so that other requests to the service would not disturb the result.
  for (const auto& r : service_.server().requests()) configs += r.path == "/v1/account/config" ? 1 : 0;
  EXPECT_EQ(configs, 1u);
  EXPECT_EQ(controller_->signupHere(), std::optional<bool>(true));
}

TEST_F(AccountControllerTest, DeleteWhileSignedOutSendsNothing) {
  std::exception_ptr error;
  controller_->deleteAccount("c", "123456", [&](std::exception_ptr e) { error = e; });
  // Checked without running the runner: the refusal reaches the callback during the call itself.
  EXPECT_EQ(accountErrorCodeOf(error), AccountErrorCode::notAuthenticated);
  EXPECT_EQ(runner_.pending(), 0u);
  EXPECT_EQ(service_.server().requestCount(), 0u);
}

// A refusal that answers a request of an older session must not sign out
// the session that replaced it.
TEST_F(AccountControllerTest, RefusalOfAnOlderTokenKeepsTheNewerSession) {
  service_.addAccount("gu@example.com");
  signInByCode("gu@example.com");
  const std::string oldToken = controller_->session()->token;
  // A copy, because the controller's device list can be replaced by the later sign-in while this
  // entry is still needed.
  const AccountDeviceInfo me = controller_->devices()->devices.at(0);
  service_.revoke(oldToken);
  std::exception_ptr renameError;
  controller_->rename(me, "Den", [&](std::exception_ptr e) { renameError = e; });  // still queued, old token
  std::optional<AccountCodeRequest> request;
  controller_->startSignIn("gu@example.com", [&](AccountReply<AccountCodeRequest> r) { request = r.value; });
  // Takes the newest task, so the rename queued before it stays unsent. The same step after
  // verify() completes the new sign-in with the old rename still waiting.
  runner_.runLast(TaskLane::download);
  controller_->verify(std::get<AccountCodeSent>(*request).challenge.challenge, service_.code(), {});
  runner_.runLast(TaskLane::download);
  const std::string newToken = controller_->session()->token;
  ASSERT_NE(newToken, oldToken);
  runner_.drain();  // the rename answers 401 for the old token
  // The caller of the rename still gets its error; only the session and the notice must be left
  // alone.
  EXPECT_EQ(accountErrorCodeOf(renameError), AccountErrorCode::notAuthenticated);
  ASSERT_TRUE(controller_->signedIn());
  EXPECT_EQ(controller_->session()->token, newToken);
  EXPECT_FALSE(controller_->removedNotice());
}

// A refresh started for one session never fills another's details.
// A view reads refreshing() when it is told of a change: the start of a
// refresh is such a change, after a sign-in and on a later refresh alike, and
// its end is another.
// Runs a task's work when the test fetches it and its continuation when the
// test answers it, so that an answer fetched early can be handled late, as
// on the pool of workers the exchanges run on.
class SplitTaskRunner final : public TaskRunner {
 public:
  // The lane is ignored: all tasks share one queue and are fetched in the order in which they were
  // started.
  void run(TaskLane, std::function<void()> work, std::function<void()> done) override {
    waiting_.push_back({std::move(work), std::move(done)});
  }
  void post(std::function<void()> fn) override { posted_.push_back(std::move(fn)); }
  // Runs the work of the oldest task not fetched yet; its continuation waits.
  void fetch() {
    ASSERT_FALSE(waiting_.empty());
    // Taken off the queue before it runs, so work that starts another task does not disturb this
    // one.
    Task task = std::move(waiting_.front());
    waiting_.pop_front();
    task.work();
    fetched_.push_back(std::move(task.done));
  }
  // Runs the continuation of the task fetched at position index of those
  // fetched and not answered.
  void answer(std::size_t index) {
    ASSERT_LT(index, fetched_.size());
    // Removed from the list before it is called. Later positions move down by one, so after
    // answer(1) of two entries the other is still at 0.
    std::function<void()> done = std::move(fetched_[index]);
    fetched_.erase(fetched_.begin() + static_cast<std::ptrdiff_t>(index));
    // Posted functions run ahead of the continuation, in the order in which they were posted.
    runPosted();
    if (done) done();
  }
  void drain() {
    // All three queues are tested on each round, because a continuation may start new tasks or
    // post more functions.
    while (!waiting_.empty() || !fetched_.empty() || !posted_.empty()) {
      runPosted();
      if (!waiting_.empty()) fetch();
      if (!fetched_.empty()) answer(0);
    }
  }

 private:
  struct Task {
    std::function<void()> work;
    std::function<void()> done;
  };
  void runPosted() {
    while (!posted_.empty()) {
      // Popped before the call, so a function may post another one and the loop picks it up.
      auto fn = std::move(posted_.front());
      posted_.pop_front();
      fn();
    }
  }
  std::deque<Task> waiting_;
  std::deque<std::function<void()>> fetched_;
  std::deque<std::function<void()>> posted_;
};

TEST_F(AccountControllerTest, ADeviceChangedWhileTheListsWereOnTheirWayIsShownAsChanged) {
  enum class Change { remove, rename };
  for (const Change change : {Change::remove, Change::rename}) {
    SCOPED_TRACE(change == Change::remove ? "remove" : "rename");
    const std::string email = change == Change::remove ? "lu@example.com" : "mo@example.com";
    service_.addAccount(email, {{41, "Kitchen TV", "android", "tv", "KKKK-0000-0000-0041"}});
    signInByCode(email);
    ASSERT_TRUE(controller_->devices().has_value());
    ASSERT_EQ(controller_->devices()->devices.size(), 2u);
    // Looks the device up by its id, since the order of the list is not assumed; the other entry
    // is the device that signed in.
    const AccountDeviceInfo kitchen = controller_->devices()->devices[0].id == 41 ? controller_->devices()->devices[0]
                                                                                  : controller_->devices()->devices[1];
    ASSERT_EQ(kitchen.id, 41);

    // The same session on the pool of workers.
    SplitTaskRunner split;
    make("AAAA-BBBB-CCCC-0001", &split);
    ASSERT_TRUE(controller_->signedIn());
    controller_->refresh();
    split.fetch();  // the lists as they are now, kitchen included
    bool finished = false;
    const auto done = [&finished](std::exception_ptr error) {
      EXPECT_EQ(error, nullptr);
      finished = true;
    };
    if (change == Change::remove) {
      controller_->remove(kitchen, done);
    } else {
      controller_->rename(kitchen, "Den", done);
    }
    // Fetches the change. The fetched list now holds the refresh at 0 and the change at 1, which
    // is what the two answers below rely on.
    split.fetch();
    split.answer(1);  // the change is done first
    split.answer(0);  // then the lists fetched before it arrive
    // Runs whatever the controller still asks for after an outdated list, so the comparison is
    // made on the settled state.
    split.drain();

    EXPECT_TRUE(finished);
    const auto account = service_.account(email);
    ASSERT_TRUE(account && controller_->devices());
    // The service is the reference. After a removal the equal count shows that the device is gone;
    // after a rename the loop checks the new name.
    ASSERT_EQ(controller_->devices()->devices.size(), account->devices.size());
    for (const auto& device : account->devices) {
      const auto& shown = controller_->devices()->devices;
      const auto it = std::find_if(shown.begin(), shown.end(), [&](const auto& d) { return d.id == device.id; });
      ASSERT_NE(it, shown.end()) << device.id;
      EXPECT_EQ(it->name, device.name);
    }
    EXPECT_FALSE(controller_->refreshing());

    // Puts the controller back on the fixture's runner before split goes out of scope. The logout
    // then lets the next round begin signed out.
    make();
    controller_->logout([](std::exception_ptr) {});
    runner_.drain();
    ASSERT_FALSE(controller_->signedIn());
  }
}

TEST_F(AccountControllerTest, ListenersSeeARefreshStartAndEnd) {
  service_.addAccount("kim@example.com");
  std::vector<bool> seen;
  controller_->addListener([this, &seen] { seen.push_back(controller_->refreshing()); });
  signInByCode("kim@example.com");
  ASSERT_FALSE(seen.empty());
  // Exactly one notice during the whole sign-in may show a refresh running; a second would be a
  // start announced twice.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 1) << "the refresh after the sign-in";
  EXPECT_FALSE(seen.back());

  seen.clear();
  controller_->refresh();
  // Compared before the runner is drained, so the start must be announced within refresh() itself.
  ASSERT_EQ(seen, std::vector<bool>{true});
  controller_->refresh();  // one in flight already: nothing new to tell
  EXPECT_EQ(seen, std::vector<bool>{true});
  runner_.drain();
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST_F(AccountControllerTest, RefreshOfAnOlderSessionNeverFillsANewerOne) {
  service_.addAccount("ha@example.com");
  service_.addAccount("io@example.com");
  std::optional<AccountCodeRequest> first;
  std::optional<AccountCodeRequest> second;
  controller_->startSignIn("ha@example.com", [&](AccountReply<AccountCodeRequest> r) { first = r.value; });
  // Both challenges are obtained first, so that the second sign-in can be completed while the
  // refresh of the first is still queued.
  controller_->startSignIn("io@example.com", [&](AccountReply<AccountCodeRequest> r) { second = r.value; });
  runner_.drain();
  controller_->verify(std::get<AccountCodeSent>(*first).challenge.challenge, service_.code(), {});
  runner_.runNext(TaskLane::download);  // signed in as ha; its refresh is queued
  ASSERT_EQ(runner_.pending(TaskLane::download), 1u);
  controller_->verify(std::get<AccountCodeSent>(*second).challenge.challenge, service_.code(), {});
  // runLast passes over the queued refresh of the first session, which therefore answers only
  // after the second session is in place.
  runner_.runLast(TaskLane::download);  // signed in as io; a refresh of its own is queued
  EXPECT_TRUE(controller_->refreshing());
  runner_.runNext(TaskLane::download);  // ha's refresh answers now
  EXPECT_FALSE(controller_->details().has_value());
  // The late answer must not clear the flag either, since the refresh of the second session is
  // still outstanding.
  EXPECT_TRUE(controller_->refreshing());
  runner_.drain();
  ASSERT_TRUE(controller_->details().has_value());
  EXPECT_EQ(controller_->details()->account.email, std::optional<std::string>("io@example.com"));
  EXPECT_FALSE(controller_->refreshing());
}

}  // namespace
}  // namespace tavero

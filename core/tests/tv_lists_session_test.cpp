/*
 * Drives a TV-side session for sharing lists with a phone against a fake relay: it opens, shows a
 * QR address, polls for encrypted changes, applies them to a target, posts results and closes.
 * Most tests use SessionRig, where time passes only when the scheduler is advanced and HTTP work
 * runs only when the runner is drained. A typical step enqueues a message, runs a cycle, then
 * reads the relay, the target and the event list. The session must have started before a
 * PhoneSimulator is built, because the phone gets its keys from the QR address. One test uses real
 * threads to measure how long closing can block, and the last one searches the captured log for
 * secrets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "support/fake_tv_lists.h"
#include "support/manual_scheduler.h"
#include "support/manual_task_runner.h"
#include "tv_lists/tv_lists_client.h"
#include "util/hex.h"
#include "util/log.h"

namespace tavero {
namespace {

using test::FakeRelay;
using test::FakeTvListsTarget;
using test::kTestTvListsSalt;
using test::PhoneSimulator;

/// A session over the fake relay, on a manual scheduler and task runner:
/// HTTP calls run on the test's thread when the runner is drained.
struct SessionRig {
  // Members are destroyed in reverse order, so session goes before target, runner and scheduler,
  // whose raw addresses it was given, and before events, which its listener appends to. Keep
  // session declared after them.
  FakeRelay relay;
  test::ManualScheduler scheduler;
  test::ManualTaskRunner runner;
  FakeTvListsTarget target;
  std::vector<TvListsEvent> events;
  std::unique_ptr<TvListsTvSession> session;
  // Two levels of empty: no value means the start callback has not run, while a value holding a
  // null pointer means it ran and reported success.
  std::optional<std::exception_ptr> started;

  SessionRig() {
    // Tests refer to these entries by id and by value: A is the active list without credentials, B
    // carries the password that must reach the phone and stay out of the log.
    target.entries = {test::m3uEntry("A", "Alpha", "http://h/a.m3u", std::nullopt, true),
                      test::xtreamEntry("B", "Beta", "http://p:8080", "user", "secret-pass")};
  }

  // Attaches the listener before anything is started, so events raised while opening are recorded
  // too.
  void make() {
    session = std::make_unique<TvListsTvSession>(TvListsSessionParts{
        relay.api(), std::string(kTestTvListsSalt), &scheduler, &runner, &target, "es-MX", "linux", TvListsCrypto()});
    session->addListener([this](TvListsEvent e) { events.push_back(e); });
  }

  /// Starts and returns the failure (null on success).
  std::exception_ptr start() {
    if (!session) make();
    // Clears an earlier outcome, so the check below can only be met by this call's callback.
    started.reset();
    session->start([this](std::exception_ptr e) { started = e; });
    runner.drain();
    // Without this check a callback that never came would look like success, since value_or turns
    // the missing value into a null pointer.
    EXPECT_TRUE(started.has_value());
    return started.value_or(nullptr);
  }

  /// One poll cycle run to its end.
  void cycle() {
    session->tick();
    runner.drain();
    // Draining must also have run the work that the poll led to, such as posting results; a
    // session still busy here would make the checks after cycle() read a half-finished state.
    EXPECT_FALSE(session->busy());
  }

  [[nodiscard]] long count(TvListsEvent e) const { return std::count(events.begin(), events.end(), e); }
};

TEST(TvListsSession, PhoneAddsAndDeletesThroughTheRelay) {
  SessionRig rig;
  ASSERT_EQ(rig.start(), nullptr);

  // Compared as text, so the order of the members counts as well as their values. Opening gives
  // the relay the id taken from the keys, not the fragment.
  const OrderedJson open = rig.relay.openBodies().at(0);
  EXPECT_EQ(dumpJson(open),
            R"({"v":1,"id":")" + rig.session->keys().id() + R"(","platform":"linux","locale":"es-MX"})");
  // What follows the # in a URL is not sent in an HTTP request, so a phone can open this address
  // and receive the key without the relay seeing it.
  const std::string qr = rig.session->qrUrl();
  EXPECT_EQ(qr, rig.relay.server().url("/p/abc") + "#" + rig.session->keys().fragment());

  PhoneSimulator phone(kTestTvListsSalt, qr);
  // Starting alone has already posted one state, before any phone showed up; its rev of 1 is the
  // base for the counts below.
  ASSERT_EQ(rig.relay.states().size(), 1u);
  const OrderedJson state = phone.state(rig.relay.states().at(0));
  EXPECT_EQ(state["rev"], 1);
  EXPECT_EQ(dumpJson(state["caps"]), R"(["add","rename","edit","delete"])");
  EXPECT_EQ(state["lists"].size(), 2u);
  EXPECT_EQ(state["lists"][0]["active"], true);
  EXPECT_EQ(state["lists"][1]["password"], "secret-pass");

  rig.relay.setPhone(true);
  // enqueue returns the number the relay gave the message. The posted result has to carry the same
  // number, which is how the relay can tell which message was answered.
  const long long n = rig.relay.enqueue(phone.changes(
      "0a1b2c3d",
      R"([{"op":"add","list":{"name":"Sports","kind":"m3u","url":"http://h/s.m3u"}},{"op":"delete","id":"A"}])"));
  rig.cycle();
  EXPECT_EQ(rig.target.names(), (std::vector<std::string>{"Beta", "Sports"}));
  ASSERT_EQ(rig.relay.results().size(), 1u);
  const auto posted = rig.relay.results().at(0);
  EXPECT_EQ(posted.n, n);
  // Two operations in one message raise rev by one step, from 1 to 2. Results keep the order of
  // the operations: the add answers with the id the target gave out, the delete with the id it
  // removed.
  EXPECT_EQ(dumpJson(phone.result(posted.blob)),
            R"({"t":"result","cid":"0a1b2c3d","rev":2,"results":[{"ok":true,"id":"NEW1"},{"ok":true,"id":"A"}]})");
  ASSERT_TRUE(posted.state.has_value());
  const OrderedJson after = phone.state(*posted.state);
  EXPECT_EQ(after["rev"], 2);
  EXPECT_EQ(after["lists"].size(), 2u);
  EXPECT_EQ(rig.session->rev(), 2);
  // One poll brought both the phone flag and the message, and the connection is announced before
  // the change is.
  EXPECT_EQ(rig.events, (std::vector{TvListsEvent::phoneConnected, TvListsEvent::applied}));

  // The relay delivers the same message again (its result was lost): answered
  // with no results and no state, applied once.
  rig.relay.enqueue(phone.changes(
      "0a1b2c3d",
      R"([{"op":"add","list":{"name":"Sports","kind":"m3u","url":"http://h/s.m3u"}},{"op":"delete","id":"A"}])"));
  // The repeat is recognised by its cid, 0a1b2c3d, although it was enqueued as a further message.
  // Without that memory the list would end up with Sports twice and a second delete of A would
  // fail.
  rig.cycle();
  EXPECT_EQ(rig.target.names(), (std::vector<std::string>{"Beta", "Sports"}));
  ASSERT_EQ(rig.relay.results().size(), 2u);
  EXPECT_EQ(dumpJson(phone.result(rig.relay.results().at(1).blob)),
            R"({"t":"result","cid":"0a1b2c3d","rev":2,"results":[]})");
  EXPECT_FALSE(rig.relay.results().at(1).state.has_value());
  EXPECT_EQ(rig.count(TvListsEvent::applied), 1);
  EXPECT_EQ(rig.count(TvListsEvent::phoneConnected), 1);  // "phone": true on every poll

  // Operations that all fail leave rev alone; result and state carry it.
  rig.relay.enqueue(phone.changes("00000001", R"([{"op":"delete","id":"nope"}])"));
  rig.cycle();
  const auto failed = rig.relay.results().back();
  EXPECT_EQ(dumpJson(phone.result(failed.blob)),
            R"({"t":"result","cid":"00000001","rev":2,"results":[{"ok":false,"error":"not_found"}]})");
  // value() throws when there is no state, so this line also checks that a change with only
  // failures still sends one, unlike the repeated message above.
  EXPECT_EQ(phone.state(failed.state.value())["rev"], 2);

  rig.session->close();
  rig.runner.drain();
  // The close request is work for the runner like the others, so it reaches the relay only once
  // the runner is drained.
  EXPECT_EQ(rig.relay.closes(), 1u);
}

// The relay keeps a message whose result it did not take and delivers it
// again. The answer then is the one that was lost, with the lists as they are
// now: the phone learns what became of its operations and sees the new list.
TEST(TvListsSession, AResultTheRelayDidNotTakeIsSentAgainWithTheLists) {
  // Both statuses are treated as passing trouble: the session goes on and the result is kept for
  // the next delivery. Each round takes a fresh rig, so ids and rev start over.
  for (int status : {500, 503}) {
    SessionRig rig;
    ASSERT_EQ(rig.start(), nullptr);
    PhoneSimulator phone(kTestTvListsSalt, rig.session->qrUrl());
    // Set before the cycle because polling, applying and posting the result all happen inside one
    // cycle() call.
    rig.relay.failNextResultWith(status);
    const long long n = rig.relay.enqueue(
        phone.changes("0a1b2c3d", R"([{"op":"add","list":{"name":"Sports","kind":"m3u","url":"http://h/s.m3u"}}])"));
    rig.cycle();
    EXPECT_EQ(rig.target.names(), (std::vector<std::string>{"Alpha", "Beta", "Sports"})) << status;
    // The change is applied although the relay holds no result for it, so the target is ahead of
    // what the phone knows until the next cycle.
    EXPECT_TRUE(rig.relay.results().empty()) << status;
    EXPECT_FALSE(rig.session->ended()) << status;

    rig.cycle();  // the same message again
    EXPECT_EQ(rig.target.names(), (std::vector<std::string>{"Alpha", "Beta", "Sports"})) << status;
    ASSERT_EQ(rig.relay.results().size(), 1u) << status;
    const auto posted = rig.relay.results().at(0);
    EXPECT_EQ(posted.n, n);
    // The answer is the full one with NEW1, not the empty list a repeat normally gets, because the
    // phone has not yet seen this result. Rev stays 2, as nothing was applied a second time.
    EXPECT_EQ(dumpJson(phone.result(posted.blob)),
              R"({"t":"result","cid":"0a1b2c3d","rev":2,"results":[{"ok":true,"id":"NEW1"}]})")
        << status;
    ASSERT_TRUE(posted.state.has_value()) << status;
    const OrderedJson state = phone.state(rig.relay.states().back());
    EXPECT_EQ(state["rev"], 2) << status;
    EXPECT_EQ(state["lists"].size(), 3u) << status;

    // Once taken, a message of that change is answered as before.
    rig.relay.enqueue(
        phone.changes("0a1b2c3d", R"([{"op":"add","list":{"name":"Sports","kind":"m3u","url":"http://h/s.m3u"}}])"));
    rig.cycle();
    ASSERT_EQ(rig.relay.results().size(), 2u) << status;
    EXPECT_EQ(dumpJson(phone.result(rig.relay.results().at(1).blob)),
              R"({"t":"result","cid":"0a1b2c3d","rev":2,"results":[]})")
        << status;
    // Three deliveries of one change, a single event.
    EXPECT_EQ(rig.count(TvListsEvent::applied), 1) << status;
  }
}

// Five messages go in and three results come out: a message without a usable number cannot be
// answered, so it is passed over and must not hold up the ones behind it.
TEST(TvListsSession, UnreadableMessagesAreRejectedAndPollingGoesOn) {
  SessionRig rig;
  ASSERT_EQ(rig.start(), nullptr);
  PhoneSimulator phone(kTestTvListsSalt, rig.session->qrUrl());

  std::string tampered = phone.changes("0a1b2c3d", R"([{"op":"delete","id":"A"}])");
  // Picks whichever letter differs from the present one, so the character is changed whatever the
  // encryption produced.
  tampered[60] = tampered[60] == 'A' ? 'B' : 'A';
  rig.relay.enqueue(tampered);
  rig.relay.enqueueRaw(R"({"blob":"no number"})");
  rig.relay.enqueueRaw(R"({"n":"7","blob":"text number"})");
  rig.relay.enqueue(phone.changes("1a1b2c3d", R"([{"op":"rename","id":"A","name":"Renamed"}])"));
  // This one decrypts properly, but its cid is malformed. The operation must not run, and the
  // answer leaves the cid empty instead of echoing the bad text.
  rig.relay.enqueue(phone.changes("NOTACID!", R"([{"op":"rename","id":"A","name":"Never"}])"));
  rig.cycle();

  const auto results = rig.relay.results();
  ASSERT_EQ(results.size(), 3u);
  // No cid could be read from the altered message, hence the empty one. Rev is still 1 here
  // because the rename comes later in the queue.
  EXPECT_EQ(dumpJson(phone.result(results[0].blob)),
            R"({"t":"result","cid":"","rev":1,"results":[{"ok":false,"error":"invalid"}]})");
  EXPECT_FALSE(results[0].state.has_value());
  EXPECT_EQ(phone.result(results[1].blob)["cid"], "1a1b2c3d");
  EXPECT_EQ(phone.result(results[2].blob)["cid"], "");
  EXPECT_EQ(rig.target.names(), (std::vector<std::string>{"Renamed", "Beta"}));
  // Events follow the order of the queue. The two messages without a proper number raise none.
  EXPECT_EQ(rig.events, (std::vector{TvListsEvent::rejected, TvListsEvent::applied, TvListsEvent::rejected}));

  // The timer keeps polling.
  const auto polls = rig.relay.polls();
  // cycle() does not move the manual clock, so no time has passed since the start, and the timer's
  // first poll falls due within this second.
  rig.scheduler.advance(std::chrono::seconds(1));
  rig.runner.drain();
  EXPECT_EQ(rig.relay.polls(), polls + 1);
}

TEST(TvListsSession, TheRelayForgettingTheSessionEndsItOnceAndCloseSendsNothing) {
  // The session can learn of its end in two ways: from the answer to a poll, or from a 404 to a
  // result it posts. Both must lead to the same final state.
  for (bool onResult : {false, true}) {
    SessionRig rig;
    ASSERT_EQ(rig.start(), nullptr);
    PhoneSimulator phone(kTestTvListsSalt, rig.session->qrUrl());
    if (onResult) {
      rig.relay.enqueue(phone.changes("0a1b2c3d", R"([{"op":"delete","id":"B"}])"));
      rig.relay.failNextResultWith404();
    } else {
      rig.relay.expire();
    }
    rig.cycle();
    EXPECT_TRUE(rig.session->ended());
    EXPECT_EQ(rig.count(TvListsEvent::ended), 1) << onResult;
    // Not raised even in the round where the phone sent a change, since the relay answered that
    // change's result with 404.
    EXPECT_EQ(rig.count(TvListsEvent::applied), 0) << onResult;
    const auto polls = rig.relay.polls();
    rig.scheduler.advance(std::chrono::seconds(10));
    rig.runner.drain();
    EXPECT_EQ(rig.relay.polls(), polls);  // the timer stopped
    rig.session->close();
    rig.runner.drain();
    // The relay no longer knows the session, so closing has nothing to tell it.
    EXPECT_EQ(rig.relay.closes(), 0u);
  }
}

TEST(TvListsSession, OtherPollFailuresAreSilentIncludingOversizedAnswers) {
  SessionRig rig;
  ASSERT_EQ(rig.start(), nullptr);
  // With the phone flag set, a poll answer that is read must raise phoneConnected. That makes the
  // empty event list below proof that the oversized answer was dropped whole.
  rig.relay.setPhone(true);
  rig.relay.padPollAnswer(TvListsTvApi::kPollAnswerCap + 1);
  rig.cycle();
  EXPECT_TRUE(rig.events.empty());
  EXPECT_FALSE(rig.session->ended());
  rig.relay.padPollAnswer(TvListsTvApi::kPollAnswerCap - 100);  // just under the cap
  rig.cycle();
  EXPECT_EQ(rig.events, std::vector{TvListsEvent::phoneConnected});
}

TEST(TvListsSession, PollPeriodFollowsTheOpenAnswerWithinOneToSixtySeconds) {
  struct Case {
    const char* interval;
    int seconds;
  };
  // The first member is the JSON text of the interval in the open answer. A value that is not a
  // whole number above zero falls back to 2 seconds, so "5" in quotes and 1.5 both give 2. Whole
  // numbers are used as they are up to 60, and 1000000000 is cut to 60.
  const Case cases[] = {{"", 2},   {R"("5")", 2},      {"5", 5},   {"0", 2},
                        {"-3", 2}, {"1000000000", 60}, {"1.5", 2}, {"60", 60}};
  for (const Case& c : cases) {
    SessionRig rig;
    rig.relay.setIntervalJson(c.interval);
    ASSERT_EQ(rig.start(), nullptr) << c.interval;
    EXPECT_EQ(rig.session->opened()->interval, std::chrono::seconds(c.seconds)) << c.interval;
    // Stops one millisecond short of the period. With 5 seconds, nothing may be sent at 4999 ms,
    // the first poll goes out at 5000 ms and the second at 10000 ms. Opening is therefore not
    // followed by an immediate poll.
    rig.scheduler.advance(std::chrono::milliseconds(c.seconds * 1000 - 1));
    rig.runner.drain();
    EXPECT_EQ(rig.relay.polls(), 0u) << c.interval;
    rig.scheduler.advance(std::chrono::milliseconds(1));
    rig.runner.drain();
    EXPECT_EQ(rig.relay.polls(), 1u) << c.interval;
    rig.scheduler.advance(std::chrono::seconds(c.seconds));
    rig.runner.drain();
    EXPECT_EQ(rig.relay.polls(), 2u) << c.interval;
  }
}

TEST(TvListsSession, OpenFailuresFailStart) {
  struct Case {
    FakeRelay::OpenAnswer answer;
    long status;
    const char* error;
  };
  // Status 0 marks the row where the relay answered with success but the body was unusable. That
  // failure arrives as a plain runtime_error, as there is no failing HTTP status to report.
  const Case cases[] = {{FakeRelay::OpenAnswer::created201NotJson, 0, ""},
                        {FakeRelay::OpenAnswer::busy503, 503, "busy"},
                        {FakeRelay::OpenAnswer::empty500, 500, "http_500"}};
  for (const Case& c : cases) {
    SessionRig rig;
    rig.relay.setOpenAnswer(c.answer);
    const std::exception_ptr error = rig.start();
    ASSERT_NE(error, nullptr);
    try {
      std::rethrow_exception(error);
    } catch (const TvListsHttpException& e) {
      // An HTTP exception for the status 0 row would fail here, so each row is tied to its own
      // kind of error.
      EXPECT_EQ(e.status(), c.status);
      EXPECT_EQ(e.error(), c.error);
      EXPECT_EQ(std::string(e.what()), "TvListsHttpException(" + std::to_string(c.status) + ", " + c.error + ")");
    } catch (const std::runtime_error&) {
      EXPECT_EQ(c.status, 0);  // 201 without tv_token and url
    }
    // After a failed opening there is no address to show and no list data has left the device.
    EXPECT_TRUE(rig.session->qrUrl().empty());
    EXPECT_TRUE(rig.relay.states().empty());
  }
}

TEST(TvListsTvApi, ReachesOnlyServiceAddressesAtTheirOrigin) {
  const auto client = std::make_shared<const HttpClient>();
  for (const char* refused : {"http://relay.example", "http://127.0.0.2:8080", "ftp://relay.example", "https://"}) {
    const auto url = Url::parse(refused);
    // Parsing may already turn such an address down; what matters is that none of them gets as far
    // as a usable client.
    if (!url) continue;
    EXPECT_THROW(TvListsTvApi(*url, client), std::invalid_argument) << refused;
  }
  // Only scheme, host and port of the base address are kept: /api/v9, the query and the fragment
  // are dropped, and port 8443 stays.
  EXPECT_EQ(TvListsTvApi(*Url::parse("https://relay.example:8443/api/v9?x=1#f"), client).endpoint("poll"),
            "https://relay.example:8443/v1/tv-lists/poll");
  EXPECT_EQ(TvListsTvApi(*Url::parse("https://relay.example/"), client).endpoint("open"),
            "https://relay.example/v1/tv-lists/open");
  EXPECT_EQ(TvListsTvApi(*Url::parse("http://127.0.0.1:9/base"), client).endpoint("close"),
            "http://127.0.0.1:9/v1/tv-lists/close");
}

/// Work on threads of its own, continuations on the test's thread when it
/// asks: what the program's worker pool does, with the wait at the end that
/// the program's quit does.
class ThreadedRunner final : public TaskRunner {
 public:
  // Destroying a std::thread that was not joined ends the program, and the workers use this
  // object's mutex and queue, so they must finish before the members go.
  ~ThreadedRunner() override { joinAll(); }

  // Starts one thread for each job and ignores the lane. The continuation is queued instead of
  // called, so it runs on whichever thread calls runPosted().
  void run(TaskLane, std::function<void()> work, std::function<void()> done) override {
    std::lock_guard lock(mutex_);
    threads_.emplace_back([this, work = std::move(work), done = std::move(done)]() mutable {
      work();
      if (done) post(std::move(done));
    });
  }
  void post(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(fn));
  }
  // Takes one function at a time and calls it with the lock released, because it may call run() or
  // post(), which lock the same mutex. The loop goes on until the queue is empty, so functions
  // posted meanwhile run as well.
  void runPosted() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex_);
        if (posted_.empty()) return;
        fn = std::move(posted_.front());
        posted_.pop_front();
      }
      fn();
    }
  }
  // The threads are moved out before joining. A worker that finishes takes the mutex in post(), so
  // joining with the lock held would deadlock.
  void joinAll() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& thread : threads) thread.join();
  }

 private:
  // Guards both threads_ and posted_.
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::deque<std::function<void()>> posted_;
};

TEST(TvListsSession, ClosingEndsTheCallInFlightAndAHungRelayHoldsTheQuitOnlyBriefly) {
  using namespace std::chrono_literals;
  FakeRelay relay;
  test::ManualScheduler scheduler;
  ThreadedRunner runner;
  FakeTvListsTarget target;
  auto session = std::make_unique<TvListsTvSession>(TvListsSessionParts{
      relay.api(), std::string(kTestTvListsSalt), &scheduler, &runner, &target, "en", "linux", TvListsCrypto()});
  std::optional<std::exception_ptr> started;
  // The callback runs inside runPosted() on this thread, so started needs no lock, but the loop
  // has to keep pumping for it to arrive.
  session->start([&](std::exception_ptr e) { started = e; });
  for (auto until = std::chrono::steady_clock::now() + 10s; !started && std::chrono::steady_clock::now() < until;) {
    runner.runPosted();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(started.has_value());
  ASSERT_EQ(*started, nullptr);

  // The relay hangs: a poll is waiting on it when the dialog closes, and the
  // close request hangs as well.
  relay.stallPollAndClose();
  session->tick();
  // Waits until the relay has seen the poll. Closing earlier might find no call in flight, and the
  // test would then measure nothing.
  for (auto until = std::chrono::steady_clock::now() + 10s;
       relay.polls() == 0 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(relay.polls(), 1u);
  const auto closing = std::chrono::steady_clock::now();
  // Destroying the session is what closes it here; close() is not called separately.
  session.reset();
  runner.joinAll();  // what quitting waits for
  const auto waited = std::chrono::steady_clock::now() - closing;
  runner.runPosted();  // continuations of a gone session do nothing
  EXPECT_EQ(relay.closes(), 1u);
  // The three seconds are slack for slow machines on top of the time allowed for the close
  // request.
  EXPECT_LT(waited, TvListsTvApi::kCloseTimeout + 3s);
  // Keeps the limit above meaningful: if it were not shorter than the ordinary timeout, a poll
  // that simply waited out its time would pass too.
  EXPECT_LT(TvListsTvApi::kCloseTimeout + 3s, TvListsTvApi::kTimeout);
}

TEST(TvListsSession, LogLinesNeverCarryTheKeyFragmentTokenOrEnvelopes) {
  // The sink may be called from another thread, so adding a line takes a lock.
  std::mutex mutex;
  std::vector<std::string> lines;
  const LogSink previous = setLogSink([&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  });
  std::vector<std::string> secrets;
  {
    // The rig lives in an inner scope so that lines logged while the session is destroyed are
    // captured as well, before the former sink returns.
    SessionRig rig;
    ASSERT_EQ(rig.start(), nullptr);
    PhoneSimulator phone(kTestTvListsSalt, rig.session->qrUrl());
    // The steps that follow lead the session through its failing paths as well as a normal change:
    // an altered message, an oversized poll answer and a forgotten session.
    std::string bad = phone.changes("0a1b2c3d", "[]");
    bad[70] = bad[70] == 'x' ? 'y' : 'x';
    rig.relay.enqueue(bad);
    rig.relay.enqueue(phone.changes("0a1b2c3e", R"([{"op":"delete","id":"A"}])"));
    rig.cycle();
    rig.relay.padPollAnswer(TvListsTvApi::kPollAnswerCap + 1);
    rig.cycle();
    rig.relay.expire();
    rig.cycle();
    secrets = {std::string(FakeRelay::kToken), rig.session->keys().fragment(), hexEncode(rig.session->keys().key()),
               rig.session->keys().id(), "secret-pass"};
    for (const auto& body : rig.relay.bodies()) {
      const auto json = parseJson(body);
      for (const char* member : {"blob", "state"}) {
        // The first 24 characters are enough, and they also catch a log line that quotes only a
        // shortened envelope.
        if (json && json->contains(member)) secrets.push_back(json->at(member).get<std::string>().substr(0, 24));
      }
    }
  }
  setLogSink(previous);
  // With no lines captured, the search below would succeed without having checked anything.
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) {
    for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace tavero

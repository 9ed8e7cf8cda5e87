// The ad gate over a service the test answers by hand: when ads are due,
// that only one is on screen at a time, and that a failing service passes
// its error on with the schedule untouched.
#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <vector>

#include "ads/ad_gate.h"

namespace tavero {
namespace {

using std::chrono::seconds;

// show() only stores its callback, so a test decides when an ad ends, and with what result, by
// calling an entry of shows. The size of shows is the number of ads asked for. The privacy calls,
// in contrast, answer before they return.
class HandService final : public InterstitialService {
 public:
  std::vector<ShowDone> shows;
  bool wantsPrivacy = true;
  int privacyShown = 0;
  void show(ShowDone done) override { shows.push_back(std::move(done)); }
  void privacyOptionsRequired(std::function<void(bool)> done) override { done(wantsPrivacy); }
  void showPrivacyOptions(std::function<void()> done) override {
    ++privacyShown;
    done();
  }
};

// Counts completions, so that a callback run twice or not at all is noticed, and keeps the last
// error. done() captures this, so the Outcome must outlive the callbacks it hands out.
struct Outcome {
  int calls = 0;
  std::exception_ptr error;
  PlayerAdGate::Done done() {
    return [this](std::exception_ptr e) {
      ++calls;
      error = e;
    };
  }
};

// Both results count as an attempt, but a shown ad leaves the played time at 0 while a missed one
// puts it at 1080 seconds, which brings the next try closer.
TEST(AdGate, StartAdIsShownOnceAndRecorded) {
  struct Case {
    const char* name;
    bool shown;
    std::chrono::seconds played;
  };
  for (const Case& c : {Case{"shown", true, seconds(0)}, Case{"missed", false, seconds(1080)}}) {
    HandService service;
    AdGate gate(service, [] { return true; });
    Outcome start;
    gate.beforeStart(start.done());
    ASSERT_EQ(service.shows.size(), 1u) << c.name;
    EXPECT_TRUE(gate.showing()) << c.name;
    EXPECT_EQ(start.calls, 0) << c.name << ": completes only when the ad is over";
    EXPECT_FALSE(gate.midRollDue()) << c.name;
    service.shows[0](c.shown, nullptr);
    EXPECT_EQ(start.calls, 1) << c.name;
    EXPECT_FALSE(gate.showing()) << c.name;
    EXPECT_TRUE(gate.schedule().attempted()) << c.name;
    EXPECT_EQ(gate.schedule().played(), c.played) << c.name;
    // Not due again right away: the next start plays without an ad.
    Outcome next;
    gate.beforeStart(next.done());
    EXPECT_EQ(next.calls, 1) << c.name;
    EXPECT_EQ(service.shows.size(), 1u) << c.name;
  }
}

TEST(AdGate, MissedAdIsTriedAgainAfterTwelvePlayingTicks) {
  HandService service;
  AdGate gate(service, [] { return true; });
  Outcome start;
  gate.beforeStart(start.done());
  service.shows[0](false, nullptr);
  // Eleven playing ticks after the miss are not enough, and tick(false) adds nothing, so the next
  // playing tick is the twelfth and makes the ad due.
  for (int i = 0; i < 11; ++i) gate.tick(true);
  gate.tick(false);
  EXPECT_FALSE(gate.midRollDue());
  gate.tick(true);
  EXPECT_TRUE(gate.midRollDue());
  Outcome mid;
  gate.midRoll(mid.done());
  ASSERT_EQ(service.shows.size(), 2u);
  EXPECT_FALSE(gate.midRollDue()) << "not due while one is on screen";
  service.shows[1](true, nullptr);
  EXPECT_EQ(mid.calls, 1);
  EXPECT_FALSE(gate.midRollDue());
  EXPECT_EQ(gate.schedule().played(), seconds(0));
}

TEST(AdGate, MidRollDuringTheStartAdReturnsAtOnceAndRecordsNothing) {
  HandService service;
  AdGate gate(service, [] { return true; });
  Outcome start;
  Outcome mid;
  gate.beforeStart(start.done());
  gate.midRoll(mid.done());
  EXPECT_EQ(mid.calls, 1);
  EXPECT_EQ(service.shows.size(), 1u);
  // The start ad is still open and the mid-roll was turned away; an attempt is recorded when an ad
  // ends, not when it is asked for.
  EXPECT_FALSE(gate.schedule().attempted());
}

TEST(AdGate, DisabledGateDoesNothing) {
  HandService service;
  bool enabled = false;
  AdGate gate(service, [&] { return enabled; });
  Outcome start;
  gate.beforeStart(start.done());
  EXPECT_EQ(start.calls, 1);
  EXPECT_TRUE(service.shows.empty());
  // Far more than the twelve ticks that brought the retry above. Ticks made while the gate is off
  // must not count towards an ad.
  for (int i = 0; i < 200; ++i) gate.tick(true);
  EXPECT_EQ(gate.schedule().played(), seconds(0));
  EXPECT_FALSE(gate.midRollDue());
  bool required = true;
  gate.privacyOptionsRequired([&](bool r) { required = r; });
  EXPECT_FALSE(required) << "the service wants them, but ads are off";
  // The switch is asked anew before every operation.
  enabled = true;
  gate.privacyOptionsRequired([&](bool r) { required = r; });
  EXPECT_TRUE(required);
  Outcome privacy;
  gate.showPrivacyOptions(privacy.done());
  EXPECT_EQ(service.privacyShown, 1);
  EXPECT_EQ(privacy.calls, 1);
  // The schedule is still as new after the disabled time, so the first start with ads on asks for
  // one.
  gate.beforeStart(start.done());
  EXPECT_EQ(service.shows.size(), 1u);
}

TEST(AdGate, ServiceFailurePassesThroughWithTheScheduleUntouched) {
  HandService service;
  AdGate gate(service, [] { return true; });
  Outcome start;
  gate.beforeStart(start.done());
  // The callback reports the ad as shown and carries an error too. The error wins: nothing is
  // recorded, and the next start may ask again.
  service.shows[0](true, std::make_exception_ptr(std::runtime_error("no navigator state")));
  EXPECT_EQ(start.calls, 1);
  EXPECT_TRUE(start.error);
  EXPECT_FALSE(gate.showing());
  EXPECT_FALSE(gate.schedule().attempted());
  EXPECT_TRUE(gate.schedule().dueAtStart());
}

}  // namespace
}  // namespace tavero

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/vast_ad_tracker.h"

namespace tavero {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;

VastAd adOf(milliseconds duration, std::optional<milliseconds> skip = std::nullopt) {
  VastAd ad;
  ad.mediaUrl = "http://c.test/ad.mp4";
  ad.duration = duration;
  ad.skipOffset = skip;
  ad.impressionUrls = {"imp1", "imp2"};
  ad.errorUrls = {"err?c=[ERRORCODE]&again=[ERRORCODE]", "err2"};
  for (const char* event : {"start", "firstQuartile", "midpoint", "thirdQuartile", "complete", "skip"}) {
    ad.trackingUrls[event] = {std::string(event) + "1", std::string(event) + "2"};
  }
  return ad;
}

struct Recorder {
  std::vector<std::string> pings;
  std::vector<bool> outcomes;
  VastAdTracker make(VastAd ad) {
    return VastAdTracker(
        std::move(ad), [this](const std::string& url) { pings.push_back(url); },
        [this](bool shown) { outcomes.push_back(shown); });
  }
};

TEST(VastAdTracker, ReportsEachEventOnceInOrder) {
  Recorder r;
  VastAdTracker tracker = r.make(adOf(seconds(30)));
  tracker.onPosition(milliseconds(0));
  EXPECT_TRUE(r.pings.empty()) << "nothing before the picture moves";
  tracker.onPosition(seconds(20));
  tracker.onPosition(seconds(21));
  EXPECT_EQ(r.pings, (std::vector<std::string>{"imp1", "imp2", "start1", "start2", "firstQuartile1", "firstQuartile2",
                                               "midpoint1", "midpoint2"}));
  tracker.onPosition(milliseconds(22'500));
  tracker.onEndOfFile();
  tracker.onError();  // after the end: nothing more
  tracker.onTimeout();
  EXPECT_EQ(r.pings.size(), 12u);
  EXPECT_EQ(r.pings[10], "complete1");
  EXPECT_EQ(r.pings[8], "thirdQuartile1");
  EXPECT_EQ(r.outcomes, (std::vector<bool>{true}));
  tracker.onPosition(seconds(29));
  EXPECT_EQ(r.pings.size(), 12u) << "positions after the end report nothing";
}

TEST(VastAdTracker, PlayerDurationReplacesTheVastOne) {
  Recorder r;
  VastAdTracker tracker = r.make(adOf(milliseconds(0)));
  tracker.onPosition(seconds(3));
  EXPECT_EQ(r.pings.size(), 4u) << "no quartiles without a duration";
  tracker.onDuration(milliseconds(0));
  tracker.onDuration(seconds(4));
  tracker.onPosition(seconds(3));
  EXPECT_EQ(r.pings.back(), "thirdQuartile2");
}

TEST(VastAdTracker, FailuresSendErrorUrlsWithTheCode) {
  for (const bool timeout : {false, true}) {
    Recorder r;
    VastAdTracker tracker = r.make(adOf(seconds(30)));
    timeout ? tracker.onTimeout() : tracker.onError();
    tracker.onEndOfFile();
    EXPECT_EQ(r.pings, (std::vector<std::string>{"err?c=405&again=405", "err2"}));
    EXPECT_EQ(r.outcomes, (std::vector<bool>{false}));
  }
}

TEST(VastAdTracker, BadgeAndSkipButton) {
  Recorder r;
  VastAdTracker plain = r.make(adOf(seconds(30)));
  EXPECT_FALSE(plain.hasSkip());
  EXPECT_EQ(plain.remainingSeconds(), 30);
  plain.onPosition(milliseconds(10'700));
  EXPECT_EQ(plain.remainingSeconds(), 19);
  plain.onPosition(seconds(40));
  EXPECT_EQ(plain.remainingSeconds(), 0);
  plain.skip();
  EXPECT_FALSE(plain.finished()) << "no skip without an offset";
  VastAdTracker endless = r.make(adOf(seconds(30)));
  endless.onDuration(hours(5));
  EXPECT_EQ(endless.remainingSeconds(), 9999);

  Recorder s;
  VastAdTracker skippable = s.make(adOf(seconds(30), seconds(5)));
  const std::vector<std::pair<milliseconds, int>> labels = {
      {milliseconds(0), 6}, {milliseconds(999), 5}, {milliseconds(4000), 2}, {milliseconds(4500), 1}};
  for (const auto& [at, label] : labels) {
    skippable.onPosition(at);
    EXPECT_EQ(skippable.skipInSeconds(), label) << at.count();
    EXPECT_FALSE(skippable.canSkip()) << at.count();
  }
  skippable.skip();
  EXPECT_FALSE(skippable.finished()) << "a skip before the offset is ignored";
  skippable.onPosition(seconds(5));
  EXPECT_TRUE(skippable.canSkip());
  skippable.skip();
  EXPECT_EQ(s.outcomes, (std::vector<bool>{true}));
  EXPECT_EQ(s.pings.back(), "skip2");
  EXPECT_EQ(std::count(s.pings.begin(), s.pings.end(), std::string("complete1")), 0);
}

TEST(VastAdTracker, SafetyTimeoutIsBounded) {
  EXPECT_EQ(VastAdTracker::safetyTimeout(milliseconds(0)), seconds(20));
  EXPECT_EQ(VastAdTracker::safetyTimeout(seconds(30)), seconds(50));
  EXPECT_EQ(VastAdTracker::safetyTimeout(hours(99)), seconds(140));
}

}  // namespace
}  // namespace tavero

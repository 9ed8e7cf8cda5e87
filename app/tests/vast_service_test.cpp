// The VAST interstitial service in virtual time: requests go to a loopback
// server and run when the test runs the download lane; the 4 s wait of
// show() runs on a manual clock. The ad screen is a presenter the test
// answers by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ads/vast_service.h"
#include "support/manual_scheduler.h"
#include "support/manual_task_runner.h"
#include "support/scripted_http_server.h"

namespace tavero {
namespace {

using std::chrono::milliseconds;
using test::Route;

// A minimal ad without tracking events or skip offset. Its impression is base + "/imp" and its
// media base + "/ad.mp4", which the tests compare against.
std::string inlineAd(const std::string& base) {
  return "<VAST version=\"3.0\"><Ad><InLine><Impression><![CDATA[" + base +
         "/imp]]></Impression><Creatives><Creative><Linear><Duration>00:00:05</Duration><MediaFiles>"
         "<MediaFile type=\"video/mp4\" width=\"640\">" +
         base + "/ad.mp4</MediaFile></MediaFiles></Linear></Creative></Creatives></InLine></Ad></VAST>";
}

// Nothing moves here by itself: downloads run when a test drains tasks, and timers when it moves
// clock. The same index in presented, pings and closes belongs to the same ad.
class VastServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { server.start(); }

  // The presenter only records, so an ad stays open until the test calls its entry in closes. It
  // captures the fixture, which outlives the services made inside a test body.
  VastInterstitialService make(std::string tagTemplate) {
    VastInterstitialService::Parts parts;
    parts.tagTemplate = std::move(tagTemplate);
    parts.present = [this](const VastAd& ad, VastInterstitialService::Ping ping, std::function<void(bool)> done) {
      presented.push_back(ad);
      pings.push_back(std::move(ping));
      closes.push_back(std::move(done));
    };
    return VastInterstitialService(std::move(parts), clock, tasks);
  }

  /// show() with its outcome recorded.
  void show(VastInterstitialService& service) {
    service.show([this](bool shown, std::exception_ptr error) {
      ASSERT_FALSE(error);
      outcomes.push_back(shown);
    });
  }

  // Compares the path alone, so "/tag?cb=1" counts as "/tag".
  std::size_t requestsTo(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& request : server.requests()) n += request.path == path ? 1 : 0;
    return n;
  }

  test::ScriptedHttpServer server;
  test::ManualScheduler clock;
  test::ManualTaskRunner tasks;
  std::vector<VastAd> presented;
  std::vector<VastInterstitialService::Ping> pings;
  std::vector<std::function<void(bool)>> closes;
  std::vector<bool> outcomes;
};

TEST_F(VastServiceTest, MacrosGetOneValueEach) {
  VastInterstitialService::Parts parts;
  parts.tagTemplate =
      "https://ads.test/tag?t=[TIMESTAMP]&t2=%5BTIMESTAMP%5D&c=[CACHEBUSTER]&c2=%5BCACHEBUSTER%5D&t3=[TIMESTAMP]";
  parts.nowMillis = [] { return std::int64_t{1'765'000'000'123}; };
  // The largest 32-bit value comes out as 1073741823, which is 2^30 - 1; the same upper bound is
  // checked below with the real random source.
  parts.random = [] { return std::uint32_t{0xFFFFFFFF}; };
  VastInterstitialService fixed(parts, clock, tasks);
  EXPECT_EQ(fixed.tagUrl(),
            "https://ads.test/tag?t=1765000000123&t2=1765000000123&c=1073741823&c2=1073741823"
            "&t3=1765000000123");
  // The system clock and random source: the same value in every place.
  VastInterstitialService::Parts defaults;
  defaults.tagTemplate = "x[TIMESTAMP]y%5BTIMESTAMP%5Dz[CACHEBUSTER]w%5BCACHEBUSTER%5D";
  VastInterstitialService real(defaults, clock, tasks);
  const std::string url = real.tagUrl();
  // The four letters separate the values, which are digits only, so each find() hits its
  // separator. The timestamps lie between x and y and between y and z, the cache busters after z
  // and after w.
  const auto y = url.find('y'), z = url.find('z'), w = url.find('w');
  ASSERT_NE(w, std::string::npos) << url;
  EXPECT_EQ(url.substr(1, y - 1), url.substr(y + 1, z - y - 1)) << url;
  EXPECT_EQ(url.substr(z + 1, w - z - 1), url.substr(w + 1)) << url;
  EXPECT_LT(std::stoll(url.substr(z + 1, w - z - 1)), 1LL << 30);
  // The bound also tells milliseconds from seconds, which would be a thousand times smaller.
  EXPECT_GT(std::stoll(url.substr(1, y - 1)), 1'700'000'000'000LL);
}

TEST_F(VastServiceTest, NoAdWithoutATemplateOrWithAnEmptyAnswer) {
  server.route("/empty", Route::text(204, ""));
  // The body is a valid ad, so only the status can make the service turn it down.
  server.route("/notfound", Route::text(404, inlineAd("http://x.test")));
  server.route("/junk", Route::text(200, "<html>not vast</html>"));
  // Again a valid ad, but the comment behind it takes the body past 1 MiB, so it is the size that
  // rules it out.
  Route huge = Route::text(200, inlineAd(server.url("")) + "<!--" + std::string(1 << 20, 'x') + "-->");
  server.route("/huge", huge);
  for (const std::string& tag : {std::string(), server.url("/empty"), server.url("/notfound"), server.url("/junk"),
                                 server.url("/huge"), std::string("file:///etc/hostname")}) {
    auto service = make(tag);
    outcomes.clear();
    show(service);
    tasks.drain();
    // The clock is not advanced, so the false comes from the load's answer and not from the
    // four-second limit.
    clock.runDue();
    EXPECT_EQ(outcomes, (std::vector<bool>{false})) << tag;
  }
  EXPECT_TRUE(presented.empty());
  EXPECT_EQ(requestsTo("/empty"), 2u) << "the show and the load it starts afterwards";
  for (const auto& request : server.requests()) EXPECT_EQ(request.header("user-agent"), "Tavero/1.0");
}

TEST_F(VastServiceTest, ShowsAdsThroughWrappersAndPreparesTheNext) {
  const std::string base = server.url("");
  server.route("/tag",
               Route::text(200, "<VAST><Ad><Wrapper><VASTAdTagURI>" + server.url("/inline") +
                                    "</VASTAdTagURI><Impression>" + base + "/wimp</Impression></Wrapper></Ad></VAST>"));
  server.route("/inline", Route::text(200, inlineAd(base)));
  auto service = make(server.url("/tag?cb=[CACHEBUSTER]"));
  show(service);
  tasks.drain();
  ASSERT_EQ(presented.size(), 1u);
  EXPECT_EQ(presented[0].mediaUrl, base + "/ad.mp4");
  // The wrapper's impressions are kept and come before those of the ad it leads to.
  EXPECT_EQ(presented[0].impressionUrls, (std::vector<std::string>{base + "/wimp", base + "/imp"}));

  // Pings: http(s) in any case is sent; scheme-relative and other schemes
  // never.
  std::string upper = base;
  // Turns the leading "http" into "HTTP" and leaves the rest of the address alone.
  for (std::size_t i = 0; i < 4; ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  pings[0](upper + "/ping-upper");
  pings[0]("//127.0.0.1/ping-relative");
  pings[0]("javascript:alert(1)");
  tasks.drain();
  EXPECT_EQ(requestsTo("/ping-upper"), 1u);
  EXPECT_EQ(server.requests().size(), 3u) << "tag, inline, one ping";

  // Closing an ad is what starts loading the next one, before anybody asks for it.
  closes[0](true);
  EXPECT_EQ(outcomes, (std::vector<bool>{true}));
  // The next ad is loading already; a second show waits for that load.
  ASSERT_EQ(tasks.pending(TaskLane::download), 1u);
  show(service);
  tasks.drain();
  ASSERT_EQ(presented.size(), 2u);
  EXPECT_EQ(requestsTo("/tag"), 2u) << "the second show started no load of its own";
  // The presenter's own false is passed on as the outcome, although an ad had been loaded.
  closes[1](false);
  EXPECT_EQ(outcomes, (std::vector<bool>{true, false}));
}

TEST_F(VastServiceTest, ShowWaitsAtMostFourSeconds) {
  server.route("/tag", Route::text(200, inlineAd(server.url(""))));
  auto service = make(server.url("/tag"));
  // Held back, the load can't answer, so only the clock can end the wait: nothing at 3,999 ms,
  // false at 4,000 ms.
  tasks.hold(TaskLane::download);
  show(service);
  clock.advance(milliseconds(3'999));
  EXPECT_TRUE(outcomes.empty());
  clock.advance(milliseconds(1));
  EXPECT_EQ(outcomes, (std::vector<bool>{false}));
  // The late load finishes and is dropped; the load started after the
  // missed ad serves the next show at once.
  tasks.release(TaskLane::download);
  tasks.drain();
  EXPECT_TRUE(presented.empty());
  show(service);
  // No time passes here: the ad is already loaded, so show() has nothing to wait for.
  clock.runDue();
  ASSERT_EQ(presented.size(), 1u);
  EXPECT_EQ(requestsTo("/tag"), 2u);
  // prepare() keeps the one pending load.
  closes[0](true);
  // Closing the ad above has already started a load. Both prepare() calls join it, so the request
  // count rises only from 2 to 3, and the callback runs once that load ends.
  bool prepared = false;
  service.prepare([&] { prepared = true; });
  service.prepare();
  tasks.drain();
  EXPECT_TRUE(prepared);
  EXPECT_EQ(requestsTo("/tag"), 3u);
}

// The service goes while an ad server says nothing: its load ends at once
// rather than holding its worker until the request times out.
TEST_F(VastServiceTest, ALoadOfAGoneServiceEndsAtOnceOnASilentServer) {
  Route silent = Route::text(200, inlineAd(server.url("")));
  silent.stallAfter = 0;
  server.route("/tag", silent);
  // Keeps the load queued until the service has been destroyed at the end of the block below.
  tasks.hold(TaskLane::download);
  {
    auto service = make(server.url("/tag"));
    show(service);
  }
  tasks.release(TaskLane::download);
  // Real time is measured because drain() works on a real socket. Half the request timeout clearly
  // separates a load that was cut short from one that ran into its limit.
  const auto start = std::chrono::steady_clock::now();
  tasks.drain();
  EXPECT_LT(std::chrono::steady_clock::now() - start, VastInterstitialService::kRequestTimeout / 2);
  EXPECT_TRUE(presented.empty());
}

TEST_F(VastServiceTest, NeverAsksForPrivacyOptions) {
  auto service = make(server.url("/tag"));
  // Starts as true so that a callback which never runs fails the test.
  bool required = true;
  service.privacyOptionsRequired([&](bool r) { required = r; });
  EXPECT_FALSE(required);
  EXPECT_TRUE(buildAdTagTemplate().empty()) << "this build requests no ads";
}

}  // namespace
}  // namespace tavero

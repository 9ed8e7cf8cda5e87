/*
 * Tests the controller that decides whether the running version is too old to go on. The decision
 * compares that version with a floor, which comes from the key-value store at construction, from
 * setFloor, or from a manifest that check() fetches over loopback HTTP. FloorSite holds the
 * signer, server, store and hand-moved clock which the network tests share, and hands them to the
 * controller through checks(). A network test publishes a manifest, connects to checkFinished,
 * calls check() and waits on its counter before it looks at the decision and the store.
 */
#include <gtest/gtest.h>

#include <QThreadPool>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/forced_update.h"
#include "store/key_value_store.h"
#include "store/store_keys.h"
#include "support/qt_wait.h"
#include "support/refusing_port.h"
#include "support/scripted_http_server.h"
#include "support/test_signer.h"
#include "update/update_manifest.h"
#include "util/digest.h"
#include "util/log.h"

namespace tavero {
namespace {

// A null pointer stands for "no version", so the tables can write a missing version as nullptr.
std::optional<AppVersion> version(const char* text) { return text ? AppVersion::tryParse(text) : std::nullopt; }

// The gate blocks from construction when the kept floor is above the running
// version: before any request, even offline.
TEST(ForcedUpdateControllerTest, TheKeptFloorDecidesFromTheStart) {
  struct Row {
    const char* running;
    const char* stored;  // nothing: no key
    bool blocked;
    const char* minimum;
  };
  // A pre-release ranks below its release, so 1.4.2-rc.1 is blocked by a floor of 1.4.2, while
  // 1.4.2 itself is not. Text that does not parse counts as no floor and gives an empty minimum.
  // With an unknown running version there is nothing to compare: 9.0.0 is still reported as the
  // minimum, but it does not block.
  const Row rows[] = {
      {"1.4.2", "1.5.0", true, "1.5.0"}, {"1.4.2", "1.4.2", false, "1.4.2"},    {"1.4.2-rc.1", "1.4.2", true, "1.4.2"},
      {"1.4.2", nullptr, false, ""},     {"1.4.2", "not a version", false, ""}, {nullptr, "9.0.0", false, "9.0.0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.running ? row.running : "(unknown)") + " / " + (row.stored ? row.stored : "(none)"));
    MemoryStore store;
    // The key must be written before the controller exists, because the constructor reads it. A
    // null row writes nothing, which keeps "no key" apart from "unreadable key".
    if (row.stored) store.setString(storekeys::forcedUpdateFloor, row.stored);
    ForcedUpdateController controller(version(row.running), store);
    EXPECT_EQ(controller.mustUpdate(), row.blocked);
    EXPECT_EQ(controller.minimumVersion().toStdString(), row.minimum);
    EXPECT_EQ(controller.installedVersion().toStdString(),
              row.running ? version(row.running)->toString() : std::string());
  }
}

// A floor from the service is kept (or its key removed) and listeners hear
// only of a change of the decision.
TEST(ForcedUpdateControllerTest, ANewFloorIsKeptAndAnnouncedOnlyWhenTheDecisionChanges) {
  MemoryStore store;
  ForcedUpdateController controller(version("2.0.0"), store);
  int decision = 0;
  int minimum = 0;
  QObject::connect(&controller, &ForcedUpdateController::mustUpdateChanged, [&] { ++decision; });
  QObject::connect(&controller, &ForcedUpdateController::minimumVersionChanged, [&] { ++minimum; });

  // 1.9.0 is below the running 2.0.0, so the floor is stored and the minimum is announced, but the
  // decision stays false and its signal stays silent.
  controller.setFloor(version("1.9.0"));
  EXPECT_FALSE(controller.mustUpdate());
  EXPECT_EQ(store.getString(storekeys::forcedUpdateFloor), "1.9.0");
  EXPECT_EQ(decision, 0);

  controller.setFloor(version("2.1.0"));
  EXPECT_TRUE(controller.mustUpdate());
  EXPECT_EQ(decision, 1);
  // The floor rises while the block already stands, so only the minimum is announced. The word
  // after the dash is not kept: "beta" reads back as "pre", both from the controller and from the
  // store.
  controller.setFloor(version("2.2.0-beta"));
  EXPECT_TRUE(controller.mustUpdate());
  EXPECT_EQ(decision, 1);
  EXPECT_EQ(controller.minimumVersion(), QStringLiteral("2.2.0-pre"));
  EXPECT_EQ(store.getString(storekeys::forcedUpdateFloor), "2.2.0-pre");

  // No floor lifts the block, the second change of decision after 2.1.0 set it, and removes the
  // key instead of storing an empty text.
  controller.setFloor(std::nullopt);
  EXPECT_FALSE(controller.mustUpdate());
  EXPECT_EQ(decision, 2);
  EXPECT_FALSE(store.getString(storekeys::forcedUpdateFloor).has_value());
  // One for each floor set so far: 1.9.0, 2.1.0, 2.2.0-pre and none.
  EXPECT_EQ(minimum, 4);

  // The next start reads what was kept.
  controller.setFloor(version("3.0.0"));
  // A second controller on the same store stands in for a restart. It gets no setFloor call, so
  // its block can come only from the stored 3.0.0.
  ForcedUpdateController next(version("2.0.0"), store);
  EXPECT_TRUE(next.mustUpdate());
}

TEST(ForcedUpdateControllerTest, TheBuildCarriesAReadableVersion) {
  const auto running = runningAppVersion();
  ASSERT_TRUE(running.has_value());
  EXPECT_FALSE(running->prerelease);
}

// The gate's reading of the floor from a loopback site signed with a key
// made now.
struct FloorSite {
  test::TestSigner signer;
  test::ScriptedHttpServer server;
  MemoryStore store;
  // The clock stands still until a test moves it, so half an hour can pass without waiting.
  std::chrono::system_clock::time_point now = std::chrono::sys_days{std::chrono::year{2030} / 1 / 1};

  FloorSite() { server.start(); }
  // A manifest whose "linux" release (signed unless told) is `release`, with
  // an optional minimum.
  void publish(const char* release, const char* minimum, bool signedRelease = true) {
    UpdateRelease r{release, "Tavero.TV.AppImage", sha256Hex("x"), 1, "2099-01", ""};
    // A release that is not to pass is still signed, but by a second signer whose key is not the
    // one checks() hands over. The conditional yields a temporary in both cases (a copy of signer
    // in the first), and binding it to a const reference keeps it alive to the end of the
    // function.
    const test::TestSigner& by = signedRelease ? signer : test::TestSigner();
    r.sig = by.signBase64Url(r.message(test::testTags()));
    OrderedJson manifest = {{"schema", 1}, {"platforms", {{"linux", r.toJson()}}}};
    // The minimum stands beside the platforms and is no part of the signed message. The signature
    // therefore vouches for the release alone, which is why a floor is held against the release's
    // version.
    if (minimum) manifest["minimum"] = {{"linux", minimum}};
    server.route("/latest.json", test::Route::text(200, dumpJson(manifest)));
  }
  ForcedUpdateController::Checks checks(std::string url = {}) {
    ForcedUpdateController::Checks c;
    c.manifestUrl = url.empty() ? server.url("/latest.json") : url;
    c.keys = signer.table();
    c.tags = test::testTags();
    // The lambda keeps a pointer to this site and reads now at each call, so later changes to now
    // reach the controller. The site must outlive the controller, so tests declare it first.
    c.clock = [this] { return now; };
    c.timeout = std::chrono::seconds(5);
    return c;
  }
};

// Takes the counter by reference, because the signal handler raises it during the wait; a copy
// would never change.
bool checked(const int& finished, int expected) {
  return test::waitFor([&] { return finished >= expected; });
}

TEST(ForcedUpdateControllerTest, FloorsCountOnlyBelowTheSignedRelease) {
  struct Row {
    const char* name;
    const char* stored;   // floor kept before the check
    const char* release;  // the manifest's signed "linux" version
    const char* minimum;  // nothing: no "minimum"
    bool signedRelease;
    bool blocked;
    bool kept;  // a floor is stored afterwards
  };
  // The running version is 1.0.0 throughout. A floor of 1.5.0 with release 2.0.0 or 1.5.0 blocks,
  // since installing the release satisfies it. With release 1.2.0 no offered version could, so the
  // floor is dropped. The last row shows that kept and blocked are separate: a floor of 1.0.0 is
  // stored but equals the running version.
  const Row rows[] = {
      {"floor below the signed release blocks", nullptr, "2.0.0", "1.5.0", true, true, true},
      {"floor equal to the signed release blocks", nullptr, "1.5.0", "1.5.0", true, true, true},
      {"floor above the signed release blocks nothing", nullptr, "1.2.0", "1.5.0", true, false, false},
      {"floor with a forged release blocks nothing", nullptr, "2.0.0", "1.5.0", false, false, false},
      {"no minimum lifts a kept block", "1.5.0", "2.0.0", nullptr, true, false, false},
      {"floor at the running version blocks nothing", nullptr, "2.0.0", "1.0.0", true, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FloorSite site;
    site.publish(row.release, row.minimum, row.signedRelease);
    // Stored before construction, so this controller starts out blocked and the check has a real
    // block to lift.
    if (row.stored) site.store.setString(storekeys::forcedUpdateFloor, row.stored);
    ForcedUpdateController controller(version("1.0.0"), site.store, site.checks());
    int finished = 0;
    QObject::connect(&controller, &ForcedUpdateController::checkFinished, [&] { ++finished; });
    controller.check(true);
    ASSERT_TRUE(checked(finished, 1));
    EXPECT_EQ(controller.mustUpdate(), row.blocked);
    EXPECT_EQ(site.store.getString(storekeys::forcedUpdateFloor).has_value(), row.kept);
    EXPECT_EQ(site.server.requests().at(0).header("user-agent"), "Tavero.TV/1.0.0 (linux)");
  }
}

TEST(ForcedUpdateControllerTest, ResumesReadTheManifestAtMostEveryHalfHour) {
  FloorSite site;
  site.publish("2.0.0", "1.0.0");
  ForcedUpdateController controller(version("1.0.0"), site.store, site.checks());
  int finished = 0;
  QObject::connect(&controller, &ForcedUpdateController::checkFinished, [&] { ++finished; });
  controller.check(true);  // first show
  ASSERT_TRUE(checked(finished, 1));
  site.now += std::chrono::minutes(10);
  controller.check();  // a resume 10 minutes later
  site.now += std::chrono::minutes(19);
  controller.check();  // and another at 29 minutes
  // A request that must not happen gives nothing to wait for, so the test leaves time for a stray
  // one to arrive before it counts.
  test::spin(200);
  EXPECT_EQ(site.server.requestCount(), 1u);
  // 10 + 19 + 2 makes 31 minutes since the first check. The two skipped calls must not restart the
  // interval, or this one would come only 2 minutes after the last.
  site.now += std::chrono::minutes(2);
  controller.check();  // 31 minutes after the first
  ASSERT_TRUE(checked(finished, 2));
  // The clock has not moved since the check before, so only the forced flag lets this one through.
  controller.check(true);  // forced: always
  ASSERT_TRUE(checked(finished, 3));
  EXPECT_EQ(site.server.requestCount(), 3u);
}

// Quitting while the site says nothing: the check ends as the controller
// goes, not at its time-out (the process waits for its workers at exit).
TEST(ForcedUpdateControllerTest, ACheckWaitingOnASilentSiteEndsAsTheControllerGoes) {
  FloorSite site;
  test::Route silent = test::Route::text(200, "{}");
  silent.stallAfter = 0;
  site.server.route("/latest.json", silent);
  ForcedUpdateController::Checks checks = site.checks();
  // Far above the 5 seconds allowed below, so a check that ended by its time-out could not pass.
  checks.timeout = std::chrono::seconds(60);
  auto controller = std::make_unique<ForcedUpdateController>(version("1.0.0"), site.store, checks);
  controller->check(true);
  // The request must have reached the server before the controller goes; otherwise the test could
  // pass with no check under way.
  ASSERT_TRUE(test::waitFor([&] { return site.server.requestCount() == 1; }));
  test::spin(200);
  EXPECT_FALSE(QThreadPool::globalInstance()->waitForDone(0)) << "the check ended though the site said nothing";

  const auto start = std::chrono::steady_clock::now();
  controller.reset();
  EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
  // The clock was started before reset(), so a destructor that itself sat waiting for the answer
  // would fail here too.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(ForcedUpdateControllerTest, FailedChecksKeepTheFloorAndOnlyTransportErrorsAreLogged) {
  std::vector<std::string> lines;
  std::mutex mutex;
  const LogSink previous = setLogSink([&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  });
  test::RefusingPort refusing;
  struct Row {
    const char* name;
    // Each row gets its own site inside the loop, so the table holds a function that sets up the
    // route on that site and returns its address.
    std::function<std::string(FloorSite&)> url;
    bool logged;
  };
  // A status of 500 and a schema that is not known pass without a log line. Text that breaks off
  // in the middle is logged just like an unreachable site, so the test's name is narrower than
  // what the rows expect.
  const Row rows[] = {
      {"status 500",
       [](FloorSite& s) {
         s.server.route("/m", test::Route::text(500, ""));
         return s.server.url("/m");
       },
       false},
      {"unknown shape",
       [](FloorSite& s) {
         s.server.route("/m", test::Route::text(200, R"({"schema":7})"));
         return s.server.url("/m");
       },
       false},
      {"malformed text",
       [](FloorSite& s) {
         s.server.route("/m", test::Route::text(200, "{\"schema\":1,"));
         return s.server.url("/m");
       },
       true},
      {"site unreachable", [&](FloorSite&) { return refusing.url("/latest.json"); }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      // The inner block gives the lock back before the check starts. The sink takes the same
      // mutex, so holding it across the wait would stall whoever logs.
      std::lock_guard lock(mutex);
      lines.clear();
    }
    FloorSite site;
    site.store.setString(storekeys::forcedUpdateFloor, "1.5.0");
    ForcedUpdateController controller(version("1.0.0"), site.store, site.checks(row.url(site)));
    int finished = 0;
    QObject::connect(&controller, &ForcedUpdateController::checkFinished, [&] { ++finished; });
    controller.check(true);
    ASSERT_TRUE(checked(finished, 1));
    EXPECT_TRUE(controller.mustUpdate());
    EXPECT_EQ(site.store.getString(storekeys::forcedUpdateFloor), "1.5.0");
    std::lock_guard lock(mutex);
    const bool logged = !lines.empty() && lines[0].starts_with("[Tavero] Consulta de versión mínima fallida: ");
    EXPECT_EQ(logged, row.logged);
    // The count is exact, so a second line for the same failure, or any line from a quiet row,
    // fails the test.
    EXPECT_EQ(lines.size(), row.logged ? 1u : 0u);
  }
  setLogSink(previous);
}

}  // namespace
}  // namespace tavero

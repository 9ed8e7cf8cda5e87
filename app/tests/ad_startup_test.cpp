// Ads at start-up: the real wiring makes no ad gate, so the home's player
// plays a stream with no ad request and no ad timer, and the settings never
// offer the ad privacy options. A gate supplied by the test reaches the
// player and decides the settings' button.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "ads/ad_gate.h"
#include "ads/vast_service.h"
#include "app/app_controller_object.h"
#include "app/app_startup.h"
#include "app/app_store.h"
#include "app/application_player_setup.h"
#include "player/mpv_player.h"
#include "player/player_controller_object.h"
#include "screens/home_screen_state.h"
#include "store/store_key.h"
#include "support/manual_scheduler.h"
#include "support/manual_task_runner.h"
#include "support/media_fixtures.h"
#include "support/qt_wait.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "util/atomic_file.h"

namespace tavero {
namespace {

namespace fs = std::filesystem;
using test::waitFor;

class MemoryKeys final : public StoreKeyProvider {
 public:
  std::optional<std::string> lookup() override { return text_; }
  void save(const std::string& text) override { text_ = text; }

 private:
  std::optional<std::string> text_;
};

class AnsweringService final : public InterstitialService {
 public:
  bool wantsPrivacy = false;
  int shows = 0;
  void show(ShowDone done) override {
    ++shows;
    done(false, nullptr);
  }
  void privacyOptionsRequired(std::function<void(bool)> done) override { done(wantsPrivacy); }
  void showPrivacyOptions(std::function<void()> done) override { done(); }
};

class AdStartupTest : public ::testing::Test {
 protected:
  void TearDown() override { setApplicationPlayerSetup({}); }
  test::TempDir dir_;
  MemoryKeys keys_;
};

TEST_F(AdStartupTest, RealWiringMakesNoGateRequestsNoAdAndRunsNoAdTimer) {
  EXPECT_TRUE(buildAdTagTemplate().empty());
  test::ScriptedHttpServer server;
  test::Route stream;
  stream.body = readFileIfExists(test::mediaFixtures().transportStream, std::size_t{64} << 20).value_or("");
  ASSERT_FALSE(stream.body.empty());
  stream.ranges = true;
  server.route("/live/1.ts", stream);
  server.start();

  auto store = openAppStore(dir_ / "Tavero.TV" / "settings.sealed", keys_);
  MainObjectsPlatform platform;
  platform.readHardwareId = [] { return std::optional<std::string>("0f3c5e7a9b1d2f4e6a8c0e2a4c6e8a0b"); };
  std::optional<MainObjects> objects(
      buildMainObjects(store->store(), wireStartup(store->store(), false, dir_ / "cache"), platform));
  EXPECT_EQ(objects->controller->core().adGate(), nullptr);
  EXPECT_FALSE(objects->controller->adPrivacyOptionsVisible());
  objects->controller->showAdPrivacyOptions();  // nothing to ask: no crash, no request
  EXPECT_EQ(applicationPlayerSetup().adGate, nullptr);
  {
    HomeScreenState home;
    PlayerControllerObject* player = home.playback()->player();
    EXPECT_EQ(player->core().adGate(), nullptr);
    player->play(PlayItem::fromUrl("Canal", server.url("/live/1.ts")));
    ASSERT_TRUE(waitFor([&] { return player->core().phase() == PlayerPhase::playing; }, 20'000));
    EXPECT_FALSE(player->core().adTimerRunning());
    for (const auto& request : server.requests()) EXPECT_EQ(request.path, "/live/1.ts");
    player->core().stop();
  }
  objects.reset();
  MpvPlayer::waitForDestroys(std::chrono::milliseconds(10'000));
}

TEST_F(AdStartupTest, SuppliedGateReachesThePlayerAndDecidesThePrivacyButton) {
  AnsweringService service;
  AdGate gate(service, [] { return true; });
  setApplicationPlayerSetup({nullptr, false, &gate});
  {
    HomeScreenState home;
    EXPECT_EQ(home.playback()->player()->core().adGate(), &gate);
  }
  for (const bool wants : {false, true}) {
    service.wantsPrivacy = wants;
    MemoryStore store;
    AppControllerParts parts = defaultAppControllerParts(
        store, std::make_shared<PlatformDeviceIdentityProvider>(store, [] { return std::nullopt; }),
        AppControllerCacheDirs{}, false, false);
    parts.adGate = &gate;
    AppControllerObject controller(std::move(parts));
    controller.init();
    EXPECT_EQ(controller.adPrivacyOptionsVisible(), wants);
  }
  // The VAST service never asks for them.
  test::ManualScheduler clock;
  test::ManualTaskRunner tasks;
  VastInterstitialService::Parts vastParts;
  vastParts.tagTemplate = "https://ads.test/tag";
  VastInterstitialService vast(vastParts, clock, tasks);
  AdGate vastGate(vast, [] { return true; });
  MemoryStore store;
  AppControllerParts parts = defaultAppControllerParts(
      store, std::make_shared<PlatformDeviceIdentityProvider>(store, [] { return std::nullopt; }),
      AppControllerCacheDirs{}, false, false);
  parts.adGate = &vastGate;
  AppControllerObject controller(std::move(parts));
  controller.init();
  EXPECT_FALSE(controller.adPrivacyOptionsVisible());
  EXPECT_EQ(tasks.pending(), 0u) << "asking about privacy options requests no ad";
}

}  // namespace
}  // namespace tavero

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/app_controller_object.h"
#include "app/app_startup.h"
#include "app/forced_update.h"
#include "app/library_controller_object.h"
#include "app/media_info_controller_object.h"
#include "app/parental_controller.h"
#include "device/performance_tier.h"
#include "m3u/m3u_parser.h"
#include "models/playlist_snapshot.h"
#include "shell/playlist_services.h"
#include "store/key_value_store.h"
#include "store/store_keys.h"
#include "support/qt_wait.h"
#include "support/scripted_http_server.h"
#include "support/test_seal.h"
#include "util/json.h"
#include "util/random.h"

namespace tavero {
namespace {

using test::waitFor;

namespace fs = std::filesystem;

class AppStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavero-startup-" + randomHex(8));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

TEST_F(AppStartupTest, UnusableCacheFolderGivesNoCachesAndStartupCompletes) {
  // A plain file where the cache folder should be: nothing can be created below it.
  const fs::path blocked = dir_ / "cache";
  std::ofstream(blocked) << "not a folder";
  struct Row {
    const char* what;
    std::optional<fs::path> base;
    bool usable;
  };
  const Row rows[] = {{"no cache folder at all", std::nullopt, false},
                      {"a file in the way", blocked, false},
                      {"a usable folder", dir_ / "ok", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MemoryStore store;
    const StartupWiring wiring = wireStartup(store, false, row.base);
    for (const auto& cache : {wiring.playlistCache, wiring.epgCache, wiring.categoriesCache, wiring.mediaCache}) {
      EXPECT_EQ(cache.has_value(), row.usable);
      if (cache) {
        EXPECT_TRUE(fs::is_directory(*cache));
      }
    }
  }
  EXPECT_EQ(wireStartup(MemoryStore(), false, dir_ / "ok").epgCache, dir_ / "ok" / "epg");
}

TEST_F(AppStartupTest, LiteModeAndTelevisionSwitchOffGuideAndHomeLayoutChoice) {
  struct Row {
    LiteModeSetting setting;
    bool television;
    bool lite, epg, homeChoice;
  };
  const Row rows[] = {
      {LiteModeSetting::off, false, false, true, true},
      {LiteModeSetting::on, false, true, false, false},
      {LiteModeSetting::off, true, false, true, false},
      {LiteModeSetting::on, true, true, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(liteModeSettingName(row.setting)) + (row.television ? " tv" : " desktop"));
    MemoryStore store;
    saveLiteModeSetting(store, row.setting);
    const StartupWiring wiring = wireStartup(store, row.television, dir_);
    EXPECT_EQ(wiring.lite, row.lite);
    EXPECT_EQ(wiring.epgEnabled, row.epg);
    EXPECT_EQ(wiring.homeViewChoiceEnabled, row.homeChoice);
  }
}

// A small list whose streams name no panel (so nothing but the test server is
// ever asked).
std::string listOf(int channels) {
  std::string text = "#EXTM3U\n";
  for (int i = 1; i <= channels; ++i) {
    text += "#EXTINF:-1 group-title=\"News\",Channel " + std::to_string(i) + "\nhttp://127.0.0.1:9/s/" +
            std::to_string(i) + ".ts\n";
  }
  return text;
}

// Start-up builds every main object once with the real loaders: a saved
// source is shown from its snapshot without a download when the cache folder
// works; with an unusable cache folder the caches keep nothing, start-up
// still completes and the list is downloaded.
TEST_F(AppStartupTest, MainObjectsLoadTheSavedSourceFromTheSnapshotOrTheServer) {
  test::ScriptedHttpServer server;
  server.route("/list.m3u", test::Route::text(200, listOf(7)));
  server.start();
  const auto source = std::make_shared<const M3uUrlSource>("AAAA0000", "Loopback", server.url("/list.m3u"));
  const fs::path blocked = dir_ / "blocked";
  std::ofstream(blocked) << "not a folder";

  struct Row {
    const char* what;
    std::optional<fs::path> cacheBase;
    int snapshotChannels;  // 0: none saved
    int shownChannels;
    std::size_t downloads;
  };
  const Row rows[] = {
      {"snapshot in a usable cache", dir_ / "cache", 3, 3, 0},
      {"no snapshot yet", dir_ / "cache2", 0, 7, 1},
      {"unusable cache folder", blocked, 0, 7, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::size_t requestsBefore = server.requests().size();
    MemoryStore store;
    OrderedJson array = OrderedJson::array();
    array.push_back(source->toJson());
    store.setString(storekeys::sources, dumpJson(array));
    StartupWiring wiring = wireStartup(store, false, row.cacheBase);
    wiring.cacheSeal = test::testSeal();
    if (row.snapshotChannels > 0) {
      ASSERT_TRUE(wiring.playlistCache.has_value());
      const auto target =
          FilePlaylistSnapshotStore(*wiring.playlistCache, wiring.cacheSeal).targetFor(playlistCacheKey(*source));
      ASSERT_TRUE(writePlaylistSnapshotSync(*target, M3uParser().parse(listOf(row.snapshotChannels))));
    }
    MainObjects objects = buildMainObjects(store, wiring);
    ASSERT_TRUE(objects.controller && objects.library && objects.parental && objects.mediaInfo && objects.forcedUpdate);
    // Nothing kept a minimum version: the gate lets the build run.
    EXPECT_FALSE(objects.forcedUpdate->mustUpdate());
    // init ran: the device id exists and the first load started.
    EXPECT_FALSE(objects.controller->deviceId().isEmpty());
    EXPECT_EQ(objects.controller->selectedId(), QStringLiteral("AAAA0000"));
    ASSERT_TRUE(waitFor([&] { return objects.controller->phase() == AppControllerObject::Phase::Loaded; }))
        << objects.controller->loadErrorMessage().toStdString();
    EXPECT_EQ(objects.controller->channelCount(), row.shownChannels);
    EXPECT_EQ(server.requests().size() - requestsBefore, row.downloads);
    EXPECT_EQ(objects.controller->epgEnabled(), true);
    EXPECT_FALSE(objects.parental->enabled());
  }
}

TEST_F(AppStartupTest, OnlyOneMainWindowAtATime) {
  MainWindowGuard first(dir_);
  ASSERT_TRUE(first.acquire());
  MainWindowGuard second(dir_);
  EXPECT_FALSE(second.acquire());
}

}  // namespace
}  // namespace tavero

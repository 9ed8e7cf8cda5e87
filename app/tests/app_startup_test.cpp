/*
 * Runs start-up's wiring against temporary folders and a loopback HTTP server. wireStartup turns a
 * settings store, a television flag and an optional cache base into a StartupWiring, and
 * buildMainObjects builds the controllers from that same store and wiring. The tests that load a
 * list therefore fill the store first, wire, set the cache seal, plant any old snapshot, and build
 * last, because building already starts the first load. That load ends asynchronously, so they
 * wait for the Loaded phase before reading channel counts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
#include "util/atomic_file.h"
#include "util/gzip.h"
#include "util/json.h"
#include "util/random.h"

namespace tavero {
namespace {

using test::waitFor;

namespace fs = std::filesystem;

class AppStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps runs at the same time, or a folder left by an earlier run, from
    // sharing files with this test.
    dir_ = fs::temp_directory_path() / ("tavero-startup-" + randomHex(8));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // With an error_code, remove_all reports a failed clean-up there instead of throwing out of
    // TearDown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

TEST_F(AppStartupTest, UnusableCacheFolderGivesNoCachesAndStartupCompletes) {
  // A plain file where the cache folder should be: nothing can be created below it.
  const fs::path blocked = dir_ / "cache";
  // The temporary stream closes at the end of this statement, so the file is on disk before
  // wireStartup meets it.
  std::ofstream(blocked) << "not a folder";
  struct Row {
    const char* what;
    // nullopt means there is no cache folder to use at all, which is a different case from a path
    // that exists but cannot hold folders.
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
    // The four caches stand or fall together: either none has a path, or each has one and
    // wireStartup has already created its directory.
    for (const auto& cache : {wiring.playlistCache, wiring.epgCache, wiring.categoriesCache, wiring.mediaCache}) {
      EXPECT_EQ(cache.has_value(), row.usable);
      if (cache) {
        EXPECT_TRUE(fs::is_directory(*cache));
      }
    }
  }
  // The last row already made this folder, so this call also covers wiring over existing cache
  // directories.
  EXPECT_EQ(wireStartup(MemoryStore(), false, dir_ / "ok").epgCache, dir_ / "ok" / "epg");
}

TEST_F(AppStartupTest, LiteModeAndTelevisionSwitchOffGuideAndHomeLayoutChoice) {
  struct Row {
    LiteModeSetting setting;
    bool television;
    bool lite, epg, homeChoice;
  };
  // Lite follows the setting alone, the guide is on unless lite is, and the home choice needs both
  // lite off and no television. Setting off on a television thus gives lite false, guide true,
  // choice false.
  const Row rows[] = {
      {LiteModeSetting::off, false, false, true, true},
      {LiteModeSetting::on, false, true, false, false},
      {LiteModeSetting::off, true, false, true, false},
      {LiteModeSetting::on, true, true, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(liteModeSettingName(row.setting)) + (row.television ? " tv" : " desktop"));
    MemoryStore store;
    // wireStartup learns the setting only through the store, so it has to be saved before the
    // call.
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
  // Numbering starts at 1: listOf(2) yields the header, then Channel 1 at /s/1.ts and Channel 2 at
  // /s/2.ts. A count of 0 leaves the header alone.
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
  // The server's list has 7 channels and the planted snapshot 3, so the count shown tells which of
  // the two was loaded.
  const Row rows[] = {
      {"snapshot in a usable cache", dir_ / "cache", 3, 3, 0},
      {"no snapshot yet", dir_ / "cache2", 0, 7, 1},
      {"unusable cache folder", blocked, 0, 7, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The server outlives the rows and its request log keeps growing, so each row counts from its
    // own start. The third row begins at 1 and ends at 2, which is 1 download.
    const std::size_t requestsBefore = server.requests().size();
    MemoryStore store;
    OrderedJson array = OrderedJson::array();
    array.push_back(source->toJson());
    store.setString(storekeys::sources, dumpJson(array));
    StartupWiring wiring = wireStartup(store, false, row.cacheBase);
    wiring.cacheSeal = test::testSeal();
    // The snapshot goes in after wiring, which creates the folder, and before the build, which
    // starts the load. It is written under the wiring's seal and the source's cache key so that
    // the loader can find and open it.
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
    // Only the source list was stored, with no selected source, so the selection has to come from
    // the list itself.
    EXPECT_EQ(objects.controller->selectedId(), QStringLiteral("AAAA0000"));
    ASSERT_TRUE(waitFor([&] { return objects.controller->phase() == AppControllerObject::Phase::Loaded; }))
        << objects.controller->loadErrorMessage().toStdString();
    EXPECT_EQ(objects.controller->channelCount(), row.shownChannels);
    EXPECT_EQ(server.requests().size() - requestsBefore, row.downloads);
    EXPECT_EQ(objects.controller->epgEnabled(), true);
    EXPECT_FALSE(objects.parental->enabled());
  }
}

// The stream addresses of a panel carry its password. With the settings in
// memory (no seal) start-up deletes the snapshot an earlier version left in
// the clear and nothing holding the password is written; with the seal the
// snapshot is written sealed. The cache folders, made by start-up, are 0700.
TEST_F(AppStartupTest, CredentialCachesAreSealedOrNotWritten) {
  constexpr std::string_view kPassword = "p4ssW0rdX";
  std::string list = "#EXTM3U\n";
  for (int i = 1; i <= 4; ++i) {
    list += "#EXTINF:-1,Panel " + std::to_string(i) + "\nhttp://127.0.0.1:9/live/user/" + std::string(kPassword) + "/" +
            std::to_string(i) + ".ts\n";
  }
  test::ScriptedHttpServer server;
  server.route("/list.m3u", test::Route::text(200, list));
  server.start();
  const auto source = std::make_shared<const M3uUrlSource>("AAAA0000", "Loopback", server.url("/list.m3u"));
  auto filesHolding = [](const fs::path& root, std::string_view text) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      const std::string bytes = readFileIfExists(entry.path(), 1 << 26).value_or("");
      std::string plain = bytes;
      // A compressed copy would hide the password from a plain search, so gzip data is unpacked
      // first. Other bytes are searched as they stand, and a file that yields no content counts as
      // empty.
      if (looksLikeGzip(bytes)) plain = gzipDecompress(bytes, 1 << 26);
      if (plain.find(text) != std::string::npos) found.push_back(entry.path());
    }
    return found;
  };
  for (const bool sealed : {false, true}) {
    SCOPED_TRACE(sealed ? "sealed" : "settings in memory");
    // The parent folder does not exist yet either, so the permission check below covers every
    // level start-up has to create.
    const fs::path base = dir_ / (sealed ? "sealed" : "memory") / "Tavero.TV";
    MemoryStore store;
    OrderedJson array = OrderedJson::array();
    array.push_back(source->toJson());
    store.setString(storekeys::sources, dumpJson(array));
    StartupWiring wiring = wireStartup(store, false, base);
    ASSERT_TRUE(wiring.playlistCache);
    for (const fs::path& dir : {base.parent_path(), base, *wiring.playlistCache, *wiring.epgCache}) {
      EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all) << dir;
    }
    // An earlier version's snapshot, in the clear.
    const fs::path old = *wiring.playlistCache / playlistSnapshotFileName(playlistCacheKey(*source));
    // This file has the name the current store gives this source's snapshot, so one path serves
    // twice: it must vanish when the seal is set, and with a seal it must come back sealed.
    std::ofstream(old, std::ios::binary) << gzipCompress(list, 6);
    sealCredentialCaches(wiring, store, sealed ? test::testSeal() : nullptr);
    EXPECT_FALSE(fs::exists(old));

    MainObjects objects = buildMainObjects(store, wiring);
    ASSERT_TRUE(waitFor([&] { return objects.controller->phase() == AppControllerObject::Phase::Loaded; }))
        << objects.controller->loadErrorMessage().toStdString();
    EXPECT_EQ(objects.controller->channelCount(), 4);
    if (sealed) {
      // The snapshot may reach the disk after the Loaded phase, so its arrival is waited for.
      ASSERT_TRUE(waitFor([&] { return fs::exists(old); }));
      EXPECT_TRUE(readPlaylistSnapshotSync(old, *test::testSeal()));
    } else {
      EXPECT_TRUE(fs::is_empty(*wiring.playlistCache));
    }
    // The objects go before the search, so anything they write while shutting down is searched
    // too.
    objects = MainObjects();
    EXPECT_EQ(filesHolding(base, kPassword), std::vector<fs::path>{});
  }
}

TEST_F(AppStartupTest, OnlyOneMainWindowAtATime) {
  MainWindowGuard first(dir_);
  ASSERT_TRUE(first.acquire());
  // The first guard is still alive and holding the folder here, so the refusal must work even
  // between two guards in one process.
  MainWindowGuard second(dir_);
  EXPECT_FALSE(second.acquire());
}

}  // namespace
}  // namespace tavero

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/app_startup.h"
#include "device/performance_tier.h"
#include "store/key_value_store.h"
#include "util/random.h"

namespace tavero {
namespace {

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
      if (cache) EXPECT_TRUE(fs::is_directory(*cache));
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

TEST_F(AppStartupTest, OnlyOneMainWindowAtATime) {
  MainWindowGuard first(dir_);
  ASSERT_TRUE(first.acquire());
  MainWindowGuard second(dir_);
  EXPECT_FALSE(second.acquire());
}

}  // namespace
}  // namespace tavero

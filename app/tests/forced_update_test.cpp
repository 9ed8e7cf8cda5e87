#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/forced_update.h"
#include "store/key_value_store.h"
#include "store/store_keys.h"

namespace tavero {
namespace {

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
  const Row rows[] = {
      {"1.4.2", "1.5.0", true, "1.5.0"}, {"1.4.2", "1.4.2", false, "1.4.2"},    {"1.4.2-rc.1", "1.4.2", true, "1.4.2"},
      {"1.4.2", nullptr, false, ""},     {"1.4.2", "not a version", false, ""}, {nullptr, "9.0.0", false, "9.0.0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.running ? row.running : "(unknown)") + " / " + (row.stored ? row.stored : "(none)"));
    MemoryStore store;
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

  controller.setFloor(version("1.9.0"));
  EXPECT_FALSE(controller.mustUpdate());
  EXPECT_EQ(store.getString(storekeys::forcedUpdateFloor), "1.9.0");
  EXPECT_EQ(decision, 0);

  controller.setFloor(version("2.1.0"));
  EXPECT_TRUE(controller.mustUpdate());
  EXPECT_EQ(decision, 1);
  controller.setFloor(version("2.2.0-beta"));
  EXPECT_TRUE(controller.mustUpdate());
  EXPECT_EQ(decision, 1);
  EXPECT_EQ(controller.minimumVersion(), QStringLiteral("2.2.0-pre"));
  EXPECT_EQ(store.getString(storekeys::forcedUpdateFloor), "2.2.0-pre");

  controller.setFloor(std::nullopt);
  EXPECT_FALSE(controller.mustUpdate());
  EXPECT_EQ(decision, 2);
  EXPECT_FALSE(store.getString(storekeys::forcedUpdateFloor).has_value());
  EXPECT_EQ(minimum, 4);

  // The next start reads what was kept.
  controller.setFloor(version("3.0.0"));
  ForcedUpdateController next(version("2.0.0"), store);
  EXPECT_TRUE(next.mustUpdate());
}

TEST(ForcedUpdateControllerTest, TheBuildCarriesAReadableVersion) {
  const auto running = runningAppVersion();
  ASSERT_TRUE(running.has_value());
  EXPECT_FALSE(running->prerelease);
}

}  // namespace
}  // namespace tavero

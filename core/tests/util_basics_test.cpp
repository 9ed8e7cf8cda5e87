#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "util/clock.h"
#include "util/log.h"
#include "util/random.h"

namespace tavero {
namespace {

TEST(Log, LinesArePrefixedAndGoToTheInstalledSink) {
  std::vector<std::string> lines;
  LogSink previous = setLogSink([&](std::string_view line) { lines.emplace_back(line); });
  debugLog("Lista cargada");
  debugLog("");
  setLogSink(std::move(previous));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[Tavero] Lista cargada");
  EXPECT_EQ(lines[1], "[Tavero] ");
}

TEST(AppClock, ScopedClockIsRestored) {
  const SystemTime fixed{std::chrono::milliseconds(1'700'000'000'000)};
  {
    ScopedAppClock scoped([&] { return fixed; });
    EXPECT_EQ(appNow(), fixed);
    EXPECT_EQ(appNowMillis(), 1'700'000'000'000);
  }
  const auto real = std::chrono::system_clock::now();
  EXPECT_LT(std::chrono::abs(appNow() - real), std::chrono::seconds(5));
}

TEST(RandomHex, UpperCaseDigitsOfTheRequestedLength) {
  std::set<std::string> seen;
  for (std::size_t n : {0u, 1u, 8u, 16u}) {
    const std::string hex = randomHex(n);
    ASSERT_EQ(hex.size(), 2 * n);
    for (char c : hex) {
      EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << hex;
    }
    if (n >= 8) {
      EXPECT_TRUE(seen.insert(hex).second) << "repeated value " << hex;
    }
  }
}

}  // namespace
}  // namespace tavero

#include "store/key_value_store.h"

namespace tavero {
namespace {

TEST(MemoryStore, ReadsSeeWritesAndRemovals) {
  MemoryStore store;
  EXPECT_EQ(store.getString("selected_source"), std::nullopt);
  store.setString("selected_source", "A1");
  EXPECT_EQ(store.getString("selected_source"), "A1");
  store.setString("selected_source", "");
  EXPECT_EQ(store.getString("selected_source"), "");
  store.remove("selected_source");
  store.remove("never_written");
  EXPECT_EQ(store.getString("selected_source"), std::nullopt);
  EXPECT_TRUE(store.flush());
}

}  // namespace
}  // namespace tavero

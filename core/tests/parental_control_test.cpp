#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "parental/parental_control.h"
#include "util/log.h"

namespace tavero {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// 2024-05-01T12:00:00.000Z
const SystemTime kNoon{std::chrono::milliseconds(1'714'564'800'000)};

// A MemoryStore that counts writes per key and can be told to fail to
// persist (flush() answers false, as the real store does when its file cannot
// be written).
class RecordingStore final : public KeyValueStore {
 public:
  std::optional<std::string> getString(std::string_view key) const override { return values_.getString(key); }
  void setString(std::string_view key, std::string_view value) override {
    {
      std::lock_guard lock(mutex_);
      ++writes_[std::string(key)];
    }
    values_.setString(key, value);
  }
  void remove(std::string_view key) override { values_.remove(key); }
  bool flush() override { return !failing.load(); }

  int writes(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto it = writes_.find(std::string(key));
    return it == writes_.end() ? 0 : it->second;
  }
  Json json(std::string_view key) const { return Json::parse(getString(key).value_or("null")); }

  std::atomic<bool> failing{false};

 private:
  MemoryStore values_;
  mutable std::mutex mutex_;
  std::map<std::string, int> writes_;
};

class ParentalControlTest : public ::testing::Test {
 protected:
  SystemTime now = kNoon;
  ScopedAppClock clock{[this] { return now; }};
  RecordingStore store;

  // Log lines written during the test (to prove the PIN never appears).
  std::vector<std::string> logLines;
  std::mutex logMutex;
  LogSink previousSink = setLogSink([this](std::string_view line) {
    std::lock_guard lock(logMutex);
    logLines.emplace_back(line);
  });

  ~ParentalControlTest() override { setLogSink(std::move(previousSink)); }
};

void expectCheck(const PinCheck& check, bool ok, int attemptsLeft, std::chrono::milliseconds remaining) {
  EXPECT_EQ(check.ok, ok);
  EXPECT_EQ(check.attemptsLeft, attemptsLeft);
  EXPECT_EQ(check.remaining, remaining);
  EXPECT_EQ(check.isLockedOut(), remaining > 0ms);
}

TEST_F(ParentalControlTest, OffRestrictsNothingAndAcceptsAnyText) {
  ParentalControl parental(store);
  EXPECT_FALSE(parental.enabled());
  EXPECT_FALSE(parental.locked());
  for (const char* pin : {"", "1234", "not a pin"}) {
    SCOPED_TRACE(pin);
    expectCheck(parental.unlock(pin), true, 0, 0ms);
  }
  EXPECT_FALSE(parental.lock());
  EXPECT_EQ(store.getString(kParentalPinKey), std::nullopt);
  EXPECT_EQ(store.getString(kParentalThrottleKey), std::nullopt);
}

TEST_F(ParentalControlTest, EnableLocksAtOnceAndStoresOnlyTheHash) {
  ParentalControl parental(store);
  parental.enable("4711");
  EXPECT_TRUE(parental.enabled());
  EXPECT_TRUE(parental.locked());

  const Json pin = store.json(kParentalPinKey);
  ASSERT_TRUE(pin.is_object());
  ASSERT_EQ(pin.size(), 2u);
  EXPECT_EQ(pin.begin().key(), "salt");
  const std::optional<PinHash> hash = PinHash::fromJson(pin);
  ASSERT_TRUE(hash);
  EXPECT_EQ(hash->hash, ParentalPin::_derive("4711", hash->salt));
  EXPECT_EQ(store.getString(kParentalPinKey)->find("4711"), std::string::npos);
  EXPECT_EQ(store.getString(kParentalThrottleKey), R"({"failures":0})");

  try {
    parental.enable("1111");
    ADD_FAILURE() << "no error";
  } catch (const ParentalStateError& e) {
    EXPECT_STREQ(e.what(), "El control parental ya está activo");
  }
  EXPECT_TRUE(parental.unlock("4711").ok);
  EXPECT_FALSE(parental.unlock("1111").ok);
}

TEST_F(ParentalControlTest, EnableWithABadPinChangesNothing) {
  ParentalControl parental(store);
  EXPECT_THROW(parental.enable("12"), PinFormatError);
  EXPECT_FALSE(parental.enabled());
  EXPECT_EQ(store.getString(kParentalPinKey), std::nullopt);
  EXPECT_EQ(store.writes(kParentalThrottleKey), 0);
}

// The throttle, step by step, on a fake clock: each row moves the clock, tries
// a PIN and states the check and the stored failure count.
TEST_F(ParentalControlTest, WrongPinsAreThrottled) {
  ParentalControl parental(store);
  parental.enable("2580");
  struct Row {
    const char* what;
    std::chrono::milliseconds advance;
    const char* pin;
    bool ok;
    int attemptsLeft;
    std::chrono::milliseconds remaining;
    int storedFailures;
  };
  const Row rows[] = {
      {"1st wrong", 0ms, "0000", false, 4, 0ms, 1},
      {"2nd wrong", 1s, "0001", false, 3, 0ms, 2},
      {"3rd wrong", 1s, "0002", false, 2, 0ms, 3},
      {"4th wrong", 1s, "0003", false, 1, 0ms, 4},
      {"5th wrong locks 30 s", 1s, "0004", false, 0, 30s, 5},
      {"right PIN during the lock is not examined", 10s, "2580", false, 0, 20s, 5},
      {"wrong PIN during the lock is not counted", 19'500ms, "0005", false, 0, 500ms, 5},
      {"6th wrong after the lock locks 60 s", 500ms, "0006", false, 0, 60s, 6},
      {"7th wrong after the lock locks 120 s", 60s, "0007", false, 0, 120s, 7},
      {"right PIN after the lock resets the count", 120s, "2580", true, 0, 0ms, 0},
      {"counting starts again", 0ms, "0008", false, 4, 0ms, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    now += r.advance;
    expectCheck(parental.unlock(r.pin), r.ok, r.attemptsLeft, r.remaining);
    EXPECT_EQ(parental.throttle().failures, r.storedFailures);
    EXPECT_EQ(store.json(kParentalThrottleKey)["failures"], r.storedFailures);
  }
}

TEST_F(ParentalControlTest, RightPinWritesTheThrottleOnlyWhenItHadFailures) {
  ParentalControl parental(store);
  parental.enable("2580");
  (void)parental.unlock("1111");
  const int before = store.writes(kParentalThrottleKey);
  EXPECT_TRUE(parental.unlock("2580").ok);
  EXPECT_EQ(store.writes(kParentalThrottleKey), before + 1);
  EXPECT_EQ(store.getString(kParentalThrottleKey), R"({"failures":0})");
  EXPECT_TRUE(parental.unlock("2580").ok);
  EXPECT_EQ(store.writes(kParentalThrottleKey), before + 1);
}

TEST_F(ParentalControlTest, ThrottleAndPinSurviveARestartButTheWindowDoesNot) {
  {
    ParentalControl parental(store);
    parental.enable("2580");
    EXPECT_TRUE(parental.unlock("2580").ok);
    for (int i = 0; i < 5; ++i) (void)parental.unlock("1111");
    EXPECT_EQ(store.json(kParentalThrottleKey)["lockedUntil"], "2024-05-01T12:00:30.000Z");
  }
  now += 10s;
  ParentalControl restarted(store);
  EXPECT_TRUE(restarted.enabled());
  EXPECT_TRUE(restarted.locked());
  expectCheck(restarted.unlock("2580"), false, 0, 20s);
  now += 20s;
  expectCheck(restarted.unlock("2580"), true, 0, 0ms);
}

TEST_F(ParentalControlTest, DamagedStoredValues) {
  struct Row {
    const char* pin;
    const char* throttle;
    bool enabled;
    int failures;
  };
  const std::string goodPin = ParentalPin::create("1357").toJson().dump();
  const Row rows[] = {
      {"", "", false, 0},
      {"{", R"({"failures":3})", false, 3},
      {"[]", "[]", false, 0},
      {R"({"salt":1,"hash":"x"})", "not json", false, 0},
      {R"({"salt":"s"})", R"({"failures":"3"})", false, 0},
      {goodPin.c_str(), "{", true, 0},
      {goodPin.c_str(), R"({"failures":2,"lockedUntil":"garbage"})", true, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.pin) + " | " + r.throttle);
    RecordingStore damaged;
    damaged.setString(kParentalPinKey, r.pin);
    damaged.setString(kParentalThrottleKey, r.throttle);
    ParentalControl parental(damaged);
    EXPECT_EQ(parental.enabled(), r.enabled);
    EXPECT_EQ(parental.locked(), r.enabled);
    EXPECT_EQ(parental.throttle().failures, r.failures);
    EXPECT_FALSE(parental.throttle().isLockedAt(now));
  }
}

// A lock-out written while the clock ran years ahead must not keep the PIN
// out for years once the clock is right again: it waits at most the longest
// lock-out (900 s) and the corrected lock is written back.
TEST_F(ParentalControlTest, LockOutFromAWrongClockWaitsAtMostTheLongestStep) {
  {
    ParentalControl parental(store);
    parental.enable("2580");
  }
  store.setString(kParentalThrottleKey, R"({"failures":9,"lockedUntil":"2051-01-01T00:00:00.000Z"})");

  ParentalControl parental(store);
  expectCheck(parental.unlock("2580"), false, 0, 900s);
  EXPECT_EQ(store.json(kParentalThrottleKey)["lockedUntil"], "2024-05-01T12:15:00.000Z");
  now += 899s;
  expectCheck(parental.unlock("2580"), false, 0, 1s);
  now += 1s;
  expectCheck(parental.unlock("2580"), true, 0, 0ms);

  // The same when the clock is moved back after a lock-out was set.
  for (int i = 0; i < 5; ++i) (void)parental.unlock("0000");
  EXPECT_EQ(parental.throttle().remainingAt(now), 30s);
  now -= 24h;
  expectCheck(parental.unlock("2580"), false, 0, 900s);
  now += 900s;
  EXPECT_TRUE(parental.unlock("2580").ok);
}

TEST_F(ParentalControlTest, UnlockWindowLastsTenMinutesFromEachRightPin) {
  ParentalControl parental(store);
  parental.enable("2580");
  const SystemTime t = now;
  ASSERT_TRUE(parental.unlock("2580").ok);
  const auto first = parental.window();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->until, t + 600s);
  EXPECT_FALSE(parental.lockedAt(t + 599s));
  EXPECT_TRUE(parental.lockedAt(t + 600s));

  // A wrong PIN while unlocked changes nothing about the window.
  now = t + 100s;
  EXPECT_FALSE(parental.unlock("1111").ok);
  EXPECT_EQ(parental.window()->generation, first->generation);

  // A further right PIN restarts the full window under a new generation; the
  // timer of the first window can no longer close it.
  now = t + 300s;
  ASSERT_TRUE(parental.unlock("2580").ok);
  const auto second = parental.window();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->until, t + 900s);
  EXPECT_NE(second->generation, first->generation);
  EXPECT_FALSE(parental.endWindow(first->generation));
  EXPECT_FALSE(parental.lockedAt(t + 899s));
  EXPECT_TRUE(parental.lockedAt(t + 900s));
  EXPECT_TRUE(parental.endWindow(second->generation));
  EXPECT_TRUE(parental.locked());
  EXPECT_FALSE(parental.endWindow(second->generation));

  ASSERT_TRUE(parental.unlock("2580").ok);
  EXPECT_TRUE(parental.lock());
  EXPECT_TRUE(parental.locked());
  EXPECT_FALSE(parental.lock());
}

TEST_F(ParentalControlTest, ChangePin) {
  ParentalControl parental(store);
  parental.enable("2580");
  ASSERT_TRUE(parental.unlock("2580").ok);
  const std::string storedBefore = *store.getString(kParentalPinKey);

  // An invalid new PIN is refused before the current one is checked: no
  // failure is counted even though the current PIN is wrong too.
  try {
    (void)parental.changePin("0000", "12a4");
    ADD_FAILURE() << "no error";
  } catch (const PinFormatError& e) {
    EXPECT_EQ(e.argumentName(), "next");
  }
  EXPECT_EQ(parental.throttle().failures, 0);

  expectCheck(parental.changePin("0000", "97531"), false, 4, 0ms);
  EXPECT_EQ(*store.getString(kParentalPinKey), storedBefore);
  EXPECT_TRUE(parental.unlock("2580").ok);

  expectCheck(parental.changePin("2580", "97531"), true, 0, 0ms);
  EXPECT_NE(*store.getString(kParentalPinKey), storedBefore);
  EXPECT_FALSE(parental.locked());  // the unlock state is unchanged
  EXPECT_FALSE(parental.unlock("2580").ok);
  EXPECT_TRUE(parental.unlock("97531").ok);
  ParentalControl restarted(store);
  EXPECT_TRUE(restarted.unlock("97531").ok);
}

TEST_F(ParentalControlTest, DisableRemovesBothKeys) {
  ParentalControl parental(store);
  parental.enable("2580");
  expectCheck(parental.disable("1111"), false, 4, 0ms);
  EXPECT_TRUE(parental.enabled());

  ASSERT_TRUE(parental.unlock("2580").ok);
  expectCheck(parental.disable("2580"), true, 0, 0ms);
  EXPECT_FALSE(parental.enabled());
  EXPECT_FALSE(parental.locked());
  EXPECT_EQ(parental.window(), std::nullopt);
  EXPECT_EQ(parental.throttle(), PinThrottle::zero);
  EXPECT_EQ(store.getString(kParentalPinKey), std::nullopt);
  EXPECT_EQ(store.getString(kParentalThrottleKey), std::nullopt);
  EXPECT_FALSE(ParentalControl(store).enabled());

  // Enabling again starts from scratch.
  parental.enable("1111");
  EXPECT_TRUE(parental.locked());
  EXPECT_TRUE(parental.unlock("1111").ok);
}

TEST_F(ParentalControlTest, StoreFailures) {
  ParentalControl parental(store);
  parental.enable("2580");
  store.failing = true;
  // Persisting a check swallows the failure; the count is kept in memory.
  expectCheck(parental.unlock("1111"), false, 4, 0ms);
  EXPECT_EQ(parental.throttle().failures, 1);
  // A removal that cannot be persisted makes disable fail, but the control
  // is off in memory.
  EXPECT_THROW((void)parental.disable("2580"), ParentalStoreError);
  EXPECT_FALSE(parental.enabled());
}

TEST_F(ParentalControlTest, PinNeverReachesTheLogOrTheStoreInTheClear) {
  ParentalControl parental(store);
  parental.enable("86420");
  store.failing = true;  // makes the control log its failed writes
  (void)parental.unlock("86421");
  (void)parental.changePin("86420", "75319");
  store.failing = false;
  (void)parental.unlock("75319");
  std::lock_guard lock(logMutex);
  EXPECT_FALSE(logLines.empty());
  for (const std::string& line : logLines) {
    for (const char* pin : {"86420", "86421", "75319"}) EXPECT_EQ(line.find(pin), std::string::npos) << line;
  }
  for (auto key : {kParentalPinKey, kParentalThrottleKey}) {
    const std::string text = store.getString(key).value_or("");
    for (const char* pin : {"86420", "86421", "75319"}) EXPECT_EQ(text.find(pin), std::string::npos) << text;
  }
}

// Many wrong PINs checked at the same moment from several threads: every one
// is either counted or refused by the lock-out it helped to cause; none is
// lost. Exactly five are counted (attempts left 4, 3, 2, 1, 0 once each) and
// the rest meet the 30 s lock.
TEST_F(ParentalControlTest, SimultaneousChecksNeverLoseAFailure) {
  constexpr int kThreads = 12;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    RecordingStore roundStore;
    ParentalControl parental(roundStore);
    parental.enable("2580");

    std::mutex m;
    std::condition_variable cv;
    bool go = false;
    std::vector<PinCheck> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        {
          std::unique_lock lock(m);
          cv.wait(lock, [&] { return go; });
        }
        results[i] = parental.unlock("1111");
      });
    }
    {
      std::lock_guard lock(m);
      go = true;
    }
    cv.notify_all();
    for (auto& t : threads) t.join();

    // With the clock standing still, the fifth counted check and the refused
    // ones all report the 30 s lock; the first four carry attempts left 4..1
    // once each, and the stored count must be exactly five.
    std::vector<int> counted;
    int lockedOut = 0;
    for (const PinCheck& r : results) {
      EXPECT_FALSE(r.ok);
      if (r.attemptsLeft > 0) {
        counted.push_back(r.attemptsLeft);
        EXPECT_EQ(r.remaining, 0ms);
      } else {
        ++lockedOut;
        EXPECT_EQ(r.remaining, 30s);
      }
    }
    std::sort(counted.begin(), counted.end());
    EXPECT_EQ(counted, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(lockedOut, kThreads - 4);
    EXPECT_EQ(parental.throttle().failures, 5);
    EXPECT_EQ(roundStore.json(kParentalThrottleKey)["failures"], 5);
  }
}

}  // namespace
}  // namespace tavero

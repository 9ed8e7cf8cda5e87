#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "store/protected_file_store.h"
#include "store/protected_store_opener.h"
#include "store/sealed_settings.h"
#include "store/store_exception.h"
#include "store/store_key.h"
#include "support/temp_dir.h"
#include "util/clock.h"

namespace tavero {
namespace {

namespace fs = std::filesystem;

std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeBytes(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// The value of "n" in the sealed file right now (-1 when there is no file).
long sealedCounter(const fs::path& file, const StoreKey& key, const std::string& name = "n") {
  if (!fs::exists(file)) return -1;
  const SettingsMap values = openSealedSettings(readBytes(file), key);
  auto it = values.find(name);
  return it == values.end() ? -1 : std::stol(it->second);
}

class ProtectedFileStoreTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  fs::path folder_ = dir_ / "Tavero";
  fs::path file_ = folder_ / "settings.sealed";
  StoreKey key_ = generateStoreKey();
};

TEST_F(ProtectedFileStoreTest, ReadsSeeWritesAtOnceAndAReopenedStoreSeesThemToo) {
  {
    ProtectedFileStore store(file_, key_);
    EXPECT_EQ(store.getString("selected_source"), std::nullopt);
    store.setString("selected_source", "A1");
    store.setString("lite_mode", "on");
    // Visible before anything was persisted.
    EXPECT_EQ(store.getString("selected_source"), "A1");
    store.setString("selected_source", "B2");
    store.remove("lite_mode");
    store.remove("never_written");
    EXPECT_EQ(store.getString("selected_source"), "B2");
    EXPECT_EQ(store.getString("lite_mode"), std::nullopt);
    EXPECT_TRUE(store.flush());
    EXPECT_FALSE(store.writeFailing());
    EXPECT_EQ(modeOf(file_), 0600u);
    EXPECT_EQ(modeOf(folder_), 0700u);
    // A change right before the store goes away is still persisted.
    store.setString("home_view", "classic");
  }
  ProtectedFileStore reopened(file_, key_);
  EXPECT_EQ(reopened.getString("selected_source"), "B2");
  EXPECT_EQ(reopened.getString("home_view"), "classic");
  EXPECT_EQ(reopened.getString("lite_mode"), std::nullopt);
  EXPECT_EQ(namesIn(folder_), std::set<std::string>{"settings.sealed"});
}

TEST_F(ProtectedFileStoreTest, HundredWritesAreCoalescedAndPersistedInOrder) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  std::vector<long> seenOnDisk;  // "n" in the file before each write
  ProtectedFileStore::Options options;
  options.beforeWrite = [&] {
    seenOnDisk.push_back(sealedCounter(file_, key_));
    if (calls++ == 0) {
      entered.set_value();
      released.wait();
    }
  };
  ProtectedFileStore store(file_, key_, options);
  store.setString("gone", "x");
  store.setString("n", "0");
  entered.get_future().wait();  // the writer is now busy with the first write
  for (int i = 1; i <= 100; ++i) {
    store.setString("n", std::to_string(i));
    if (i == 50) store.remove("gone");
    ASSERT_EQ(store.getString("n"), std::to_string(i));
  }
  release.set_value();
  ASSERT_TRUE(store.flush());

  // One write was under way; the 100 changes made meanwhile became one write.
  EXPECT_EQ(store.writeCount(), 2u);
  EXPECT_EQ(seenOnDisk, (std::vector<long>{-1, 0}));
  EXPECT_EQ(sealedCounter(file_, key_), 100);
  ProtectedFileStore reopened(file_, key_);
  EXPECT_EQ(reopened.getString("n"), "100");
  EXPECT_EQ(reopened.getString("gone"), std::nullopt);
}

TEST_F(ProtectedFileStoreTest, ConcurrentWritersNeverSeeAnOlderValueWin) {
  constexpr int kWriters = 4;
  constexpr int kWrites = 200;
  std::mutex seenMutex;
  std::map<int, std::vector<long>> seen;  // per writer: its counter on disk before each write
  ProtectedFileStore::Options options;
  options.beforeWrite = [&] {
    std::lock_guard lock(seenMutex);
    for (int w = 0; w < kWriters; ++w) seen[w].push_back(sealedCounter(file_, key_, "w" + std::to_string(w)));
  };
  ProtectedFileStore store(file_, key_, options);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&store, w] {
      for (int i = 1; i <= kWrites; ++i) store.setString("w" + std::to_string(w), std::to_string(i));
    });
  }
  for (auto& t : writers) t.join();
  ASSERT_TRUE(store.flush());
  for (int w = 0; w < kWriters; ++w) {
    SCOPED_TRACE(w);
    EXPECT_TRUE(std::is_sorted(seen[w].begin(), seen[w].end()));
    EXPECT_EQ(sealedCounter(file_, key_, "w" + std::to_string(w)), kWrites);
  }
  EXPECT_LT(store.writeCount(), static_cast<std::uint64_t>(kWriters * kWrites));
}

TEST_F(ProtectedFileStoreTest, AFailedWriteReachesTheCallerAndALaterFlushRecovers) {
  std::mutex mutex;
  std::vector<std::pair<bool, std::string>> states;
  ProtectedFileStore store(file_, key_);
  store.setWriteStateListener([&](bool failing, const std::string& error) {
    std::lock_guard lock(mutex);
    states.emplace_back(failing, error);
  });
  store.setString("sources", "[]");
  ASSERT_TRUE(store.flush());

  // Root ignores permission bits, so make the folder unusable by putting a
  // regular file where it was.
  const fs::path away = dir_ / "away";
  fs::rename(folder_, away);
  writeBytes(folder_, "not a folder");
  store.setString("sources", R"([{"id":"A1"}])");
  EXPECT_FALSE(store.flush());
  EXPECT_TRUE(store.writeFailing());
  EXPECT_FALSE(store.lastWriteError().empty());
  EXPECT_EQ(store.getString("sources"), R"([{"id":"A1"}])");
  EXPECT_FALSE(store.flush()) << "still failing: the retry must fail as well";

  fs::remove(folder_);
  fs::rename(away, folder_);
  EXPECT_TRUE(store.flush());
  EXPECT_FALSE(store.writeFailing());
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_TRUE(states[0].first);
    EXPECT_NE(states[0].second.find(folder_.string()), std::string::npos) << states[0].second;
    EXPECT_FALSE(states[1].first);
  }
  ProtectedFileStore reopened(file_, key_);
  EXPECT_EQ(reopened.getString("sources"), R"([{"id":"A1"}])");
}

// Closing the store (the application ending) writes a change whose write
// failed once more: when the folder is back by then, the change survives;
// when it is not, the store still closes at once and the file keeps what was
// last written.
TEST_F(ProtectedFileStoreTest, ClosingTriesAFailedWriteOnceMore) {
  const fs::path away = dir_ / "away";
  const auto failAWrite = [&](ProtectedFileStore& store, const char* value) {
    fs::rename(folder_, away);
    writeBytes(folder_, "not a folder");
    store.setString("sources", value);
    EXPECT_FALSE(store.flush());
    EXPECT_TRUE(store.writeFailing());
  };
  const auto restoreFolder = [&] {
    fs::remove(folder_);
    fs::rename(away, folder_);
  };
  {
    ProtectedFileStore store(file_, key_);
    store.setString("sources", "[]");
    ASSERT_TRUE(store.flush());
    failAWrite(store, R"([{"id":"A1"}])");
    restoreFolder();
  }
  EXPECT_EQ(ProtectedFileStore(file_, key_).getString("sources"), R"([{"id":"A1"}])");

  std::atomic<int> writes{0};
  {
    ProtectedFileStore store(file_, key_, {.beforeWrite = [&] { ++writes; }});
    failAWrite(store, R"([{"id":"B2"}])");
    writes = 0;
  }
  EXPECT_EQ(writes.load(), 1) << "one more try at closing, not a loop";
  restoreFolder();
  EXPECT_EQ(ProtectedFileStore(file_, key_).getString("sources"), R"([{"id":"A1"}])");
}

TEST_F(ProtectedFileStoreTest, TheFileHoldsNoPlaintext) {
  const std::string password = "Contraseña-del-panel-7731";
  const std::string token = "eyJhbGciOiJIUzI1NiJ9.c2VjcmV0LXRva2Vu";
  {
    ProtectedFileStore store(file_, key_);
    store.setString("sources", R"([{"id":"A1","username":"ana","password":")" + password + R"("}])");
    store.setString("account_session", R"({"token":")" + token + R"("})");
    ASSERT_TRUE(store.flush());
  }
  const std::string bytes = readBytes(file_);
  const std::string rawKey(key_.begin(), key_.end());
  for (const std::string& secret :
       {password, token, std::string("Contrase"), std::string("sources"), std::string("account_session"),
        std::string("username"), rawKey, encodeStoreKey(key_)}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(bytes.find(secret), std::string::npos);
  }
}

TEST_F(ProtectedFileStoreTest, AFileItCannotOpenIsLeftUntouched) {
  {
    ProtectedFileStore store(file_, key_);
    store.setString("device_id", "0123456789ABCDEF");
  }
  const std::string before = readBytes(file_);
  try {
    ProtectedFileStore other(file_, generateStoreKey());
    ADD_FAILURE() << "opened with another key";
  } catch (const StoreException& e) {
    EXPECT_EQ(e.kind(), StoreException::Kind::wrongKey);
  }
  EXPECT_EQ(readBytes(file_), before);
}

TEST(MoveAside, RenamesWithATimeStampAndNeverReplaces) {
  test::TempDir dir;
  const fs::path file = dir / "settings.sealed";
  ScopedAppClock clock([] { return SystemTime(std::chrono::seconds(1'735'787'045)); });  // 2025-01-02 03:04:05 UTC
  writeBytes(file, "first");
  const fs::path first = moveAside(file);
  writeBytes(file, "second");
  const fs::path second = moveAside(file);
  EXPECT_EQ(first.filename(), "settings.sealed.unreadable-20250102T030405Z");
  EXPECT_EQ(second.filename(), "settings.sealed.unreadable-20250102T030405Z-2");
  EXPECT_EQ(readBytes(first), "first");
  EXPECT_EQ(readBytes(second), "second");
  EXPECT_FALSE(fs::exists(file));
  try {
    moveAside(file);
    ADD_FAILURE() << "moved a missing file";
  } catch (const StoreException& e) {
    EXPECT_EQ(e.kind(), StoreException::Kind::fileAccess);
  }
}

// A secret service that cannot be reached or refuses; the only thing these
// tests replace (the working service is exercised against gnome-keyring).
class RefusingKeyProvider final : public StoreKeyProvider {
 public:
  enum class Step { lookup, save };
  RefusingKeyProvider(Step step, StoreException::Kind kind) : step_(step), kind_(kind) {}
  std::optional<std::string> lookup() override {
    ++lookups;
    if (step_ == Step::lookup) throw StoreException(kind_, "secret service says no");
    return std::nullopt;
  }
  void save(const std::string&) override {
    ++saves;
    throw StoreException(kind_, "secret service says no");
  }
  int lookups = 0;
  int saves = 0;

 private:
  Step step_;
  StoreException::Kind kind_;
};

TEST(OpenProtectedStore, FallsBackToMemoryWhenTheKeyIsOutOfReach) {
  using Kind = StoreException::Kind;
  using Step = RefusingKeyProvider::Step;
  struct Row {
    const char* name;
    Step step;
    Kind kind;
    StoreNotice notice;
  };
  const Row rows[] = {
      {"lookup: no service", Step::lookup, Kind::keyUnavailable, StoreNotice::noSecretService},
      {"lookup: refused", Step::lookup, Kind::keyRefused, StoreNotice::secretServiceRefused},
      {"saving a new key: no service", Step::save, Kind::keyUnavailable, StoreNotice::noSecretService},
      {"saving a new key: refused", Step::save, Kind::keyRefused, StoreNotice::secretServiceRefused},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempDir dir;
    const fs::path file = dir / "settings.sealed";
    {
      ProtectedFileStore earlier(file, generateStoreKey());
      earlier.setString("sources", "[]");
    }
    const std::string before = readBytes(file);

    RefusingKeyProvider keys(row.step, row.kind);
    OpenedStore opened = openProtectedStore(file, keys);
    ASSERT_NE(opened.store, nullptr);
    EXPECT_EQ(opened.persistent, nullptr);
    EXPECT_EQ(opened.notice, row.notice) << storeNoticeName(opened.notice);
    EXPECT_EQ(keys.saves, row.step == Step::save ? 1 : 0);
    // The player runs on memory; nothing reaches the disk, the old file stays.
    EXPECT_EQ(opened.store->getString("sources"), std::nullopt);
    opened.store->setString("sources", R"([{"password":"secreto"}])");
    EXPECT_EQ(opened.store->getString("sources"), R"([{"password":"secreto"}])");
    EXPECT_TRUE(opened.store->flush());
    EXPECT_EQ(readBytes(file), before);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"settings.sealed"});
  }
}

TEST(OpenProtectedStore, AnUnusableFolderGivesMemoryBeforeAskingForTheKey) {
  test::TempDir dir;
  writeBytes(dir / "blocker", "a file where a folder should be");
  RefusingKeyProvider keys(RefusingKeyProvider::Step::lookup, StoreException::Kind::keyRefused);
  OpenedStore opened = openProtectedStore(dir / "blocker" / "Tavero" / "settings.sealed", keys);
  EXPECT_EQ(opened.persistent, nullptr);
  EXPECT_EQ(opened.notice, StoreNotice::storageUnusable);
  EXPECT_EQ(keys.lookups, 0);
  opened.store->setString("lite_mode", "on");
  EXPECT_EQ(opened.store->getString("lite_mode"), "on");
}

}  // namespace
}  // namespace tavero

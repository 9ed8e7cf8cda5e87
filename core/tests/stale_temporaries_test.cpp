// Temporary files of interrupted writes: every store removes its own stale
// ones when it opens, keeps young ones (a write may still be running in
// another process) and touches nothing else in its folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "epg/epg_cache.h"
#include "library/library_controller.h"
#include "store/protected_file_store.h"
#include "store/store_key.h"
#include "store/store_keys.h"
#include "support/manual_scheduler.h"
#include "support/temp_dir.h"
#include "support/test_seal.h"
#include "util/atomic_file.h"
#include "util/instant.h"
#include "util/json.h"

namespace tavero {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kSettingsName = "settings.sealed";
constexpr std::string_view kGuideSource = "src-1";
constexpr std::string_view kGuideName = "epg_src-1.json.gz";

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

void makeFile(const fs::path& file, fs::file_time_type::duration age) {
  std::ofstream(file, std::ios::binary) << "partial";
  fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

std::vector<fs::path> temporariesOf(const fs::path& dir, std::string_view targetName) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (isTemporaryFileOf(entry.path().filename().string(), targetName)) found.push_back(entry.path());
  }
  return found;
}

// Whether a temporary file of the target younger than the age limit is there.
bool hasFreshTemporary(const fs::path& dir, std::string_view targetName) {
  const auto now = fs::file_time_type::clock::now();
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    std::error_code timeError;
    if (isTemporaryFileOf(it->path().filename().string(), targetName) &&
        !isStaleTemporary(it->path(), now, timeError) && !timeError) {
      return true;
    }
  }
  return false;
}

// A guide with enough programmes that writing it takes a moment.
std::shared_ptr<const EpgGuide> largeGuide() {
  EpgGuide::ChannelMap channels;
  EpgGuide::ProgrammeMap programmes;
  for (int c = 0; c < 150; ++c) {
    const std::string id = "channel" + std::to_string(c) + ".tv";
    channels.put(id, EpgChannel{id, {"Channel " + std::to_string(c)}, std::nullopt});
    EpgGuide::ProgrammeList list;
    for (int p = 0; p < 40; ++p) {
      const Instant start = utcInstant(2024, 5, 1) + std::chrono::hours(p);
      list.push_back(Programme{start, start + std::chrono::hours(1), "Show " + std::to_string(c * 100 + p),
                               "A description long enough to matter " + std::to_string(p), "News", std::nullopt,
                               false});
    }
    programmes.put(id, std::move(list));
  }
  return std::make_shared<const EpgGuide>(std::move(channels), std::move(programmes));
}

std::string jsonOf(const EpgSnapshot& snapshot) {
  std::string text;
  snapshot.writeJson([&text](std::string_view piece) { text.append(piece); });
  return text;
}

// One store as the tests see it: how to give it a target file, how a child
// process writes it without end, and how opening it reads the target back.
struct StoreUnderTest {
  std::string label;
  std::string targetName;
  std::function<void(const fs::path& dir)> seed;
  std::function<void(const fs::path& dir)> writeForever;
  std::function<void(const fs::path& dir)> openAndCheck;
};

std::vector<StoreUnderTest> storesUnderTest(const StoreKey& key, const std::shared_ptr<const EpgGuide>& guide) {
  std::vector<StoreUnderTest> stores;

  // The settings: one value holding a counter and a large text derived from
  // it, so a file that is not one whole write cannot pass. (One value: the
  // writer thread may seal the map between two separate changes.)
  const auto recordFor = [](long n) {
    return std::to_string(n) + ":" + std::string(200'000, static_cast<char>('a' + n % 26));
  };
  stores.push_back(StoreUnderTest{"settings", std::string(kSettingsName),
                                  [key, recordFor](const fs::path& dir) {
                                    ProtectedFileStore store(dir / kSettingsName, key);
                                    store.setString("record", recordFor(0));
                                    ASSERT_TRUE(store.flush());
                                  },
                                  [key, recordFor](const fs::path& dir) {
                                    ProtectedFileStore store(dir / kSettingsName, key);
                                    for (long n = 1; n < 100'000; ++n) {
                                      store.setString("record", recordFor(n));
                                      store.flush();
                                    }
                                  },
                                  [key, recordFor](const fs::path& dir) {
                                    ProtectedFileStore store(dir / kSettingsName, key);
                                    const std::optional<std::string> record = store.getString("record");
                                    ASSERT_TRUE(record.has_value());
                                    const std::size_t colon = record->find(':');
                                    ASSERT_NE(colon, std::string::npos);
                                    const long n = std::stol(record->substr(0, colon));
                                    EXPECT_EQ(*record, recordFor(n)) << "n = " << n;
                                  }});

  // The library keeps its books in the same sealed file; favourites only
  // grow, so the one from before the writes must survive every kill.
  stores.push_back(StoreUnderTest{"library", std::string(kSettingsName),
                                  [key](const fs::path& dir) {
                                    ProtectedFileStore store(dir / kSettingsName, key);
                                    test::ManualScheduler scheduler;
                                    LibraryController library(store, scheduler);
                                    library.toggleFavorite("s1", "movie:seed");
                                    ASSERT_TRUE(store.flush());
                                  },
                                  [key](const fs::path& dir) {
                                    ProtectedFileStore store(dir / kSettingsName, key);
                                    test::ManualScheduler scheduler;
                                    LibraryController library(store, scheduler);
                                    // Goes on after the last favourite a killed run kept, so
                                    // every toggle adds one.
                                    const std::size_t first = library.favorites("s1").size();
                                    for (std::size_t n = first == 0 ? 0 : first - 1; n < 100'000; ++n) {
                                      library.toggleFavorite("s1", "movie:" + std::to_string(n));
                                      library.recordWatched("s1", "movie:" + std::to_string(n));
                                      store.flush();
                                    }
                                  },
                                  [key](const fs::path& dir) {
                                    ProtectedFileStore store(dir / kSettingsName, key);
                                    const std::optional<std::string> text =
                                        store.getString(storekeys::libraryFavorites);
                                    ASSERT_TRUE(text.has_value());
                                    const std::optional<OrderedJson> json = parseJson(*text);
                                    ASSERT_TRUE(json && json->is_object()) << *text;
                                    test::ManualScheduler scheduler;
                                    LibraryController library(store, scheduler);
                                    const FavoriteBook& favorites = library.favorites("s1");
                                    EXPECT_TRUE(favorites.contains("movie:seed"));
                                    // The seed and then movie:0, movie:1, ... without a gap.
                                    for (std::size_t n = 0; n + 1 < favorites.size(); ++n) {
                                      EXPECT_TRUE(favorites.contains("movie:" + std::to_string(n))) << n;
                                    }
                                  }});

  // The guide cache: the snapshot's time says which write it was.
  stores.push_back(
      StoreUnderTest{"guide", std::string(kGuideName),
                     [guide](const fs::path& dir) {
                       FileEpgCache(dir, test::testSeal()).write(kGuideSource, EpgSnapshot(guide, Instant{}, {"u"}));
                     },
                     [guide](const fs::path& dir) {
                       const FileEpgCache cache(dir, test::testSeal());
                       for (int n = 1; n < 100'000; ++n) {
                         cache.write(kGuideSource, EpgSnapshot(guide, Instant{} + std::chrono::seconds(n), {"u"}));
                       }
                     },
                     [guide](const fs::path& dir) {
                       const std::optional<EpgSnapshot> read = FileEpgCache(dir, test::testSeal()).read(kGuideSource);
                       ASSERT_TRUE(read.has_value());
                       EXPECT_EQ(jsonOf(*read), jsonOf(EpgSnapshot(guide, read->fetchedAt(), {"u"})));
                     }});
  return stores;
}

TEST(StaleTemporaries, NamesOfTheAtomicWriter) {
  test::TempDir tmp;
  // The names the writer really makes are recognized, for the right target only.
  const std::string longName(200, 'l');
  const std::string longestTold(kTemporaryStemLimit - 1, 'm');
  for (const std::string& target : {std::string("settings.sealed"), longestTold, longName}) {
    SCOPED_TRACE(target.size());
    AtomicFileWriter writer(tmp / target);
    writer.write("x");
    const std::set<std::string> names = namesIn(tmp.path());
    ASSERT_EQ(names.size(), 1u);
    const std::string& name = *names.begin();
    EXPECT_EQ(isTemporaryFileOf(name, target), target.size() < kTemporaryStemLimit);
    EXPECT_FALSE(isTemporaryFileOf(name, target.substr(1)));
    EXPECT_EQ(temporaryFileStem(name), std::string_view(target).substr(0, kTemporaryStemLimit));
  }

  struct Row {
    std::string name;
    bool ours;
  };
  const std::vector<Row> rows = {
      {".a.json.0123456789AB.tmp", true},    {".a.json.0123456789ab.tmp", false},  // lower-case digits
      {".a.json.0123456789A.tmp", false},                                          // eleven digits
      {".a.json.0123456789ABC.tmp", false},                                        // thirteen
      {".a.json.0123456789AG.tmp", false},                                         // not hex
      {"a.json.0123456789AB.tmp", false},                                          // no leading dot
      {".a.json-0123456789AB.tmp", false},                                         // other separator
      {".a.json.0123456789AB.TMP", false},                                         // other suffix
      {".a.json.0123456789AB.tmp.1", false},                                       // something after it
      {".a.json.x.0123456789AB.tmp", false},                                       // another target's temporary file
      {".xa.json.0123456789AB.tmp", false},  {".a.jso.0123456789AB.tmp", false},  {"a.json", false},
      {"..0123456789AB.tmp", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(isTemporaryFileOf(row.name, "a.json"), row.ours);
  }
  EXPECT_FALSE(isTemporaryFileOf("..0123456789AB.tmp", ""));
}

// Each store, opened on a folder holding its target, temporary files of
// every age and names that look like them.
TEST(StaleTemporaries, EachStoreRemovesOnlyItsOwnStaleTemporariesWhenOpened) {
  const StoreKey key = generateStoreKey();
  for (const StoreUnderTest& store : storesUnderTest(key, largeGuide())) {
    SCOPED_TRACE(store.label);
    test::TempDir tmp;
    const fs::path dir = tmp / "store";
    fs::create_directories(dir);
    store.seed(dir);
    const std::string& t = store.targetName;

    struct Row {
      std::string name;
      fs::file_time_type::duration age;
      bool kept;
      bool folder = false;
    };
    const std::vector<Row> rows = {
        {"." + t + ".0123456789AB.tmp", 2min, false},  // a write that died
        {"." + t + ".00000000000F.tmp", 48h, false},
        {"." + t + ".A0A0A0A0A0A0.tmp", 0s, true},  // a write under way elsewhere
        {"." + t + ".B0B0B0B0B0B0.tmp", 50s, true},
        {"." + t + ".D0D0D0D0D0D0.tmp", -1h, true},         // a time in the future
        {"." + t + ".C0C0C0C0C0C0.tmp", 2min, true, true},  // a folder, not our file
        {"." + t + ".0123456789ab.tmp", 2min, true},        // similar names of others
        {t + ".0123456789AB.tmp", 2min, true},
        {"." + t + ".bak.0123456789AB.tmp", 2min, true},
        {".x" + t + ".0123456789AB.tmp", 2min, true},
        {"." + t + "x.0123456789AB.tmp", 2min, true},
        {"." + t + ".0123456789AB.tmp.old", 2min, true},
        {".sources.json.0123456789AB.tmp", 2min, true},
        {t + ".unreadable-20260101T000000Z", 2min, true},
        {"notes.txt", 2min, true},
    };
    for (const Row& row : rows) {
      if (row.folder) {
        fs::create_directory(dir / row.name);
        fs::last_write_time(dir / row.name, fs::file_time_type::clock::now() - row.age);
      } else {
        makeFile(dir / row.name, row.age);
      }
    }
    // The target itself is old too.
    fs::last_write_time(dir / t, fs::file_time_type::clock::now() - 48h);

    store.openAndCheck(dir);

    std::set<std::string> expected{t};
    for (const Row& row : rows) {
      if (row.kept) expected.insert(row.name);
    }
    EXPECT_EQ(namesIn(dir), expected);
  }
}

TEST(StaleTemporaries, GuideCacheRemovalTakesTheSourcesStaleTemporaries) {
  test::TempDir tmp;
  const FileEpgCache cache(tmp.path(), test::testSeal());
  cache.write(kGuideSource, EpgSnapshot(largeGuide(), Instant{}, {}));
  const std::string stale = "." + std::string(kGuideName) + ".0123456789AB.tmp";
  const std::string fresh = "." + std::string(kGuideName) + ".A0A0A0A0A0A0.tmp";
  const std::string otherSource = ".epg_src-2.json.gz.0123456789AB.tmp";
  makeFile(tmp / stale, 2min);
  makeFile(tmp / fresh, 0s);
  makeFile(tmp / otherSource, 2min);
  cache.remove(kGuideSource);
  EXPECT_EQ(namesIn(tmp.path()), (std::set<std::string>{fresh, otherSource}));
}

// A child writes the store without end and is killed at a random moment
// (every other run: a random moment shortly after a write began), 50 times; between two runs every temporary file left
// so far has grown past the age limit, as between a crash and the next start. Opening the store then leaves at most the
// last run's temporary file, and the target reads back whole.
void killWhileWriting(const StoreUnderTest& store) {
  SCOPED_TRACE(store.label);
  test::TempDir tmp;
  const fs::path dir = tmp / "store";
  fs::create_directories(dir);
  store.seed(dir);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delayMicros(0, 25'000);
  int interrupted = 0;
  for (int run = 0; run < 50; ++run) {
    for (const fs::path& temp : temporariesOf(dir, store.targetName)) {
      fs::last_write_time(temp, fs::file_time_type::clock::now() - kStaleTemporaryAge - 1min);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      try {
        store.writeForever(dir);
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    if (run % 2 == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
    } else {
      // Aimed at a write: wait (briefly) until a temporary file of this run
      // shows, then let the write go on a little.
      const auto giveUp = std::chrono::steady_clock::now() + 2s;
      while (!hasFreshTemporary(dir, store.targetName) && std::chrono::steady_clock::now() < giveUp) {}
      std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random) / 100));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "run " << run << " status " << status;
    if (hasFreshTemporary(dir, store.targetName)) ++interrupted;
  }
  // Many kills land in the middle of a write; otherwise this proves nothing.
  EXPECT_GE(interrupted, 10);

  store.openAndCheck(dir);
  const std::vector<fs::path> left = temporariesOf(dir, store.targetName);
  EXPECT_LE(left.size(), 1u);
  for (const fs::path& temp : left) {
    std::error_code error;
    EXPECT_FALSE(isStaleTemporary(temp, fs::file_time_type::clock::now(), error)) << temp;
    EXPECT_FALSE(error);
  }
  std::set<std::string> allowed{store.targetName};
  for (const fs::path& temp : left) allowed.insert(temp.filename().string());
  EXPECT_EQ(namesIn(dir), allowed);
}

class StaleTemporariesKill : public ::testing::TestWithParam<int> {};

TEST_P(StaleTemporariesKill, KilledWritesLeaveAtMostTheLastTemporary) {
  const StoreKey key = generateStoreKey();
  const std::vector<StoreUnderTest> stores = storesUnderTest(key, largeGuide());
  killWhileWriting(stores.at(static_cast<std::size_t>(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Stores, StaleTemporariesKill, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& store) {
                           return std::string(store.param == 0 ? "settings" : store.param == 1 ? "library" : "guide");
                         });

}  // namespace
}  // namespace tavero

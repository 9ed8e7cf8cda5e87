/*
 * Drives the library controller against a store that logs, delays or refuses writes, under a clock
 * that moves only when a test advances it. A change updates the state in memory, notifies if
 * something visible changed, and writes the affected key as one JSON object with a book per
 * source. Progress alone is held back to one write in 30 seconds unless it is forced or flushed.
 * The tests compare what the controller answers, how often it notified and what reached the store,
 * and the last one repeats this with a real file that a second controller reads.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "library/library_controller.h"
#include "store/protected_file_store.h"
#include "store/store_exception.h"
#include "store/store_key.h"
#include "store/store_keys.h"
#include "support/manual_scheduler.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace tavero {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// A store that records every write with the (virtual) time it was made,
// takes a little real time over each one, and can be made to fail.
class RecordingStore final : public KeyValueStore {
 public:
  struct Write {
    std::string key;
    std::optional<std::string> value;  // none: removal
    milliseconds at;
  };

  explicit RecordingStore(const test::ManualScheduler& scheduler) : scheduler_(scheduler) {}

  std::optional<std::string> getString(std::string_view key) const override { return memory_.getString(key); }
  void setString(std::string_view key, std::string_view value) override {
    slow();
    // Logged before the failure check, so the log holds failed attempts too, while the memory
    // behind it changes only on success.
    writes.push_back({std::string(key), std::string(value), scheduler_.elapsed()});
    if (failing) throw StoreException(StoreException::Kind::writeFailed, "disk on fire");
    memory_.setString(key, value);
  }
  void remove(std::string_view key) override {
    slow();
    writes.push_back({std::string(key), std::nullopt, scheduler_.elapsed()});
    if (failing) throw StoreException(StoreException::Kind::writeFailed, "disk on fire");
    memory_.remove(key);
  }
  // Goes past the log and the failure switch, so a prepared state is not counted as a write by the
  // controller.
  void preset(std::string_view key, std::string_view value) { memory_.setString(key, value); }

  std::vector<Write> writesOf(std::string_view key) const {
    std::vector<Write> out;
    for (const Write& w : writes) {
      if (w.key == key) out.push_back(w);
    }
    return out;
  }

  std::vector<Write> writes;
  bool failing = false;

 private:
  static void slow() { std::this_thread::sleep_for(microseconds(200)); }
  // Held by reference, so the scheduler has to outlive the store.
  const test::ManualScheduler& scheduler_;
  MemoryStore memory_;
};

class LibraryControllerTest : public ::testing::Test {
 protected:
  // The clock starts at 2023-11-14T22:13:20Z and follows the scheduler, which makes stored times
  // predictable. Controllers made in one test share the store and the notification count.
  std::unique_ptr<LibraryController> make() {
    auto controller = std::make_unique<LibraryController>(
        store, scheduler, [this] { return SystemTime(seconds(1'700'000'000)) + scheduler.elapsed(); });
    controller->listen([this] { ++notifications; });
    return controller;
  }
  // The item lasts 100 minutes, so a position in minutes is also its percentage. Its credits
  // window is 240 s, which puts completion at 96 minutes.
  void progress(LibraryController& c, microseconds position, bool force = false, bool ended = false) {
    c.recordProgress("s1", "movie:1", minutes(100), ended, force, position);
  }
  std::size_t progressWrites() const { return store.writesOf(storekeys::libraryProgress).size(); }

  // Has to stay above the store, which takes a reference to it: members are built in this order
  // and destroyed in reverse.
  test::ManualScheduler scheduler;
  RecordingStore store{scheduler};
  int notifications = 0;
};

TEST_F(LibraryControllerTest, ProgressWritesAtMostEveryThirtySecondsUnlessForced) {
  auto c = make();
  // Without a positive duration nothing is recorded, not even when the call is forced or the
  // stream has ended.
  c->recordProgress("s1", "movie:1", microseconds(0), false, true, minutes(1));
  c->recordProgress("s1", "movie:1", seconds(-1), true, true, minutes(1));
  EXPECT_EQ(progressWrites(), 0U);
  EXPECT_FALSE(c->progressOf("s1", "movie:1"));

  progress(*c, seconds(20));
  EXPECT_EQ(progressWrites(), 1U) << "the first observation writes at once";
  // The first write was at 0 s. At 10 s the change stays in memory and is marked dirty; at 30 s
  // the interval is exactly reached, and that is enough to write.
  scheduler.advance(seconds(10));
  progress(*c, seconds(30));
  EXPECT_EQ(progressWrites(), 1U) << "none 10 s later";
  EXPECT_TRUE(c->progressDirty());
  scheduler.advance(seconds(20));
  progress(*c, seconds(50));
  ASSERT_EQ(progressWrites(), 2U) << "written 30 s after the first write";
  EXPECT_EQ(store.writesOf(storekeys::libraryProgress)[1].at, seconds(30));
  scheduler.advance(seconds(1));
  progress(*c, seconds(51), /*force=*/true);
  EXPECT_EQ(progressWrites(), 3U) << "forced 1 s later";
  EXPECT_FALSE(c->progressDirty());

  c->flushProgress();
  EXPECT_EQ(progressWrites(), 3U) << "nothing pending, nothing written";
  // At 36 s only 5 s have passed since the forced write, so the new position waits until the flush
  // writes it. The start time plus 36 s gives the 22:13:56 checked below.
  scheduler.advance(seconds(5));
  progress(*c, seconds(56));
  c->flushProgress();
  ASSERT_EQ(progressWrites(), 4U);
  const auto stored = parseJson(*store.getString(storekeys::libraryProgress));
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["s1"][0]["p"], 56000);
  EXPECT_EQ((*stored)["s1"][0]["t"], "2023-11-14T22:13:56.000Z");
}

TEST_F(LibraryControllerTest, NotifiesOnVisualSteps) {
  auto c = make();
  struct Row {
    microseconds position;
    bool ended;
    bool notifies;
  };
  // Listeners are called when the position passes 15 s, enters another 5 % step or completes the
  // item: 42 / 5 and 44 / 5 both cut to 8, 46 / 5 gives 9. Each row starts from the state the one
  // before it left, so their order matters.
  const Row rows[] = {
      {seconds(10), false, false},                              // untouched -> untouched
      {seconds(15), false, true},                               // passes 15 s
      {seconds(16), false, false}, {minutes(42), false, true},  // 42 %: bucket 8
      {minutes(44), false, false},                              // 44 %: still 8
      {minutes(46), false, true},                               // 46 %: bucket 9
      {minutes(97), false, true},                               // inside the credits: completed
      {minutes(5), false, false},                               // completed stays
      {minutes(5), true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.position.count());
    const int before = notifications;
    progress(*c, row.position, false, row.ended);
    EXPECT_EQ(notifications - before, row.notifies ? 1 : 0);
  }
  EXPECT_TRUE(c->progressOf("s1", "movie:1")->completed);
}

TEST_F(LibraryControllerTest, FavouritesAndHistory) {
  auto c = make();
  // The result is the state after the call: true when the key is now a favourite.
  EXPECT_TRUE(c->toggleFavorite("s1", "movie:1"));
  EXPECT_FALSE(c->toggleFavorite("s1", "movie:1"));
  EXPECT_EQ(store.writesOf(storekeys::libraryFavorites).size(), 2U);
  EXPECT_EQ(*store.getString(storekeys::libraryFavorites), R"({"s1":[]})") << "an emptied book stays";
  c->toggleFavorite("s2", "show:x");
  EXPECT_TRUE(c->isFavorite("s2", "show:x"));
  EXPECT_FALSE(c->isFavorite("s1", "show:x"));

  c->recordWatched("s1", "movie:1");
  scheduler.advance(seconds(5));
  c->recordWatched("s1", "movie:2");
  // Recorded at the same virtual time as movie:2, but later, so it leads the history.
  c->recordWatched("s1", "live:9");
  ASSERT_EQ(c->history("s1").size(), 3U);
  EXPECT_EQ(c->history("s1").entries()[0].key, "live:9");
  progress(*c, minutes(10));
  const int before = notifications;
  const std::size_t writesBefore = store.writes.size();

  // One key that is unknown, and one that exists only under another source.
  c->removeFromHistory("s1", "movie:404");
  c->removeFromHistory("s2", "movie:1");
  EXPECT_EQ(notifications, before);
  EXPECT_EQ(store.writes.size(), writesBefore) << "nothing removed, nothing written";

  // One change across two books: a single notification, then the history is written before the
  // progress. The progress write does not wait for the 30 s interval.
  c->removeFromHistory("s1", "movie:1");
  EXPECT_EQ(notifications, before + 1);
  EXPECT_FALSE(c->progressOf("s1", "movie:1")) << "its resume point went with it";
  ASSERT_EQ(store.writes.size(), writesBefore + 2);
  EXPECT_EQ(store.writes[writesBefore].key, storekeys::libraryHistory);
  EXPECT_EQ(store.writes[writesBefore + 1].key, storekeys::libraryProgress);

  // Removing a key without progress writes the history alone.
  c->removeFromHistory("s1", "movie:2");
  EXPECT_EQ(store.writes.size(), writesBefore + 3);

  progress(*c, minutes(10), true);
  c->recordWatched("s3", "movie:7");
  // Takes the progress of this source along, but leaves its favourites and the other sources
  // alone.
  c->clearHistory("s1");
  EXPECT_TRUE(c->history("s1").isEmpty());
  EXPECT_TRUE(c->progress("s1").isEmpty());
  // A cleared source disappears from the object, unlike an emptied favourites book, which stays as
  // an empty list.
  EXPECT_EQ(*store.getString(storekeys::libraryHistory), R"({"s3":[{"k":"movie:7","t":"2023-11-14T22:13:25.000Z"}]})");
  EXPECT_EQ(*store.getString(storekeys::libraryProgress), "{}");
  EXPECT_EQ(*store.getString(storekeys::libraryFavorites), R"({"s1":[],"s2":["show:x"]})");
  const std::size_t afterClear = store.writes.size();
  // Clearing an empty or unknown source changes nothing, so nothing is written.
  c->clearHistory("s1");
  c->clearHistory("never");
  EXPECT_EQ(store.writes.size(), afterClear);
}

TEST_F(LibraryControllerTest, ReadsEachKeyOnItsOwn) {
  // Damage costs as little as possible: a bad book is lost alone, and a key that does not parse
  // leaves the other two keys readable.
  store.preset(storekeys::libraryFavorites, R"({"a":["movie:1","movie:2"],"b":"damaged","c":["x"]})");
  store.preset(storekeys::libraryHistory, R"({"a":[{"k":"movie:1","t":"2024-01-01T00:00:00Z"}]")");  // cut short
  store.preset(storekeys::libraryProgress, R"({"a":[{"k":"movie:1","p":5000,"d":60000,"t":"2024-01-01T00:00:00Z"}]})");
  auto c = make();
  EXPECT_EQ(c->favorites("a").keys(), (std::vector<std::string>{"movie:1", "movie:2"}));
  EXPECT_TRUE(c->favorites("b").isEmpty());
  EXPECT_TRUE(c->isFavorite("c", "x"));
  EXPECT_TRUE(c->history("a").isEmpty());
  ASSERT_TRUE(c->progressOf("a", "movie:1"));
  EXPECT_EQ(c->progressOf("a", "movie:1")->position, seconds(5));
  // The source order of the stored object is kept on the next write.
  c->toggleFavorite("c", "y");
  // The unreadable book "b" is written back as an empty list, so its damaged text is gone after
  // this write.
  EXPECT_EQ(*store.getString(storekeys::libraryFavorites), R"({"a":["movie:1","movie:2"],"b":[],"c":["y","x"]})");

  store.preset(storekeys::libraryProgress, "[1,2]");
  EXPECT_TRUE(make()->progress("a").isEmpty());
}

TEST_F(LibraryControllerTest, FailingStoreStillChangesAndNotifies) {
  auto c = make();
  store.failing = true;
  EXPECT_TRUE(c->toggleFavorite("s1", "movie:1"));
  c->recordWatched("s1", "movie:1");
  progress(*c, minutes(30));
  // One for each change although each write threw: the exception stays inside the controller, and
  // the state in memory counts.
  EXPECT_EQ(notifications, 3);
  EXPECT_TRUE(c->isFavorite("s1", "movie:1"));
  EXPECT_EQ(c->history("s1").size(), 1U);
  EXPECT_TRUE(c->progressOf("s1", "movie:1"));
  EXPECT_FALSE(c->progressDirty()) << "a failed write is not retried";

  c->clearAll();
  EXPECT_EQ(notifications, 4);
  EXPECT_TRUE(c->favorites("s1").isEmpty());
  // Every removal was tried, in order, though each one failed.
  const auto& w = store.writes;
  // The sizes are unsigned, so the subtractions below would wrap around on a shorter log.
  ASSERT_GE(w.size(), 3U);
  EXPECT_EQ(w[w.size() - 3].key, storekeys::libraryFavorites);
  EXPECT_EQ(w[w.size() - 2].key, storekeys::libraryHistory);
  EXPECT_EQ(w[w.size() - 1].key, storekeys::libraryProgress);
  // No value marks a removal: the key itself is deleted instead of being overwritten with an empty
  // object.
  EXPECT_FALSE(w.back().value);
}

TEST_F(LibraryControllerTest, ClearAllRemovesTheKeys) {
  auto c = make();
  c->toggleFavorite("s1", "movie:1");
  c->recordWatched("s1", "movie:1");
  scheduler.advance(seconds(1));
  progress(*c, minutes(1));
  // The observation before this one was written at once; this one falls inside the interval and is
  // still pending when everything is cleared.
  progress(*c, minutes(2));
  EXPECT_TRUE(c->progressDirty());
  c->clearAll();
  EXPECT_FALSE(c->progressDirty());
  EXPECT_FALSE(store.getString(storekeys::libraryFavorites));
  EXPECT_FALSE(store.getString(storekeys::libraryHistory));
  EXPECT_FALSE(store.getString(storekeys::libraryProgress));
  const std::size_t writes = store.writes.size();
  // A pending change left behind by the clearing would bring the removed key back here.
  c->flushProgress();
  EXPECT_EQ(store.writes.size(), writes);
}

// Writes reach the store in the order of the changes, each with the whole
// state of its moment; through the real file store, slowed down so that
// changes pile up behind a write in progress, the file ends with the newest
// state.
TEST_F(LibraryControllerTest, WritesLandInOrder) {
  auto c = make();
  for (int i = 0; i < 20; ++i) {
    c->toggleFavorite("s1", "movie:" + std::to_string(i));
    // One second more than the interval, so each round writes its progress without force.
    scheduler.advance(seconds(31));
    progress(*c, minutes(i + 1));
  }
  const auto favouriteWrites = store.writesOf(storekeys::libraryFavorites);
  const auto progressWritesList = store.writesOf(storekeys::libraryProgress);
  ASSERT_EQ(favouriteWrites.size(), 20U);
  ASSERT_EQ(progressWritesList.size(), 20U);
  for (std::size_t i = 0; i < 20; ++i) {
    // Write i has to show i + 1 favourites and a position of i + 1 minutes. A state taken later
    // than its own change would give a larger number.
    EXPECT_EQ(parseJson(*favouriteWrites[i].value)->at("s1").size(), i + 1);
    EXPECT_EQ(parseJson(*progressWritesList[i].value)->at("s1")[0]["p"], static_cast<int>((i + 1) * 60000));
  }

  test::TempDir dir;
  const StoreKey key = generateStoreKey();
  std::string expected;
  {
    // The hook sleeps 3 ms while the loop below pauses for only 0.3 ms. The block closes this
    // store before the file is opened again, and the controller, declared after the store, is
    // destroyed before it.
    ProtectedFileStore file(dir / "settings.bin", key, {[] { std::this_thread::sleep_for(milliseconds(3)); }});
    LibraryController real(file, scheduler);
    for (int i = 0; i < 50; ++i) {
      // Fifty toggles over seven titles: movie:0 is hit 8 times and ends up off, the other six 7
      // times each and end up on.
      real.toggleFavorite("s1", "movie:" + std::to_string(i % 7));
      // Forced because the scheduler stands still in this loop, so the interval would never pass.
      // The last position is 20 + 49 = 69 s.
      real.recordProgress("s1", "movie:1", minutes(100), false, true, seconds(20 + i));
      std::this_thread::sleep_for(microseconds(300));
    }
    expected = *file.getString(storekeys::libraryFavorites);
    // The flush has to succeed before the store goes away, as the reopened file is compared with
    // the state read just above.
    ASSERT_TRUE(file.flush());
  }
  ProtectedFileStore reopened(dir / "settings.bin", key);
  EXPECT_EQ(reopened.getString(storekeys::libraryFavorites), expected);
  LibraryController back(reopened, scheduler);
  EXPECT_EQ(back.progressOf("s1", "movie:1")->position, seconds(69));
}

}  // namespace
}  // namespace tavero

/*
 * Drives a LibraryControllerObject over an in-memory store and checks that its calls change the
 * library, raise the changed signal and reach the store. The first test walks one object through
 * favourites, history, progress and clearing, and each step counts on what the earlier ones left,
 * so their order matters. The second test hands one store from a destroyed object to a new one,
 * which must read the favourite and the progress back.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app/library_controller_object.h"
#include "store/store_keys.h"
#include "support/manual_scheduler.h"
#include "util/json.h"

namespace tavero {
namespace {

using std::chrono::seconds;

class LibraryObjectTest : public ::testing::Test {
 protected:
};

TEST_F(LibraryObjectTest, ForwardsChangesAndSignals) {
  MemoryStore store;
  test::ManualScheduler scheduler;
  LibraryControllerObject library(store, &scheduler, [] { return SystemTime(seconds(1'700'000'000)); });
  int heard = 0;
  QObject::connect(&library, &LibraryControllerObject::changed, [&] { ++heard; });

  EXPECT_TRUE(library.toggleFavorite("s1", "movie:1"));
  EXPECT_TRUE(library.isFavorite("s1", "movie:1"));
  EXPECT_EQ(library.favoriteKeys("s1"), QStringList{"movie:1"});
  library.recordWatched("s1", "movie:1");
  const QVariantList rows = library.history("s1");
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].toMap()["key"].toString(), "movie:1");
  EXPECT_EQ(rows[0].toMap()["watchedAtMs"].toLongLong(), 1'700'000'000'000LL);

  library.recordProgress("s1", "movie:1", 6'000'000, false, false, 3'000'000);
  const QVariantMap p = library.progressOf("s1", "movie:1");
  EXPECT_EQ(p["positionMs"].toLongLong(), 3'000'000);
  EXPECT_DOUBLE_EQ(p["fraction"].toDouble(), 0.5);
  EXPECT_TRUE(p["inProgress"].toBool());
  EXPECT_TRUE(library.progressOf("s1", "movie:2").isEmpty());
  // Three changes so far, one signal each: the favourite, the history entry and the first
  // progress. The reads between them raise none.
  EXPECT_EQ(heard, 3);
  EXPECT_EQ(library.revision(), 3);
  EXPECT_TRUE(store.getString(storekeys::libraryProgress).has_value());

  // Unforced and not yet due: kept in memory until flushed.
  library.recordProgress("s1", "movie:1", 6'000'000, false, false, 3'010'000);
  EXPECT_EQ((*parseJson(*store.getString(storekeys::libraryProgress)))["s1"][0]["p"], 3'000'000);
  library.flushProgress();
  EXPECT_EQ((*parseJson(*store.getString(storekeys::libraryProgress)))["s1"][0]["p"], 3'010'000);
  library.recordProgress("s1", "movie:1", 6'000'000, true, true, 5'990'000);  // ended at the end
  // Repeated keys count each time: movie:1 is completed and listed twice, movie:9 has no progress,
  // so the result is 2.
  EXPECT_EQ(library.completedCount("s1", {"movie:1", "movie:1", "movie:9"}), 2);
  // Two progress writes and a flush since the count of 3 add only one signal between them.
  EXPECT_EQ(heard, 4);

  library.clearAll();
  EXPECT_EQ(heard, 5);
  EXPECT_FALSE(store.getString(storekeys::libraryFavorites).has_value());
  EXPECT_TRUE(library.favoriteKeys("s1").isEmpty());
}

TEST_F(LibraryObjectTest, ReadsWhatAnEarlierRunWrote) {
  MemoryStore store;
  {
    LibraryControllerObject first(store);
    first.toggleFavorite("s1", "show:x");
    first.recordProgress("s1", "movie:1", 6'000'000, false, true, 100'000);
  }
  LibraryControllerObject second(store);
  EXPECT_TRUE(second.isFavorite("s1", "show:x"));
  EXPECT_EQ(second.progressOf("s1", "movie:1")["positionMs"].toLongLong(), 100'000);
}

}  // namespace
}  // namespace tavero

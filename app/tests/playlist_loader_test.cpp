// The Qt side of loading: results, failures and progress arrive on the GUI
// thread, cancelled loads deliver nothing and write nothing, and the snapshot
// caches read and remove off the GUI thread.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/playlist_loader.h"
#include "app/playlist_snapshot_cache.h"
#include "models/playlist_snapshot.h"
#include "support/fake_iptv_panel.h"
#include "support/temp_dir.h"
#include "support/qt_wait.h"

namespace tavero {
namespace {

using test::waitFor;

using std::chrono::milliseconds;
using test::FakeIptvPanel;
using test::Route;
using test::TempDir;

// The 400 ms timeouts let a load that never finishes fail quickly. Tests that need a load to stay
// open raise the limit to 20 s instead.
class QtLoadTest : public ::testing::Test {
 protected:
  // The 50 ms progress interval has to stay well below the time a slowed transfer takes, or a test
  // would see too few reports.
  static PlaylistLoaderOptions quickOptions() {
    PlaylistLoaderOptions o;
    o.timeout = milliseconds(400);
    o.loginTimeout = milliseconds(400);
    o.progressInterval = std::chrono::microseconds(50'000);
    return o;
  }

  static test::FakeListOptions smallList() {
    test::FakeListOptions o;
    o.entries = 120;
    return o;
  }
};

TEST_F(QtLoadTest, ProgressAndResultArriveOnTheGuiThread) {
  FakeIptvPanel panel(smallList());
  panel.setListRoute([](Route& r) {
    // The extra byte keeps the body to at most eight chunks: 8,007 bytes go out in chunks of
    // 1,001, where a plain division would give 1,000 and a ninth chunk. With 20 ms per chunk the
    // transfer outlasts one 50 ms progress interval and still stays well under the 400 ms timeout.
    r.chunkSize = r.body.size() / 8 + 1;
    r.chunkDelay = milliseconds(20);
  });
  TempDir dir;
  HttpPlaylistLoader loader({}, quickOptions());
  QObject context;
  const auto source = std::make_shared<const XtreamSource>(panel.xtreamSource());
  const auto path = dir / playlistSnapshotFileName(playlistCacheKey(*source));
  // The test body runs on the thread that also runs the event loop, so its id is the one every
  // callback has to match.
  const Qt::HANDLE gui = QThread::currentThreadId();

  std::vector<PlaylistLoadProgress> reports;
  bool progressOffThread = false;
  std::optional<Playlist> result;
  loader.load(
      source, &context,
      [&](const PlaylistLoadProgress& p) {
        // The flag is sticky: one report from another thread keeps it true, however many correct
        // ones follow.
        progressOffThread = progressOffThread || QThread::currentThreadId() != gui;
        reports.push_back(p);
      },
      path, {},
      [&](Playlist p) {
        EXPECT_EQ(QThread::currentThreadId(), gui);
        result = std::move(p);
      },
      [](std::exception_ptr) { ADD_FAILURE() << "no failure expected"; });
  // Deliveries need a running event loop, which waitFor provides; blocking here in any other way
  // would keep the result from arriving.
  ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
  EXPECT_FALSE(progressOffThread);
  EXPECT_EQ(result->channels().size(), panel.entries().size());
  EXPECT_TRUE(result->hasCatalog());
  // Two reports are the least that can show both ends: the first before any byte has arrived, and
  // the last in the processing stage.
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front().bytes, 0);
  EXPECT_EQ(reports.back().stage, PlaylistLoadStage::processing);  // every report came before the result
  // Nothing waits between the result and this read, so the snapshot must already be complete on
  // disk.
  EXPECT_TRUE(readPlaylistSnapshotSync(path));
}

TEST_F(QtLoadTest, EveryFailureReachesTheCaller) {
  FakeIptvPanel panel(smallList());
  HttpPlaylistLoader loader({}, quickOptions());
  QObject context;
  // One load's ending. A success sets only done, so the optionals stay empty and the comparisons
  // below fail instead of the wait timing out.
  struct Outcome {
    bool done = false;
    std::optional<PlaylistLoadFailure> failure;
    std::optional<int> status;
    bool other = false;
  };
  // Runs one load to its end and returns a copy of the outcome. The callbacks share ownership of
  // the outcome because they can outlive this call if the wait gives up first. No snapshot path is
  // passed, so these loads have nowhere to write.
  const auto run = [&](std::shared_ptr<const PlaylistSource> source) {
    auto outcome = std::make_shared<Outcome>();
    loader.load(
        source, &context, {}, std::nullopt, {}, [outcome](Playlist) { outcome->done = true; },
        [outcome](std::exception_ptr e) {
          outcome->done = true;
          // An exception_ptr can be examined only by rethrowing it. The specific handler stands
          // before the catch-all, which would otherwise take the load failures too.
          try {
            std::rethrow_exception(e);
          } catch (const PlaylistLoadException& failure) {
            outcome->failure = failure.failure();
            outcome->status = failure.status();
          } catch (...) {
            outcome->other = true;
          }
        });
    EXPECT_TRUE(waitFor([&] { return outcome->done; }));
    return *outcome;
  };

  panel.setListRoute([](Route& r) { r.status = 404; });
  Outcome o = run(std::make_shared<const M3uUrlSource>(panel.m3uSource()));
  EXPECT_EQ(o.failure, PlaylistLoadFailure::httpStatus);
  EXPECT_EQ(o.status, 404);

  // The body is emptied but no error status is set: an answer without content is a failure of its
  // own kind, not an empty playlist.
  panel.setListRoute([](Route& r) { r.body.clear(); });
  o = run(std::make_shared<const M3uUrlSource>(panel.m3uSource()));
  EXPECT_EQ(o.failure, PlaylistLoadFailure::empty);

  // The list route still serves the empty body from the step above, so getting unauthorized rather
  // than empty shows that the login answer decides first.
  panel.setLoginAnswer(FakeIptvPanel::LoginAnswer::rejectedNumber);
  o = run(std::make_shared<const XtreamSource>(panel.xtreamSource()));
  EXPECT_EQ(o.failure, PlaylistLoadFailure::unauthorized);

  // Not a load failure (an address that cannot be used): still a failure.
  o = run(std::make_shared<const M3uUrlSource>("S", "s", "ftp://127.0.0.1/x.m3u"));
  EXPECT_TRUE(o.other);
  EXPECT_FALSE(o.failure);
}

TEST_F(QtLoadTest, ACancelledLoadDeliversNothingAndWritesNoSnapshot) {
  FakeIptvPanel panel(smallList());
  // The server goes quiet after 500 bytes, which leaves the load part-way: it has something to
  // report but cannot finish.
  panel.setListRoute([](Route& r) { r.stallAfter = 500; });
  PlaylistLoaderOptions options = quickOptions();
  // With the usual 400 ms the stalled load could time out by itself, and a failure would be
  // mistaken for an effect of cancelling.
  options.timeout = milliseconds(20'000);
  HttpPlaylistLoader loader({}, options);
  TempDir dir;
  QObject context;
  const auto path = dir / "playlist_S_0123456789ab.json.gz";
  int reports = 0;
  int outcomes = 0;
  auto handle = loader.load(
      std::make_shared<const M3uUrlSource>(panel.m3uSource()), &context,
      [&](const PlaylistLoadProgress&) { ++reports; }, path, {}, [&](Playlist) { ++outcomes; },
      [&](std::exception_ptr) { ++outcomes; });
  // Waiting for a first report makes sure that the cancel meets a running load and not one that
  // has yet to start.
  ASSERT_TRUE(waitFor([&] { return reports > 0; }));
  // The event loop does not run between this copy and the cancel, so no report can slip in
  // uncounted.
  const int reportsAtCancel = reports;
  handle->cancel();
  // The loop has to run after the cancel, or deliveries already queued would go unnoticed. 300 ms
  // covers six progress intervals.
  test::spin(300);
  // Both callbacks raise the same counter: cancelling is reported neither as a result nor as a
  // failure.
  EXPECT_EQ(outcomes, 0);
  EXPECT_EQ(reports, reportsAtCancel);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(QtLoadTest, DestroyingTheLoaderStopsItsLoads) {
  FakeIptvPanel panel(smallList());
  panel.setListRoute([](Route& r) { r.stallAfter = 500; });
  PlaylistLoaderOptions options = quickOptions();
  options.timeout = milliseconds(20'000);
  // Held by pointer so that the test can destroy the loader while its load is still open.
  auto loader = std::make_unique<HttpPlaylistLoader>(HttpClient{}, options);
  QObject context;
  int outcomes = 0;
  loader->load(
      std::make_shared<const M3uUrlSource>(panel.m3uSource()), &context, {}, std::nullopt, {},
      [&](Playlist) { ++outcomes; }, [&](std::exception_ptr) { ++outcomes; });
  // Once the server has seen the request, the load is really under way and the destructor has
  // something to stop.
  ASSERT_TRUE(panel.server().waitForRequests(1, milliseconds(5'000)));
  QElapsedTimer timer;
  timer.start();
  loader.reset();
  // The stalled transfer would hold on for up to 20 s, so staying below 2 s shows that the
  // destructor interrupts it rather than waiting it out.
  EXPECT_LT(timer.elapsed(), 2'000);
  // Gives any delivery queued before the destruction its chance to show up.
  test::spin(100);
  EXPECT_EQ(outcomes, 0);
}

TEST_F(QtLoadTest, FileCacheReadsRemovesAndNamesSnapshots) {
  TempDir dir;
  FilePlaylistSnapshotCache cache(dir / "playlists");
  QObject context;
  const M3uUrlSource source("A", "a", "http://host/list.m3u");
  const std::string key = playlistCacheKey(source);
  const auto path = cache.pathFor(key);
  ASSERT_TRUE(path);
  // The literal pins the file name. If the key or the name pattern changes, snapshots already on
  // disk are no longer found.
  EXPECT_EQ(*path, dir / "playlists" / "playlist_A_34cf5135eba9.json.gz");

  // Turns the asynchronous read into a plain call. The separate done flag is needed because a
  // missing snapshot also answers, with an empty optional.
  const auto readKey = [&](const std::string& k) {
    bool done = false;
    std::optional<PlaylistSnapshot> snapshot;
    cache.read(k, &context, [&](std::optional<PlaylistSnapshot> s) {
      snapshot = std::move(s);
      done = true;
    });
    EXPECT_TRUE(waitFor([&] { return done; }));
    return snapshot;
  };
  EXPECT_FALSE(readKey(key));  // nothing yet

  ChannelList channels;
  channels.emplace_back("One", "http://host/live/u/p/1.ts");
  ASSERT_TRUE(writePlaylistSnapshotSync(*path, Playlist(std::move(channels))));
  // This name also begins with "playlist_A_", so a removal that matched on the prefix alone would
  // delete the snapshot of source "A_B" together with that of "A".
  const auto other = dir / "playlists" / "playlist_A_B_0123456789ab.json.gz";
  ASSERT_TRUE(writePlaylistSnapshotSync(other, Playlist()));
  const auto snapshot = readKey(key);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->playlist.channels().at(0).name(), "One");

  bool removed = false;
  cache.remove("A", &context, [&] { removed = true; });
  ASSERT_TRUE(waitFor([&] { return removed; }));
  EXPECT_FALSE(std::filesystem::exists(*path));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_FALSE(readKey(key));

  // Removing from a folder that does not exist still reports done.
  FilePlaylistSnapshotCache missing(dir / "missing");
  // Reset first, or the true left over from the earlier removal would end the next wait at once.
  removed = false;
  missing.remove("A", &context, [&] { removed = true; });
  EXPECT_TRUE(waitFor([&] { return removed; }));
}

TEST_F(QtLoadTest, NoCacheKeepsNothing) {
  NoPlaylistSnapshotCache cache;
  QObject context;
  EXPECT_FALSE(cache.pathFor("A_0123456789ab"));
  bool done = false;
  // Starts as false, so only a callback that really received an empty optional can set it.
  bool empty = false;
  cache.read("A_0123456789ab", &context, [&](std::optional<PlaylistSnapshot> s) {
    done = true;
    empty = !s;
  });
  EXPECT_FALSE(done);  // answered later, like a real read
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_TRUE(empty);

  TempDir dir;
  // The factory hands back the common interface, and the cast reveals which cache was chosen:
  // without a folder, the one that keeps nothing.
  EXPECT_TRUE(dynamic_cast<NoPlaylistSnapshotCache*>(makePlaylistSnapshotCache(std::nullopt).get()));
  const auto file = makePlaylistSnapshotCache(dir.path());
  // Only borrowed from file, which must stay alive while this pointer is used.
  const auto* fileCache = dynamic_cast<FilePlaylistSnapshotCache*>(file.get());
  ASSERT_TRUE(fileCache);
  EXPECT_EQ(fileCache->directory(), dir / "playlists");
}

}  // namespace
}  // namespace tavero

// Loading a source against the fake panel on loopback: every failure kind,
// the login rules, progress, cancellation and the snapshot the load leaves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "m3u/m3u_parser.h"
#include "models/playlist_snapshot.h"
#include "sources/playlist_loader.h"
#include "support/fake_iptv_panel.h"
#include "support/refusing_port.h"
#include "support/temp_dir.h"
#include "support/test_seal.h"
#include "util/utf8.h"

namespace tavero {
namespace {

using std::chrono::milliseconds;
using test::FakeIptvPanel;
using test::FakeListOptions;
using test::RefusingPort;
using test::Route;
using test::TempDir;
using Clock = std::chrono::steady_clock;

// Short time-outs, so the time-out cases end in well under a second.
PlaylistLoaderOptions quickOptions() {
  PlaylistLoaderOptions o;
  // The cases are built around these 400 ms: delays of 150 ms must pass, delays of 1 000 and 1 200
  // ms must not. Changing one side means moving the other with it.
  o.timeout = milliseconds(400);
  o.loginTimeout = milliseconds(400);
  o.totalTimeout = milliseconds(10'000);
  o.progressInterval = std::chrono::microseconds(100'000);
  return o;
}

FakeListOptions smallList(std::size_t entries = 150) {
  FakeListOptions o;
  o.entries = entries;
  return o;
}

std::vector<std::string> namesOf(const Playlist& p) {
  std::vector<std::string> names;
  for (const auto& c : p.channels()) names.emplace_back(c.name());
  return names;
}

// The snapshot target of a file, sealed with the test seal.
std::optional<SnapshotTarget> sealedAt(const std::filesystem::path& path) {
  return SnapshotTarget{path, test::testSeal()};
}

// The failure of a load, or nothing when it succeeded.
std::optional<PlaylistLoadException> failureOf(const SyncPlaylistLoader& loader, const PlaylistSource& source,
                                               const std::optional<SnapshotTarget>& snapshot = {}) {
  // Just this type is turned into a value; an unrelated exception leaves the helper and fails the
  // test that called it. The loaded playlist is dropped.
  try {
    (void)loader.load(source, {}, snapshot);
  } catch (const PlaylistLoadException& e) {
    return e;
  }
  return std::nullopt;
}

TEST(PlaylistLoader, PanelListLoadsParsesAndWritesItsSnapshot) {
  FakeIptvPanel panel(smallList());
  TempDir dir;
  const SyncPlaylistLoader loader({}, quickOptions());
  const XtreamSource source = panel.xtreamSource();
  const auto path = dir / playlistSnapshotFileName(playlistCacheKey(source));

  const Playlist playlist = loader.load(source, {}, sealedAt(path));
  // The panel's own text goes straight through the parser, so a difference in names, order or
  // guide addresses comes from the loading and not from the parsing.
  const Playlist expected = M3uParser().parse(panel.listText());
  EXPECT_EQ(namesOf(playlist), namesOf(expected));
  EXPECT_EQ(playlist.channels().size(), panel.entries().size());
  EXPECT_TRUE(playlist.hasCatalog());
  EXPECT_EQ(playlist.epgUrls(), expected.epgUrls());

  // Login check first, then the list, with only our user agent.
  const auto requests = panel.server().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/player_api.php");
  EXPECT_EQ(requests[0].target, "/player_api.php?username=user7788&password=p4ss3344");
  EXPECT_EQ(requests[1].target, "/get.php?username=user7788&password=p4ss3344&type=m3u_plus&output=ts");
  EXPECT_EQ(requests[1].header("user-agent"), "Tavero/0.1");

  const auto back = readPlaylistSnapshotSync(path, *test::testSeal());
  ASSERT_TRUE(back);
  EXPECT_EQ(namesOf(*back), namesOf(playlist));
}

TEST(PlaylistLoader, M3uLinkSkipsTheLoginCheck) {
  FakeIptvPanel panel(smallList());
  const SyncPlaylistLoader loader({}, quickOptions());
  // An M3U link to the same kind of panel as the Xtream case, so the missing login request comes
  // from the type of source and not from the server.
  const Playlist playlist = loader.load(panel.m3uSource(), {}, std::nullopt);
  EXPECT_EQ(playlist.channels().size(), panel.entries().size());
  EXPECT_EQ(panel.requestsTo("/player_api.php"), 0u);
  EXPECT_EQ(panel.requestsTo("/get.php"), 1u);
}

TEST(PlaylistLoader, LoginVerdicts) {
  struct Row {
    const char* name;
    FakeIptvPanel::LoginAnswer answer;
    milliseconds delay;
    bool unauthorized;
  };
  // An explicit zero or false rejects the login. An HTML page, a 500 or an empty array gives no
  // verdict, and the load goes on to the list. In the too slow row the answer would be a
  // rejection, but it comes after 1 000 ms and the login time-out ends the wait at 400 ms.
  const std::vector<Row> rows = {
      {"auth 0", FakeIptvPanel::LoginAnswer::rejectedNumber, {}, true},
      {"auth \"0\"", FakeIptvPanel::LoginAnswer::rejectedText, {}, true},
      {"auth false", FakeIptvPanel::LoginAnswer::rejectedFalse, {}, true},
      {"auth 1", FakeIptvPanel::LoginAnswer::accepted, {}, false},
      {"no auth", FakeIptvPanel::LoginAnswer::missingAuth, {}, false},
      {"[]", FakeIptvPanel::LoginAnswer::emptyArray, {}, false},
      {"HTML page", FakeIptvPanel::LoginAnswer::htmlPage, {}, false},
      {"status 500", FakeIptvPanel::LoginAnswer::serverError, {}, false},
      // No answer within the login time-out: no verdict, the list is fetched.
      {"too slow", FakeIptvPanel::LoginAnswer::rejectedNumber, milliseconds(1'000), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeIptvPanel panel(smallList(30));
    panel.setLoginAnswer(row.answer, row.delay);
    const SyncPlaylistLoader loader({}, quickOptions());
    const auto failure = failureOf(loader, panel.xtreamSource());
    if (row.unauthorized) {
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->failure(), PlaylistLoadFailure::unauthorized);
      EXPECT_EQ(failure->status(), std::nullopt);
      // The list is never asked for after a rejected login.
      EXPECT_EQ(panel.requestsTo("/get.php"), 0u);
    } else {
      // The message after << is evaluated only when the check fails, so the empty optional is not
      // dereferenced on success.
      EXPECT_FALSE(failure) << failure->what();
      EXPECT_EQ(panel.requestsTo("/get.php"), 1u);
    }
    EXPECT_EQ(panel.requestsTo("/player_api.php"), 1u);
  }
}

TEST(PlaylistLoader, FailureKinds) {
  struct Row {
    const char* name;
    std::function<void(Route&)> tweak;
    PlaylistLoadFailure failure;
    std::optional<int> status;
  };
  // Broken gzip announces an encoding that the plain text body does not have, so decoding fails.
  // The header-only body has one #EXTINF line, which an ExtinfCounter would count as 1, but no URL
  // follows it; the expected failure is empty because no channel can come out of it.
  const std::vector<Row> rows = {
      {"404",
       [](Route& r) {
         r.status = 404;
         r.body = "Not Found";
       },
       PlaylistLoadFailure::httpStatus, 404},
      {"512", [](Route& r) { r.status = 512; }, PlaylistLoadFailure::httpStatus, 512},
      {"head too slow", [](Route& r) { r.headDelay = milliseconds(1'200); }, PlaylistLoadFailure::timeout, {}},
      {"stall after head", [](Route& r) { r.stallAfter = 0; }, PlaylistLoadFailure::timeout, {}},
      {"stall mid-body", [](Route& r) { r.stallAfter = 2'000; }, PlaylistLoadFailure::timeout, {}},
      {"closed mid-body", [](Route& r) { r.closeAfter = 2'000; }, PlaylistLoadFailure::network, {}},
      {"broken gzip",
       [](Route& r) { r.headers.emplace_back("Content-Encoding", "gzip"); },
       PlaylistLoadFailure::network,
       {}},
      {"redirect to ftp",
       [](Route& r) { r = Route::redirect(302, "ftp://127.0.0.1/list.m3u"); },
       PlaylistLoadFailure::network,
       {}},
      {"empty 200", [](Route& r) { r.body.clear(); }, PlaylistLoadFailure::empty, {}},
      {"HTML page with 200",
       [](Route& r) {
         r.body = std::string(FakeIptvPanel::kExpiredPage);
         r.headers = {{"Content-Type", "text/html"}};
       },
       PlaylistLoadFailure::empty,
       {}},
      {"header only", [](Route& r) { r.body = "#EXTM3U\n#EXTINF:-1,Dangling\n"; }, PlaylistLoadFailure::empty, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows that break off at 2 000 bytes need a list longer than that; with far fewer entries
    // they could turn into complete downloads.
    FakeIptvPanel panel(smallList(60));
    panel.setListRoute(row.tweak);
    const SyncPlaylistLoader loader({}, quickOptions());
    const auto start = Clock::now();
    // An M3U source makes no login request, so the failure comes from the list request alone.
    const auto failure = failureOf(loader, panel.m3uSource());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->failure(), row.failure) << failure->what();
    EXPECT_EQ(failure->status(), row.status);
    // Far below the total time-out of 10 s, so a stalled row has to be ended by the 400 ms
    // time-out and not by the total one.
    EXPECT_LT(Clock::now() - start, milliseconds(3'000));
  }
}

TEST(PlaylistLoader, ConnectionRefusedIsNetwork) {
  const RefusingPort port;
  const SyncPlaylistLoader loader({}, quickOptions());
  const M3uUrlSource source("S", "s", port.url("/list.m3u"));
  const auto failure = failureOf(loader, source);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->failure(), PlaylistLoadFailure::network);
}

TEST(PlaylistLoader, BodyOverTheCapIsNetwork) {
  FakeIptvPanel panel(smallList(60));
  PlaylistLoaderOptions options = quickOptions();
  // Half the list's size, so a complete body is sure to go over the cap.
  options.maxBodyBytes = panel.listText().size() / 2;
  const SyncPlaylistLoader loader({}, options);
  // With a Content-Length the excess can be seen from the head; without one it shows only while
  // the bytes are counted. Both ways must end in the same failure kind.
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "with Content-Length" : "without Content-Length");
    panel.setListRoute([announced](Route& r) { r.noContentLength = !announced; });
    const auto failure = failureOf(loader, panel.m3uSource());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->failure(), PlaylistLoadFailure::network);
  }
}

TEST(PlaylistLoader, SlowButSteadyServersAndTransportVariantsLoad) {
  struct Row {
    const char* name;
    std::function<void(Route&)> tweak;
  };
  const std::vector<Row> rows = {
      // Each piece comes well within the time-out, the whole takes longer.
      {"drip",
       [](Route& r) {
         // This gives at most 6 pieces: 6 000 bytes would make five pieces of 1 001 and a last one
         // of 995. Five gaps of 150 ms take 750 ms, more than the 400 ms time-out, so the time-out
         // must start anew with each piece.
         r.chunkSize = r.body.size() / 6 + 1;
         r.chunkDelay = milliseconds(150);
       }},
      {"gzip", [](Route& r) { r.gzip = true; }},
      {"no Content-Length", [](Route& r) { r.noContentLength = true; }},
      {"chunked",
       [](Route& r) {
         r.chunked = true;
         r.chunkSize = 4'096;
       }},
      {"slow head within the time-out", [](Route& r) { r.headDelay = milliseconds(150); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeIptvPanel panel(smallList(90));
    panel.setListRoute(row.tweak);
    const SyncPlaylistLoader loader({}, quickOptions());
    const Playlist playlist = loader.load(panel.m3uSource(), {}, std::nullopt);
    EXPECT_EQ(playlist.channels().size(), panel.entries().size());
  }
}

TEST(PlaylistLoader, FollowsRedirects) {
  FakeIptvPanel panel(smallList(30));
  panel.server().route("/short", Route::redirect(302, panel.listUrl()));
  const SyncPlaylistLoader loader({}, quickOptions());
  const M3uUrlSource source("S", "s", panel.baseUrl() + "/short");
  EXPECT_EQ(loader.load(source, {}, std::nullopt).channels().size(), 30u);
}

TEST(PlaylistLoader, ListVariantsParse) {
  struct Row {
    const char* name;
    FakeListOptions options;
  };
  // Each variant starts from a fresh copy of the 120-entry options, so a change made for one row
  // does not reach the next.
  const auto with = [](auto change) {
    FakeListOptions o = smallList(120);
    change(o);
    return o;
  };
  const std::vector<Row> rows = {
      {"plain m3u", with([](FakeListOptions& o) { o.plain = true; })},
      {"BOM and CRLF", with([](FakeListOptions& o) { o.bom = o.crlf = true; })},
      {"ungrouped", with([](FakeListOptions& o) { o.ungrouped = true; })},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeIptvPanel panel(row.options);
    const SyncPlaylistLoader loader({}, quickOptions());
    const Playlist playlist = loader.load(panel.m3uSource(), {}, std::nullopt);
    ASSERT_EQ(playlist.channels().size(), panel.entries().size());
    for (std::size_t i = 0; i < playlist.channels().size(); ++i) {
      // In the CRLF row a carriage return left at the line's end would show up in the name.
      EXPECT_EQ(playlist.channels()[i].name(), panel.entries()[i].name);
      // A channel without a group has no value while the panel's entry holds plain text, so
      // value_or brings both to one form.
      EXPECT_EQ(playlist.channels()[i].group().value_or(""), panel.entries()[i].group);
    }
  }
}

TEST(PlaylistLoader, InvalidUtf8BecomesReplacementCharacters) {
  FakeListOptions options = smallList(300);
  options.invalidUtf8 = true;
  FakeIptvPanel panel(options);
  // Checks the premise: with a valid list the rest would prove nothing about replacement.
  ASSERT_FALSE(isValidUtf8(panel.listText()));
  const SyncPlaylistLoader loader({}, quickOptions());
  const Playlist playlist = loader.load(panel.m3uSource(), {}, std::nullopt);
  ASSERT_EQ(playlist.channels().size(), panel.entries().size());
  std::size_t replaced = 0;
  for (std::size_t i = 0; i < playlist.channels().size(); ++i) {
    const std::string_view name = playlist.channels()[i].name();
    EXPECT_TRUE(isValidUtf8(name));
    // The lone byte E9 is é in Latin-1 and not valid UTF-8 here. It must become U+FFFD, whose
    // UTF-8 bytes are EF BF BD, with the Caf before it untouched.
    if (panel.entries()[i].name.find('\xE9') != std::string::npos) {
      ++replaced;
      EXPECT_NE(name.find("Caf\xEF\xBF\xBD"), std::string_view::npos) << name;
    }
  }
  // Without an affected name the loop's inner check would not have run at all.
  EXPECT_GT(replaced, 0u);
}

TEST(PlaylistLoader, ProgressReportsFractionsThrottledAndAFinalProcessingReport) {
  FakeIptvPanel panel(smallList(150));
  const std::size_t size = panel.listText().size();
  const SyncPlaylistLoader loader({}, quickOptions());  // 100 ms between reports
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "with Content-Length" : "without Content-Length");
    // About 40 pieces, 15 ms apart: 600 ms of download.
    panel.setListRoute([size, announced](Route& r) {
      r.chunkSize = size / 40 + 1;
      r.chunkDelay = milliseconds(15);
      r.noContentLength = !announced;
    });
    // Arrival times are kept beside the reports to measure the throttling. The vector has no lock,
    // so it is read after load() has returned.
    std::vector<std::pair<PlaylistLoadProgress, Clock::time_point>> reports;
    (void)loader.load(
        panel.m3uSource(), [&](const PlaylistLoadProgress& p) { reports.emplace_back(p, Clock::now()); }, std::nullopt);

    ASSERT_GE(reports.size(), 4u);
    const PlaylistLoadProgress& first = reports.front().first;
    // The first report goes out before a body byte is counted, so a listener learns the total
    // length, if there is one, at 0 bytes.
    EXPECT_EQ(first, (PlaylistLoadProgress{PlaylistLoadStage::downloading, 0, 0,
                                           announced ? std::optional<std::int64_t>(size) : std::nullopt}));
    const PlaylistLoadProgress& last = reports.back().first;
    EXPECT_EQ(last.stage, PlaylistLoadStage::processing);
    EXPECT_EQ(last.bytes, static_cast<std::int64_t>(size));
    EXPECT_EQ(last.entries, static_cast<std::int64_t>(panel.entries().size()));
    EXPECT_EQ(last.fraction(), std::nullopt);

    // Downloading reports: throttled, growing, with a fraction only when the
    // length is known.
    std::size_t downloading = 0;
    // Stops before the last report, which is the processing one and whose distance in time is not
    // checked.
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
      const auto& [p, at] = reports[i];
      EXPECT_EQ(p.stage, PlaylistLoadStage::downloading);
      ++downloading;
      if (announced) {
        ASSERT_TRUE(p.fraction());
        EXPECT_DOUBLE_EQ(*p.fraction(), static_cast<double>(p.bytes) / static_cast<double>(size));
      } else {
        EXPECT_EQ(p.fraction(), std::nullopt);
      }
      if (i > 0) {
        EXPECT_GE(p.bytes, reports[i - 1].first.bytes);
        EXPECT_GE(p.entries, reports[i - 1].first.entries);
        // The times are taken in the callback, a little after the throttle decided, so 100 ms can
        // measure as slightly less; 5 ms are allowed for that.
        EXPECT_GE(at - reports[i - 1].second, milliseconds(95));
      }
    }
    // At most one report per 100 ms (plus the forced first one), so far
    // fewer reports than pieces.
    const auto span = std::chrono::duration_cast<milliseconds>(reports[downloading - 1].second - reports[0].second);
    EXPECT_GE(downloading, 3u);
    // The bound grows with the measured time, so a slow machine does not break it: a span of 570
    // ms gives 570 / 100 + 2 = 7 reports.
    EXPECT_LE(downloading, static_cast<std::size_t>(span.count() / 100 + 2));
    EXPECT_LT(downloading, 20u);
  }
}

TEST(PlaylistLoader, GzipBodyHasNoKnownLength) {
  FakeIptvPanel panel(smallList(60));
  panel.setListRoute([](Route& r) { r.gzip = true; });
  const SyncPlaylistLoader loader({}, quickOptions());
  std::vector<PlaylistLoadProgress> reports;
  (void)loader.load(
      panel.m3uSource(), [&](const PlaylistLoadProgress& p) { reports.push_back(p); }, std::nullopt);
  ASSERT_FALSE(reports.empty());
  // The Content-Length of a gzip answer counts compressed bytes while the reports count unpacked
  // ones, so a fraction of the two would be wrong; the total is left out.
  for (const auto& p : reports) EXPECT_EQ(p.totalBytes, std::nullopt);
  EXPECT_EQ(reports.back().bytes, static_cast<std::int64_t>(panel.listText().size()));
}

TEST(PlaylistLoader, NoReportBeforeAFailingStatus) {
  FakeIptvPanel panel(smallList(30));
  // The status is judged before the first report, so a listener does not see a download start that
  // is already refused.
  panel.setListRoute([](Route& r) { r.status = 403; });
  const SyncPlaylistLoader loader({}, quickOptions());
  int reports = 0;
  EXPECT_THROW((void)loader.load(
                   panel.m3uSource(), [&](const PlaylistLoadProgress&) { ++reports; }, std::nullopt),
               PlaylistLoadException);
  EXPECT_EQ(reports, 0);
}

TEST(PlaylistLoader, CancelStopsAStalledDownloadPromptlyAndWritesNothing) {
  FakeIptvPanel panel(smallList(60));
  panel.setListRoute([](Route& r) { r.stallAfter = 1'000; });
  PlaylistLoaderOptions options = quickOptions();
  options.timeout = milliseconds(20'000);  // only the cancel can end this
  const SyncPlaylistLoader loader({}, options);
  TempDir dir;
  const auto path = dir / "playlist_LIST_0123456789ab.json.gz";
  CancelToken cancel;
  std::atomic<bool> downloading{false};
  // Declared after everything the task refers to. A future from std::async waits in its
  // destructor, so even when an ASSERT returns early, the loader, token and flag outlive the task.
  // The flag is atomic because the task sets it and this thread polls it.
  auto result = std::async(std::launch::async, [&] {
    (void)loader.load(
        panel.m3uSource(), [&](const PlaylistLoadProgress&) { downloading = true; }, sealedAt(path), {}, &cancel);
  });
  // The first report proves that the answer's head has arrived and the load is in its body. The
  // wait is bounded, so a load that reports nothing fails the check below instead of looping
  // forever.
  const auto deadline = Clock::now() + milliseconds(5'000);
  while (!downloading && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(5));
  ASSERT_TRUE(downloading);
  const auto cancelledAt = Clock::now();
  cancel.cancel();
  // get() waits for the task and throws its exception here, so the time measured below includes
  // the whole unwinding of the load.
  EXPECT_THROW(result.get(), PlaylistLoadCancelled);
  EXPECT_LT(Clock::now() - cancelledAt, milliseconds(1'000));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(PlaylistLoader, CancelledBeforeStartSendsNothing) {
  FakeIptvPanel panel(smallList(30));
  const SyncPlaylistLoader loader({}, quickOptions());
  CancelToken cancel;
  cancel.cancel();
  // An Xtream source would begin with the login request, so a count of 0 covers both requests.
  EXPECT_THROW((void)loader.load(panel.xtreamSource(), {}, std::nullopt, {}, &cancel), PlaylistLoadCancelled);
  EXPECT_EQ(panel.server().requestCount(), 0u);
}

TEST(PlaylistLoader, FailedLoadsKeepTheGoodSnapshot) {
  FakeIptvPanel panel(smallList(80));
  TempDir dir;
  const SyncPlaylistLoader loader({}, quickOptions());
  const M3uUrlSource source = panel.m3uSource();
  const auto path = dir / playlistSnapshotFileName(playlistCacheKey(source));
  const Playlist good = loader.load(source, {}, sealedAt(path));
  ASSERT_TRUE(readPlaylistSnapshotSync(path, *test::testSeal()));

  const std::vector<std::function<void(Route&)>> failures = {
      [](Route& r) { r.body.clear(); },                                     // empty 200
      [](Route& r) { r.body = "#EXTM3U\n"; },                               // no entries
      [](Route& r) { r.body = std::string(FakeIptvPanel::kExpiredPage); },  // web page
      [](Route& r) { r.status = 500; },
      [](Route& r) { r.stallAfter = 100; },
  };
  for (std::size_t i = 0; i < failures.size(); ++i) {
    SCOPED_TRACE(i);
    panel.setListRoute(failures[i]);
    // The failing loads get the same target as the good one, so they had the chance to overwrite
    // it. The file is read after each of them, which ties any damage to one failure.
    EXPECT_TRUE(failureOf(loader, source, sealedAt(path)));
    const auto kept = readPlaylistSnapshotSync(path, *test::testSeal());
    ASSERT_TRUE(kept);
    EXPECT_EQ(namesOf(*kept), namesOf(good));
  }
}

// Puts every entry into one category and orders by it, so the effect shows.
class OneCategoryRefiner final : public CategoryRefiner {
 public:
  std::optional<std::string_view> refine(std::optional<std::string_view>, std::string_view, std::string_view) override {
    // The result is a view, so it must point at text that outlives the call; a string literal
    // does.
    return std::string_view("Panel");
  }
  std::vector<std::string> order() const override { return {"Panel"}; }
};

TEST(PlaylistLoader, CategoriesRefineEntriesWhileParsing) {
  FakeIptvPanel panel(smallList(60));
  TempDir dir;
  const SyncPlaylistLoader loader({}, quickOptions());
  const auto path = dir / "playlist_LIST_0123456789ab.json.gz";
  int made = 0;
  const RefinerFactory categories = [&made] {
    ++made;
    return std::make_unique<OneCategoryRefiner>();
  };
  const Playlist playlist = loader.load(panel.m3uSource(), {}, sealedAt(path), categories);
  // One refiner per load: the factory is called once, not per entry, so a refiner may keep state
  // while the 60 entries pass.
  EXPECT_EQ(made, 1);
  EXPECT_EQ(playlist.order(), std::vector<std::string>{"Panel"});
  for (const auto& c : playlist.channels()) EXPECT_EQ(c.group(), "Panel");
  // The snapshot holds the refined playlist.
  const auto back = readPlaylistSnapshotSync(path, *test::testSeal());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->order(), std::vector<std::string>{"Panel"});

  // A maker that has no categories leaves the groups alone.
  const Playlist plain = loader.load(panel.m3uSource(), {}, std::nullopt, [] { return nullptr; });
  // A null refiner must behave like no factory at all: the first channel keeps the group the panel
  // gave it.
  EXPECT_EQ(plain.channels().front().group().value_or(""), panel.entries().front().group);
}

TEST(PlaylistLoader, UnusableAddressesPassThroughUnchanged) {
  const SyncPlaylistLoader loader({}, quickOptions());
  // An address that cannot be used from the start raises PlaylistSourceException, not a load
  // failure; a redirect to ftp met during a load counts as network instead.
  EXPECT_THROW((void)loader.load(M3uUrlSource("S", "s", "ftp://127.0.0.1/list.m3u"), {}, std::nullopt),
               PlaylistSourceException);
  EXPECT_THROW((void)loader.load(XtreamSource("S", "s", "http://", "u", "p"), {}, std::nullopt),
               PlaylistSourceException);
}

}  // namespace
}  // namespace tavero

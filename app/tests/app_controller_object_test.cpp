// The application controller as the views see it: one signal per group of
// facts, texts ready to show, and a 100,000-entry snapshot shown without
// holding up the GUI thread.

#include "app/app_controller_object.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <QJSEngine>

#include <atomic>
#include <map>

#include "glue/qt_task_runner.h"
#include "l10n/locale_resolution.h"
#include "m3u/m3u_parser.h"
#include "mirrored_enum.h"
#include "models/playlist_snapshot.h"
#include "store/store_keys.h"
#include "support/fake_playlist.h"
#include "support/gui_heartbeat.h"
#include "support/manual_scheduler.h"
#include "support/manual_task_runner.h"
#include "support/qt_wait.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "support/test_seal.h"
#include "util/json.h"

namespace tavero {
namespace {

using test::Route;
using test::waitFor;

using namespace std::chrono_literals;

class ScriptedFetcher final : public PlaylistFetcher {
 public:
  using Answer = std::function<std::string(const PlaylistSource&)>;
  explicit ScriptedFetcher(Answer answer) : answer_(std::move(answer)) {}
  Playlist load(const PlaylistSource& source, const PlaylistProgressCallback& onProgress,
                const std::optional<SnapshotTarget>&, const RefinerFactory&, const CancelToken*) const override {
    ++calls;
    if (onProgress) onProgress(PlaylistLoadProgress{PlaylistLoadStage::downloading, 1, 50, 200});
    Playlist playlist = M3uParser().parse(answer_(source));
    (void)playlist.catalog();
    return playlist;
  }
  mutable std::atomic<int> calls{0};

 private:
  Answer answer_;
};

class NoCategories final : public XtreamCategoriesLoader {
 public:
  XtreamCategories load(const XtreamApi&, const CancelToken*) const override {
    throw XtreamCategoriesException("El panel no contestó.");
  }
};

class EmptyGuide final : public EpgLoader {
 public:
  EpgGuide load(const std::vector<std::string>&, const EpgFilter&, const CancelToken*,
                const EpgLoadProgressCallback&) const override {
    ++calls;
    return EpgGuide();
  }
  mutable std::atomic<int> calls{0};
};

std::string threeChannels(const PlaylistSource&) {
  return "#EXTM3U\n#EXTINF:-1,One\nhttp://s.test/1.ts\n#EXTINF:-1,Two\nhttp://s.test/2.ts\n"
         "#EXTINF:-1,Film\nhttp://s.test/movie/u/p/3.mkv\n";
}

class AppControllerObjectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setCurrentLocale(AppLanguage::en); }

  AppControllerParts parts(std::shared_ptr<PlaylistFetcher> fetcher) {
    AppControllerParts p;
    p.store = &store;
    p.identity = std::make_shared<PlatformDeviceIdentityProvider>(store, [] { return std::nullopt; });
    p.playlistLoader = std::move(fetcher);
    p.snapshots = makePlaylistSnapshotStore(dir.path(), test::testSeal());
    p.categoriesLoader = std::make_shared<NoCategories>();
    p.categoriesCache = std::make_shared<NoXtreamCategoriesCache>();
    p.guideLoader = guide;
    p.guideCache = std::make_shared<NoEpgCache>();
    return p;
  }

  void saveSources(const SourceList& sources) {
    OrderedJson array = OrderedJson::array();
    for (const SourcePtr& source : sources) array.push_back(source->toJson());
    store.setString(storekeys::sources, dumpJson(array));
  }

  test::TempDir dir;
  MemoryStore store;
  std::shared_ptr<EmptyGuide> guide = std::make_shared<EmptyGuide>();
};

// Counts the object's signals by name.
struct SignalCounter {
  explicit SignalCounter(AppControllerObject& o) {
    auto count = [this](const char* name) { return [this, name] { ++counts[name]; }; };
    QObject::connect(&o, &AppControllerObject::sourcesChanged, count("sources"));
    QObject::connect(&o, &AppControllerObject::selectedChanged, count("selected"));
    QObject::connect(&o, &AppControllerObject::phaseChanged, count("phase"));
    QObject::connect(&o, &AppControllerObject::loadErrorChanged, count("loadError"));
    QObject::connect(&o, &AppControllerObject::progressChanged, count("progress"));
    QObject::connect(&o, &AppControllerObject::catalogChanged, count("catalog"));
    QObject::connect(&o, &AppControllerObject::categoriesChanged, count("categories"));
    QObject::connect(&o, &AppControllerObject::guideChanged, count("guide"));
    QObject::connect(&o, &AppControllerObject::nowChanged, count("now"));
    QObject::connect(&o, &AppControllerObject::homeViewChanged, count("homeView"));
    QObject::connect(&o, &AppControllerObject::offersChanged, count("offers"));
  }
  std::map<std::string, int> counts;
};

// The controller's enums as the views see them, value by value against the
// core's names, and the home style back into the core.
TEST(AppEnumsTest, TheViewsEnumsMirrorTheCoresValueByValue) {
  using Object = AppControllerObject;
  const PlaylistPhase phases[] = {PlaylistPhase::idle, PlaylistPhase::loading, PlaylistPhase::loaded,
                                  PlaylistPhase::error};
  const EpgPhase guide[] = {EpgPhase::idle, EpgPhase::loading, EpgPhase::ready, EpgPhase::unavailable, EpgPhase::error};
  const HomeViewStyle styles[] = {HomeViewStyle::enhanced, HomeViewStyle::classic};
  {
    SCOPED_TRACE("phase");
    test::expectMirroredByName<PlaylistPhase, Object::Phase>(phases, playlistPhaseName,
                                                             [](PlaylistPhase v) { return toQml(v); });
  }
  {
    SCOPED_TRACE("guide");
    test::expectMirroredByName<EpgPhase, Object::EpgState>(
        guide, epgPhaseName, [](EpgPhase v) { return toQml(v); }, "Epg");
  }
  {
    SCOPED_TRACE("home view");
    test::expectMirroredByName<HomeViewStyle, Object::HomeView>(styles, homeViewStyleName,
                                                                [](HomeViewStyle v) { return toQml(v); });
    test::expectRoundTrip<HomeViewStyle, Object::HomeView>(
        styles, [](HomeViewStyle v) { return toQml(v); }, [](Object::HomeView v) { return toCore(v); },
        HomeViewStyle::enhanced);
  }
}

TEST_F(AppControllerObjectTest, EachChangeReachesOnlyItsOwnBindings) {
  test::ManualScheduler scheduler;
  test::ManualTaskRunner runner;
  saveSources({std::make_shared<const M3uUrlSource>("AAAA", "List", "http://lists.test/a.m3u")});
  AppControllerParts p = parts(std::make_shared<ScriptedFetcher>(threeChannels));
  p.scheduler = &scheduler;
  p.runner = &runner;
  AppControllerObject object(std::move(p));
  SignalCounter signals(object);
  object.init();
  EXPECT_EQ(object.phase(), AppControllerObject::Phase::Loading);
  EXPECT_FALSE(object.deviceId().isEmpty());

  signals.counts.clear();
  runner.drain();
  EXPECT_EQ(object.phase(), AppControllerObject::Phase::Loaded);
  EXPECT_EQ(object.channelCount(), 3);
  EXPECT_EQ(object.liveCount(), 2);
  EXPECT_EQ(object.movieCount(), 1);
  EXPECT_EQ(signals.counts["catalog"], 1);
  EXPECT_GE(signals.counts["progress"], 2);  // a report, then none
  EXPECT_EQ(signals.counts["sources"], 0);
  EXPECT_FALSE(object.hasProgress());
  EXPECT_EQ(object.epgPhase(), AppControllerObject::EpgState::EpgUnavailable);

  // The minute tick refreshes time-dependent views alone.
  signals.counts.clear();
  scheduler.advance(60s);
  EXPECT_EQ(signals.counts, (std::map<std::string, int>{{"now", 1}}));

  object.setHomeView(AppControllerObject::HomeView::Classic);
  EXPECT_EQ(signals.counts["homeView"], 1);
  EXPECT_EQ(object.homeView(), AppControllerObject::HomeView::Classic);
  EXPECT_EQ(store.getString(storekeys::homeView), "classic");
}

TEST_F(AppControllerObjectTest, AddingReportsBackWithAMessageToShow) {
  test::ManualScheduler scheduler;
  test::ManualTaskRunner runner;
  auto fetcher = std::make_shared<ScriptedFetcher>([](const PlaylistSource& source) -> std::string {
    if (source.name() == "Broken") throw PlaylistLoadException(PlaylistLoadFailure::httpStatus, 403);
    return threeChannels(source);
  });
  AppControllerParts p = parts(fetcher);
  p.scheduler = &scheduler;
  p.runner = &runner;
  AppControllerObject object(std::move(p));
  object.init();
  std::vector<std::pair<int, QString>> outcomes;
  QObject::connect(&object, &AppControllerObject::sourceSaved,
                   [&](int request) { outcomes.emplace_back(request, QStringLiteral("saved")); });
  QObject::connect(&object, &AppControllerObject::sourceFailed,
                   [&](int request, const QString& message) { outcomes.emplace_back(request, message); });

  const int broken = object.addM3uSource(QStringLiteral("Broken"), QStringLiteral("lists.test/broken.m3u"));
  EXPECT_TRUE(object.editing());
  runner.drain();
  EXPECT_FALSE(object.editing());
  const int good = object.addXtreamSource(QStringLiteral("Panel"), QStringLiteral(" panel.test:8080 "),
                                          QStringLiteral("user"), QStringLiteral("secret"));
  runner.drain();
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].first, broken);
  EXPECT_EQ(outcomes[0].second.toStdString(),
            "The server responded with error 403. Check the address and your login details.");
  EXPECT_EQ(outcomes[1], std::make_pair(good, QStringLiteral("saved")));

  // The list the views see carries no password; the edit form's does.
  ASSERT_EQ(object.sources().size(), 1);
  const QVariantMap listed = object.sources().front().toMap();
  EXPECT_EQ(listed.value(QStringLiteral("serverUrl")).toString(), QStringLiteral("http://panel.test:8080"));
  EXPECT_FALSE(listed.contains(QStringLiteral("password")));
  EXPECT_EQ(object.sourceDetails(object.selectedId()).value(QStringLiteral("password")).toString(),
            QStringLiteral("secret"));

  EXPECT_EQ(object.urlErrorMessage(QStringLiteral("  ")).toStdString(), "Enter the address");
  EXPECT_EQ(object.urlErrorMessage(QStringLiteral("ftp://x.test/a")).toStdString(),
            "Use an http:// or https:// address");
  EXPECT_TRUE(object.urlErrorMessage(QStringLiteral("x.test/a.m3u")).isEmpty());
  // Only web pages open in the browser.
  EXPECT_FALSE(object.openSiteLink(QStringLiteral("file:///etc/passwd")));
  EXPECT_FALSE(object.openSiteLink(QStringLiteral("javascript:alert(1)")));
  EXPECT_FALSE(object.openSiteLink(QStringLiteral("https://")));
}

// The add-source form hands over the JSON of the source it built and a JS
// callback; the callback hears "" once the source is kept, or the message to
// show, exactly once per submit.
TEST_F(AppControllerObjectTest, TheFormSubmitsJsonAndHearsBackThroughItsCallback) {
  test::ManualScheduler scheduler;
  test::ManualTaskRunner runner;
  auto fetcher = std::make_shared<ScriptedFetcher>([](const PlaylistSource& source) -> std::string {
    if (source.name() == "Broken") throw PlaylistLoadException(PlaylistLoadFailure::empty);
    return threeChannels(source);
  });
  AppControllerParts p = parts(fetcher);
  p.scheduler = &scheduler;
  p.runner = &runner;
  AppControllerObject object(std::move(p));
  object.init();
  QJSEngine engine;
  engine.evaluate(QStringLiteral("var heard = []; function done(message) { heard.push(message); }"));
  const QJSValue done = engine.globalObject().property(QStringLiteral("done"));
  ASSERT_TRUE(done.isCallable());
  auto heard = [&] {
    std::vector<std::string> out;
    const QJSValue list = engine.globalObject().property(QStringLiteral("heard"));
    const int n = list.property(QStringLiteral("length")).toInt();
    for (int i = 0; i < n; ++i) out.push_back(list.property(static_cast<quint32>(i)).toString().toStdString());
    engine.evaluate(QStringLiteral("heard = []"));
    return out;
  };

  const std::string failed = "Couldn’t load the playlist.";
  struct Row {
    const char* name;
    QString json;
    bool editing;
    std::string message;
    int sourcesAfter;
  };
  const QString good =
      QString::fromStdString(M3uUrlSource("GOOD0001", "Good list", "http://lists.test/good.m3u").toJsonText());
  const Row rows[] = {
      {"a source that loads", good, false, "", 1},
      {"a source that fails to load",
       QString::fromStdString(M3uUrlSource("BAD00001", "Broken", "http://lists.test/bad.m3u").toJsonText()), false,
       "The playlist doesn’t contain any channels. Check the address and your login details.", 1},
      {"not a source", QStringLiteral("{\"type\":\"fax\"}"), false, failed, 1},
      {"not JSON", QStringLiteral("[{"), false, failed, 1},
      {"an edit of a source that is not saved",
       QString::fromStdString(M3uUrlSource("GONE0001", "Gone", "http://lists.test/gone.m3u").toJsonText()), true,
       failed, 1},
      {"an edit of the saved one",
       QString::fromStdString(M3uUrlSource("GOOD0001", "Renamed", "http://lists.test/good.m3u").toJsonText()), true, "",
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    object.submitSource(row.json, row.editing, done);
    runner.drain();
    EXPECT_EQ(heard(), std::vector<std::string>{row.message});
    EXPECT_EQ(object.sources().size(), row.sourcesAfter);
    EXPECT_FALSE(object.editing());
  }
  EXPECT_EQ(object.selectedSourceName(), QStringLiteral("Renamed"));
  EXPECT_EQ(object.channelCount(), 3);
  // Without a callback the signals alone answer.
  int saved = 0;
  QObject::connect(&object, &AppControllerObject::sourceSaved, [&](int) { ++saved; });
  object.submitSource(good, true);
  runner.drain();
  EXPECT_EQ(saved, 1);
}

// Two edits of one source overlap (the dialog closed while its first save
// still loaded, then the source edited again): the edit asked for last is the
// one kept, whichever of the two lists answers last.
TEST_F(AppControllerObjectTest, TheLaterOfTwoOverlappingEditsIsTheOneKept) {
  test::ScriptedHttpServer server;
  const std::string list = threeChannels(M3uUrlSource("X", "X", "http://x.test/x.m3u"));
  Route plain;
  plain.body = list;
  server.route("/first.m3u", plain);
  server.route("/fast.m3u", plain);
  Route slow = plain;
  slow.headDelay = 1500ms;
  server.route("/slow.m3u", slow);
  server.start();
  saveSources({std::make_shared<const M3uUrlSource>("AAAA", "First", server.url("/first.m3u"))});
  AppControllerObject object(parts(std::make_shared<HttpPlaylistFetcher>()));  // its own Qt runner
  object.init();
  ASSERT_TRUE(waitFor([&] { return object.phase() == AppControllerObject::Phase::Loaded; }, 20'000));

  std::map<int, QString> outcomes;
  QObject::connect(&object, &AppControllerObject::sourceSaved,
                   [&](int request) { outcomes[request] = QStringLiteral("saved"); });
  QObject::connect(&object, &AppControllerObject::sourceFailed,
                   [&](int request, const QString& message) { outcomes[request] = message; });
  const QString slowUrl = QString::fromStdString(server.url("/slow.m3u"));
  const QString fastUrl = QString::fromStdString(server.url("/fast.m3u"));
  const int older = object.updateM3uSource(QStringLiteral("AAAA"), QStringLiteral("Older edit"), slowUrl);
  ASSERT_TRUE(server.waitForRequests(2, 10'000ms));  // the older edit's list is on its way
  const int newer = object.updateM3uSource(QStringLiteral("AAAA"), QStringLiteral("Newer edit"), fastUrl);
  ASSERT_TRUE(waitFor([&] { return outcomes.count(older) != 0 && outcomes.count(newer) != 0; }, 20'000));
  ASSERT_TRUE(waitFor([&] { return !object.editing(); }, 5'000));

  EXPECT_EQ(outcomes[newer].toStdString(), "saved");
  EXPECT_NE(outcomes[older].toStdString(), "saved");  // it was not kept
  ASSERT_EQ(object.sources().size(), 1);
  const QVariantMap kept = object.sources().front().toMap();
  EXPECT_EQ(kept.value(QStringLiteral("name")).toString().toStdString(), "Newer edit");
  EXPECT_EQ(kept.value(QStringLiteral("url")).toString().toStdString(), server.url("/fast.m3u"));
  EXPECT_EQ(object.selectedSourceName().toStdString(), "Newer edit");
  // What is stored for the next start is the same edit.
  EXPECT_NE(store.getString(storekeys::sources).value_or("").find(server.url("/fast.m3u")), std::string::npos);
}

TEST_F(AppControllerObjectTest, ErrorViewTexts) {
  test::ManualScheduler scheduler;
  test::ManualTaskRunner runner;
  int attempt = 0;
  auto fetcher = std::make_shared<ScriptedFetcher>([&attempt](const PlaylistSource&) -> std::string {
    if (++attempt == 1) throw PlaylistLoadException(PlaylistLoadFailure::timeout);
    throw std::runtime_error("something else");
  });
  saveSources({std::make_shared<const M3uUrlSource>("AAAA", "List", "http://lists.test/a.m3u")});
  AppControllerParts p = parts(fetcher);
  p.scheduler = &scheduler;
  p.runner = &runner;
  AppControllerObject object(std::move(p));
  object.init();
  runner.drain();
  EXPECT_EQ(object.phase(), AppControllerObject::Phase::Error);
  EXPECT_EQ(object.loadErrorKind(), QStringLiteral("timeout"));
  EXPECT_EQ(object.loadErrorMessage().toStdString(), "The server took too long to respond.");
  object.reload();
  runner.drain();
  EXPECT_EQ(object.phase(), AppControllerObject::Phase::Error);
  EXPECT_TRUE(object.loadErrorKind().isEmpty());
  EXPECT_EQ(object.loadErrorMessage().toStdString(), "Couldn’t load the playlist.");
}

// Showing a big saved playlist, preparing its guide and dropping it again
// happen on workers: the GUI thread's heartbeat keeps beating.
TEST_F(AppControllerObjectTest, ABigSnapshotShowsWithoutStallingTheGuiThread) {
  test::FakeListOptions options;
  options.entries = 100'000;
  const std::string text = test::generateFakeList(options);
  const auto source = std::make_shared<const M3uUrlSource>("BIG0000000000001", "Big", "http://lists.test/big.m3u");
  {
    Playlist playlist = M3uParser().parse(text);
    ASSERT_EQ(playlist.channels().size(), 100'000u);
    ASSERT_TRUE(writePlaylistSnapshotSync(
        dir.path() / "playlists" / playlistSnapshotFileName(playlistCacheKey(*source)), playlist, *test::testSeal()));
  }
  saveSources({source});
  auto fetcher = std::make_shared<ScriptedFetcher>(threeChannels);
  AppControllerObject object(parts(fetcher));  // its own Qt scheduler and worker pools

  // The longest gap between beats is how long the GUI thread could not run
  // its event loop; time spent waiting for a processor (other tests run in
  // parallel) is left out of the stall.
  test::GuiHeartbeat heartbeat(5);
  heartbeat.start();

  object.init();  // reads the saved sources and starts the load
  ASSERT_TRUE(waitFor(
      [&] {
        return object.phase() == AppControllerObject::Phase::Loaded &&
               object.epgPhase() != AppControllerObject::EpgState::EpgIdle &&
               object.epgPhase() != AppControllerObject::EpgState::EpgLoading;
      },
      60'000));
  EXPECT_EQ(object.channelCount(), 100'000);
  EXPECT_GT(object.liveCount(), 0);
  EXPECT_EQ(fetcher->calls, 0);  // shown from the snapshot alone
  EXPECT_EQ(guide->calls, 1);    // the list declares a guide

  // Dropping it frees the playlist on a worker too.
  object.removeSource(QString::fromStdString(source->id()));
  ASSERT_TRUE(waitFor([&] { return !object.hasSources(); }));
  const int beatsBefore = heartbeat.beats();
  ASSERT_TRUE(waitFor([&] { return heartbeat.beats() >= beatsBefore + 20; }));
  heartbeat.stop();
  RecordProperty("longest_gap_ms", std::to_string(heartbeat.longestGapMs()));
  RecordProperty("longest_stall_ms", std::to_string(heartbeat.longestStallMs()));
  std::printf("[heartbeat] beats %d, longest gap %.1f ms, of it not waiting for a processor %.1f ms\n",
              heartbeat.beats(), heartbeat.longestGapMs(), heartbeat.longestStallMs());
  EXPECT_LT(heartbeat.longestStallMs(), 50.0)
      << "the GUI thread was held up for " << heartbeat.longestStallMs() << " ms";
}

}  // namespace
}  // namespace tavero

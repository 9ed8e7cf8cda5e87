// AppController: state sequences with timed fakes (every task runs when the
// test says so), checked against the controller's invariants after every
// notification; real snapshot, category and guide cache files in a
// temporary folder; the real loaders against the loopback fake panel.

#include "shell/app_controller.h"
#include "shell/app_clock.h"

#include <gtest/gtest.h>

#include <fstream>

#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "epg/epg_loader.h"
#include "epg/epg_snapshot.h"
#include "m3u/m3u_parser.h"
#include "models/playlist_snapshot.h"
#include "store/store_keys.h"
#include "support/fake_iptv_panel.h"
#include "support/manual_scheduler.h"
#include "support/manual_task_runner.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "support/test_seal.h"
#include "util/gzip.h"
#include "util/json.h"
#include "util/log.h"

namespace tavero {
namespace {

using namespace std::chrono_literals;
using test::ManualScheduler;
using test::ManualTaskRunner;
using test::TempDir;

// 2025-06-15 12:00:00 UTC.
const SystemTime kStart = SystemTime(std::chrono::seconds(1'749'988'800));

// --- Playlists tagged with their source -----------------------------------

// Every list names its source in the header ("x-source") and prefixes its
// guide ids with it, so an invariant can tell whose playlist or guide shows.
std::string listText(std::string_view tag, int channels, bool panelUrls = false) {
  std::string text = "#EXTM3U x-source=\"" + std::string(tag) + "\"\n";
  for (int i = 1; i <= channels; ++i) {
    const std::string n = std::to_string(i);
    text += "#EXTINF:-1 tvg-id=\"" + std::string(tag) + ".ch" + n + "\" group-title=\"Group " + std::string(tag) +
            "\",Channel " + n + "\n";
    // The panel form numbers its streams from 101, so channel 1 plays .../101.ts. Tests that pass
    // "101" or "102" to liveCategories() therefore name the category of channel 1 or channel 2.
    if (panelUrls) {
      text += "http://panel.test:8080/live/user/pass/" + std::to_string(100 + i) + ".ts\n";
    } else {
      text += "http://streams.test/" + std::string(tag) + "/" + n + ".ts\n";
    }
  }
  return text;
}

Playlist parseList(std::string_view text) {
  Playlist playlist = M3uParser().parse(text);
  (void)playlist.catalog();
  return playlist;
}

// Reads back the tag that listText() put in the header. A list without the tag gives "", which is
// the id of no source used here, so onNotify() reports such a list when it shows for a selected
// source.
std::string tagOf(const Playlist& playlist) {
  const auto it = playlist.attributes().find("x-source");
  return it == playlist.attributes().end() ? std::string() : std::string(it->second);
}

// The name and the address follow from the id alone. A test can therefore build the same source
// again and find its snapshot through playlistCacheKey(), instead of keeping the first pointer.
SourcePtr m3u(std::string id, std::optional<std::string> epgUrl = std::nullopt) {
  return std::make_shared<const M3uUrlSource>(id, "List " + id, "http://lists.test/" + id + ".m3u", std::move(epgUrl));
}

// Every panel source made here has the same address and login, so its categories are filed under
// the host key that the category tests compute from an XtreamApi with these three values.
SourcePtr panelSource(std::string id) {
  return std::make_shared<const XtreamSource>(id, "Panel " + id, "http://panel.test:8080", "user", "pass");
}

XtreamCategories liveCategories(std::initializer_list<std::pair<std::string, std::string>> byStream) {
  XtreamCategories::Fields fields;
  for (const auto& [stream, name] : byStream) {
    // The stream id is the key and the name goes into the order list once per pair. Two streams
    // given the same name would put that name in the order twice.
    fields.liveByStream.emplace(stream, SharedText(name));
    fields.liveOrder.push_back(name);
  }
  return XtreamCategories(std::move(fields));
}

// A guide with one programme on channel id from start to stop.
EpgGuide guideOf(const std::string& id, Instant start, Instant stop, const std::string& title = "Show") {
  // The channel and its programme are filed under the same id. For a guide that is shown, that id
  // has to start with the selected source's id and a dot, as in "AAAA.ch1", or onNotify() counts a
  // violation.
  EpgGuide::ChannelMap channels;
  channels.put(id, EpgChannel{id, {id}, std::nullopt});
  EpgGuide::ProgrammeMap programmes;
  programmes.put(id, {Programme{start, stop, title, std::nullopt, std::nullopt, std::nullopt, false}});
  return EpgGuide(std::move(channels), std::move(programmes));
}

// --- Fakes whose timing the runner decides --------------------------------

class FakeFetcher final : public PlaylistFetcher {
 public:
  // One record for each load that began, including loads that go on to throw. cancelledWhenRun is
  // read as the load starts, so it tells whether the token had fired while the task was still
  // waiting, not whether it fired later.
  struct Call {
    std::string sourceId;
    std::string url;
    bool withCategories = false;
    bool cancelledWhenRun = false;
  };
  /// The list text for a source (or a throw); the default is its tagged list.
  using Answer = std::function<std::string(const PlaylistSource&)>;

  /// The answer for a source id; the default answers its tagged list.
  void answer(const std::string& id, Answer answer) { answers_[id] = std::move(answer); }

  // Records the call, reports progress once, gets the text, parses it with the categories if there
  // are any, and writes the snapshot last. An answer that throws leaves before the parse, so a
  // failed load is counted and has shown progress but writes no file.
  Playlist load(const PlaylistSource& source, const PlaylistProgressCallback& onProgress,
                const std::optional<SnapshotTarget>& snapshotPath, const RefinerFactory& categories,
                const CancelToken* cancel) const override {
    {
      // The lock covers the record alone. The progress callback and the answer run after it is
      // given back, so they may ask for calls(), which takes the same mutex; a std::mutex must not
      // be locked twice by one thread.
      std::lock_guard lock(mutex_);
      calls_.push_back(Call{source.id(), source.playlistUri().toString(), static_cast<bool>(categories),
                            cancel != nullptr && cancel->cancelled()});
    }
    if (onProgress) onProgress(PlaylistLoadProgress{PlaylistLoadStage::downloading, 3, 300, 1000});
    const auto it = answers_.find(source.id());
    const std::string text = it != answers_.end() ? it->second(source) : listText(source.id(), 3);
    // The factory is empty when the controller had no categories in time for the parse. The parser
    // then gets a null refiner and the groups stay as the list wrote them.
    std::unique_ptr<CategoryRefiner> refiner = categories ? categories() : nullptr;
    Playlist playlist = M3uParser().parse(text, refiner.get());
    (void)playlist.catalog();
    // The token goes along to the writer, so that a load dropped in the meantime leaves no file.
    // The test of stale downloads depends on this.
    if (snapshotPath) writePlaylistSnapshotSync(*snapshotPath, playlist, cancel);
    return playlist;
  }

  // Returns a copy made under the lock, which the caller can walk through while later loads add
  // their own records.
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::size_t callsFor(const std::string& id) const {
    std::size_t n = 0;
    // Takes no lock here because calls() already does. The loop runs over the copy it returned.
    for (const Call& call : calls()) n += call.sourceId == id ? 1 : 0;
    return n;
  }

 private:
  // load() reads this map without mutex_, which guards calls_ only, so answers are set while no
  // load is running.
  std::map<std::string, Answer> answers_;
  mutable std::mutex mutex_;
  mutable std::vector<Call> calls_;
};

class FakeCategoriesLoader final : public XtreamCategoriesLoader {
 public:
  // The call and the host are noted before the outcome is decided, so a failed request counts too.
  // Without a result the loader fails, which is what happens in each test that sets none; a
  // playlist still has to load in that case.
  XtreamCategories load(const XtreamApi& api, const CancelToken*) const override {
    ++calls;
    hosts.push_back(api.hostKey());
    if (!result) throw XtreamCategoriesException("El panel no contestó.");
    return *result;
  }
  std::optional<XtreamCategories> result;
  mutable int calls = 0;
  mutable std::vector<std::string> hosts;
};

class FakeGuideLoader final : public EpgLoader {
 public:
  using Answer = std::function<EpgGuide(const std::vector<std::string>& urls)>;
  // Calls and arguments are noted first, then the real loader is asked if there is one, then the
  // answer. With neither set the download fails, so a test that wants a guide from the network has
  // to say so.
  EpgGuide load(const std::vector<std::string>& urls, const EpgFilter& filter, const CancelToken* cancel,
                const EpgLoadProgressCallback&) const override {
    ++calls;
    lastUrls = urls;
    lastFilter = filter;
    if (real) return real->load(urls, filter, cancel);
    if (!answer) throw EpgLoadException("No se pudo descargar la guía.");
    return answer(urls);
  }
  Answer answer;
  // When set, the load is this loader's (calls and arguments still counted).
  std::shared_ptr<const EpgLoader> real;
  mutable int calls = 0;
  mutable std::vector<std::string> lastUrls;
  mutable EpgFilter lastFilter;
};

// --- The harness ----------------------------------------------------------

class AppControllerTest : public ::testing::Test {
 public:
  // The three caches are real files in subfolders of the temporary folder. fresh() removes these
  // subfolders by name, so a folder renamed or added here has to be changed there as well, or
  // files of one table row would be found by the next.
  AppControllerTest() {
    fetcher = std::make_shared<FakeFetcher>();
    categoriesLoader = std::make_shared<FakeCategoriesLoader>();
    guideLoader = std::make_shared<FakeGuideLoader>();
    snapshots = std::make_shared<FilePlaylistSnapshotStore>(dir / "playlists", test::testSeal());
    categoriesCache = std::make_shared<FileXtreamCategoriesCache>(dir / "categories");
    guideCache = std::make_shared<FileEpgCache>(dir / "epg", test::testSeal());
  }

  ~AppControllerTest() override {
    // The controller goes first and the tasks it left are run afterwards. Their results then
    // arrive with no controller to take them, while the fakes, the caches and the folder they use
    // still exist.
    controller.reset();
    runner.drain();
  }

  // Every test, whatever it asserts itself, also answers for the invariants
  // at every notification it caused.
  void TearDown() override { expectNoViolations(); }

  // Back to nothing: no controller, no saved sources, no cache files, fresh
  // fakes. For tables whose rows each start the controller anew.
  void fresh() {
    // The controller has to go before the store is replaced further down, because it was given a
    // plain pointer to the old one. Held lanes are released before the drain, which would
    // otherwise leave their tasks waiting for the next row.
    controller.reset();
    for (TaskLane lane : {TaskLane::download, TaskLane::disk, TaskLane::compute}) runner.release(lane);
    runner.drain();
    initialized = false;
    // Only the folders are removed; the cache objects stay and create their files anew. The clock,
    // the notification count, savedListRead and violations not yet reported also keep their
    // values, so a row that needs another time has to set now itself.
    for (const char* sub : {"playlists", "epg", "categories"}) std::filesystem::remove_all(dir / sub);
    store = std::make_unique<MemoryStore>();
    fetcher = std::make_shared<FakeFetcher>();
    categoriesLoader = std::make_shared<FakeCategoriesLoader>();
    guideLoader = std::make_shared<FakeGuideLoader>();
    phases.clear();
    guideStates.clear();
    progressSeen.clear();
  }

  // Writes straight to the store and tells no running controller, so the list counts from the next
  // start. Without a selected id the key is left as it was, which after fresh() means absent.
  void saveSources(const SourceList& sources, std::optional<std::string> selected = std::nullopt) {
    OrderedJson array = OrderedJson::array();
    for (const SourcePtr& source : sources) array.push_back(source->toJson());
    store->setString(storekeys::sources, dumpJson(array));
    if (selected) store->setString(storekeys::selectedSource, *selected);
  }

  void saveSnapshot(const PlaylistSource& source, const Playlist& playlist) {
    // An ASSERT in a helper returns from the helper only: if the write fails the test is marked as
    // failed but its next line still runs.
    ASSERT_TRUE(writePlaylistSnapshotSync(*snapshots->targetFor(playlistCacheKey(source)), playlist));
  }

  // Builds the controller without calling init(), for tests that need the state before it or other
  // switches than start() uses.
  AppController& make(bool epgEnabled = true, bool homeViewChoiceEnabled = true) {
    AppControllerParts parts;
    // The store, the scheduler and the runner are lent as plain pointers and have to outlive the
    // controller. The loaders and caches are shared, so a task still waiting can keep them.
    parts.store = store.get();
    parts.scheduler = &scheduler;
    parts.runner = &runner;
    // The clock reads the fixture's now at each call, so a test moves the controller's time by
    // assigning that field.
    parts.clock = [this] { return now; };
    // A fixed platform identifier stands behind the device id here, and the controller reports
    // such an id as stable.
    parts.identity = std::make_shared<PlatformDeviceIdentityProvider>(
        *store, [] { return std::optional<std::string>("4b1f0c2e9d3a4f5e8a7b6c5d4e3f2a1b"); });
    parts.playlistLoader = fetcher;
    parts.categoriesLoader = categoriesLoader;
    parts.categoriesCache = categoriesCache;
    parts.guideLoader = guideLoader;
    parts.guideCache = guideCache;
    parts.epgEnabled = epgEnabled;
    parts.homeViewChoiceEnabled = homeViewChoiceEnabled;
    if (savedListRead) {
      parts.snapshots = std::make_shared<HandingSnapshotStore>(snapshots, savedListRead);
    } else {
      parts.snapshots = snapshots;
    }
    controller = std::make_unique<AppController>(std::move(parts));
    // The listeners are added before init(), so that the notifications init() sends are checked
    // and counted as well.
    controller->addListener([this](AppChanges changes) { onNotify(changes); });
    // A progress report is noted under the source selected at that moment, and "-" stands for
    // progress being cleared. A late report of a dropped load would thus turn up under the id of
    // the newer selection, where a test can see it.
    controller->addProgressListener(
        [this](const auto& progress) { progressSeen.push_back(progress ? tagOfLoad() : std::string("-")); });
    return *controller;
  }

  AppController& start() {
    make();
    controller->init();
    // Set only once init() has returned. Until then onNotify() checks the selection only if the
    // controller already has sources.
    initialized = true;
    return *controller;
  }

  // The id of the selected source, "" without one.
  std::string selectedId() const { return controller->selected() ? controller->selected()->id() : std::string(); }
  std::string tagOfLoad() const { return selectedId(); }

  // Every notification must leave a consistent state.
  void onNotify(AppChanges changes) {
    ++notifications;
    lastChanges = changes;
    const AppController& c = *controller;
    // Violations are collected with their text rather than asserted on the spot, so the whole
    // sequence runs to its end and expectNoViolations() reports them under the trace of the
    // current row.
    auto fail = [&](const std::string& what) { violations.push_back(what); };
    if (initialized || c.hasSources()) {
      // Both sides are truth values, so the comparison fails in either direction: sources with
      // nothing selected, or a selection left over after the last source went.
      if (c.sources().empty() != (c.selected() == nullptr)) fail("selected null iff no sources");
      if (c.selected()) {
        bool found = false;
        // Compares pointers, not ids. An update puts a new object with the same id in the list,
        // and a selection still pointing at the old object has to be caught.
        for (const SourcePtr& s : c.sources()) found = found || s == c.selected();
        if (!found) fail("selected is not one of the sources");
      }
    }
    // Holds both ways: a loaded phase without a list is as wrong as a list kept on during loading,
    // idle or error. A reload therefore has to take the old list off before it reports loading.
    if (c.playlist().has_value() != (c.phase() == PlaylistPhase::loaded)) fail("playlist iff loaded");
    if (c.loadError() && c.phase() != PlaylistPhase::error) fail("loadError outside error");
    if (c.categories() && !c.playlist()) fail("categories without a playlist");
    if (c.playlist() && tagOf(*c.playlist()) != selectedId()) {
      fail("playlist of " + tagOf(*c.playlist()) + " shown for " + selectedId());
    }
    if (c.epg()) {
      if (!c.playlist()) fail("guide without a playlist");
      for (const auto& [id, channel] : c.epg()->channels()) {
        // Entries made from channel names can have ids that start with "evento:" and carry no
        // source tag, so they are passed over. For the others, rfind with position 0 is a test of
        // the prefix: "AAAA.ch1" passes while AAAA is selected and fails once BBBB is.
        if (id.rfind("evento:", 0) == 0) continue;
        if (id.rfind(selectedId() + ".", 0) != 0) fail("guide channel " + id + " shown for " + selectedId());
      }
    }
    // Together these three rules keep the two kinds of guide load apart. A first load shows
    // loading and no guide; a replacement of a shown guide stays ready, keeps the guide and sets
    // the refreshing flag.
    if (c.epgPhase() == EpgPhase::ready && !c.epg()) fail("ready without a guide");
    if (c.epgPhase() == EpgPhase::loading && c.epg()) fail("loading with a guide");
    if (c.epgRefreshing() && !(c.epg() && c.epgPhase() == EpgPhase::ready)) fail("refreshing without a guide");
    // Gives texts such as "loading" or "loaded:BBBB", one for each notification in order. Tests
    // compare the last one with the expected end state, or the first one after clearing the list.
    std::string state = std::string(playlistPhaseName(c.phase()));
    if (c.playlist()) state += ":" + tagOf(*c.playlist());
    phases.push_back(state);
    guideStates.push_back(std::string(epgPhaseName(c.epgPhase())) + (c.epgRefreshing() ? "+refreshing" : ""));
  }

  void expectNoViolations() {
    for (const std::string& v : violations) ADD_FAILURE() << "invariant: " << v;
    // Cleared once reported, so a table that calls this after each row does not blame a later row,
    // and TearDown() does not report the same violation again.
    violations.clear();
  }

  // Members are destroyed in reverse order. The folder is declared first and so goes last, after
  // the controller and the file caches that use it.
  TempDir dir;
  std::unique_ptr<MemoryStore> store = std::make_unique<MemoryStore>();
  ManualScheduler scheduler;
  ManualTaskRunner runner;
  SystemTime now = kStart;
  std::shared_ptr<FakeFetcher> fetcher;
  std::shared_ptr<FakeCategoriesLoader> categoriesLoader;
  std::shared_ptr<FakeGuideLoader> guideLoader;
  std::shared_ptr<FilePlaylistSnapshotStore> snapshots;
  std::shared_ptr<FileXtreamCategoriesCache> categoriesCache;
  std::shared_ptr<FileEpgCache> guideCache;
  std::unique_ptr<AppController> controller;
  // When set, make() gives the controller the snapshot store through a
  // store that hands each list it reads to this, as an application may.
  std::function<void(const Playlist&)> savedListRead;
  bool initialized = false;
  int notifications = 0;
  AppChanges lastChanges = 0;
  std::vector<std::string> violations;
  std::vector<std::string> phases;
  std::vector<std::string> guideStates;
  std::vector<std::string> progressSeen;
};

// --- Saved sources and start ----------------------------------------------

TEST_F(AppControllerTest, SavedSourcesAreReadTolerantly) {
  const std::string good = m3u("AAAA")->toJsonText();
  const std::string other = panelSource("BBBB")->toJsonText();
  struct Row {
    const char* name;
    std::optional<std::string> sources;
    std::optional<std::string> selected;
    std::vector<std::string> ids;
    std::string selectedId;
  };
  // The mixed row holds five entries and two are read: an entry without its fields, an unknown
  // type and a bare number are passed over, and the good one after them still counts. With no
  // stored selection, or one that names no source, the first source is selected.
  const std::vector<Row> rows = {
      {"absent", std::nullopt, std::nullopt, {}, ""},
      {"not JSON", "[{", std::nullopt, {}, ""},
      {"not an array", good, std::nullopt, {}, ""},
      {"one good, one malformed, one not an object",
       "[" + good + R"(,{"type":"m3u"},{"type":"carrier-pigeon","id":"X"},7,)" + other + "]",
       std::nullopt,
       {"AAAA", "BBBB"},
       "AAAA"},
      {"stored selection", "[" + good + "," + other + "]", "BBBB", {"AAAA", "BBBB"}, "BBBB"},
      {"selection of a removed source", "[" + good + "," + other + "]", "GONE", {"AAAA", "BBBB"}, "AAAA"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh();
    if (row.sources) store->setString(storekeys::sources, *row.sources);
    if (row.selected) store->setString(storekeys::selectedSource, *row.selected);
    start();
    std::vector<std::string> ids;
    for (const SourcePtr& s : controller->sources()) ids.push_back(s->id());
    EXPECT_EQ(ids, row.ids);
    EXPECT_EQ(selectedId(), row.selectedId);
    // The stored selection is not rewritten at start.
    EXPECT_EQ(store->getString(storekeys::selectedSource), row.selected);
    runner.drain();
    expectNoViolations();
  }
}

TEST_F(AppControllerTest, EntriesThisVersionCannotReadAreWrittenBackWithTheList) {
  const std::string good = m3u("AAAA")->toJsonText();
  const std::string other = panelSource("BBBB")->toJsonText();
  const std::string later = R"({"type":"carrier-pigeon","id":"CCCC","name":"Loft","roost":{"birds":[1,2]}})";
  const std::string malformed = R"({"type":"m3u","id":"DDDD"})";
  // Of these five entries the list can use the first and the third. The second has a type unknown
  // here and a nested field, to show that an entry kept aside is written back with its whole
  // content.
  store->setString(storekeys::sources, "[" + good + "," + later + "," + other + "," + malformed + ",7]");
  start();
  ASSERT_EQ(controller->sources().size(), 2u);

  controller->removeSource("BBBB");
  runner.drain();
  const std::optional<OrderedJson> saved = parseJson(store->getString(storekeys::sources).value_or(""));
  ASSERT_TRUE(saved && saved->is_array());
  // Removing BBBB rewrites the stored list. The two objects that could not be read are still in
  // it, field for field, while the bare 7 is gone.
  EXPECT_EQ(*saved, (OrderedJson{*parseJson(good), *parseJson(later), *parseJson(malformed)}));

  // The next start reads the same list and keeps the same entries aside.
  controller.reset();
  // The next controller starts from nothing again, so the selection rule is relaxed until its own
  // init() has returned.
  initialized = false;
  start();
  ASSERT_EQ(controller->sources().size(), 1u);
  controller->removeSource("AAAA");
  runner.drain();
  EXPECT_EQ(parseJson(store->getString(storekeys::sources).value_or("")),
            (OrderedJson{*parseJson(later), *parseJson(malformed)}));
  expectNoViolations();
}

TEST_F(AppControllerTest, StartWithoutSourcesLoadsNothing) {
  AppController& c = start();
  EXPECT_EQ(c.selected(), nullptr);
  EXPECT_EQ(c.phase(), PlaylistPhase::idle);
  // Not even a disk read is queued: with nothing selected there is no snapshot or guide to look
  // for.
  EXPECT_EQ(runner.pending(), 0u);
  EXPECT_EQ(notifications, 1);
  EXPECT_FALSE(c.deviceId().display().empty());
  EXPECT_TRUE(c.deviceIdIsStable());
  // The 60 s tick notifies time-dependent views, and nothing else changes.
  scheduler.advance(60s);
  EXPECT_EQ(notifications, 2);
  EXPECT_EQ(lastChanges, static_cast<AppChanges>(AppChange::tick));
  // Two more minutes give two more ticks, 2 + 2 = 4, so the tick goes on by itself after the first
  // one.
  scheduler.advance(120s);
  EXPECT_EQ(notifications, 4);
  expectNoViolations();
}

TEST_F(AppControllerTest, IdentityIsAnErrorBeforeInit) {
  // Uses make() and not start(), because the device id only becomes available in init() and asking
  // earlier is a programming error, reported as a logic_error.
  AppController& c = make();
  EXPECT_THROW((void)c.deviceId(), std::logic_error);
  EXPECT_THROW((void)c.deviceIdIsStable(), std::logic_error);
}

// --- Selection ----------------------------------------------------------------

TEST_F(AppControllerTest, SnapshotFirstThenSelectRemoveSequence) {
  saveSources({m3u("AAAA"), m3u("BBBB")});
  saveSnapshot(*m3u("AAAA"), parseList(listText("AAAA", 2)));
  AppController& c = start();
  // The phase is loading as soon as init() returns, although the snapshot read is still waiting in
  // the runner. The screen never has to show idle while a source is selected at start.
  EXPECT_EQ(c.phase(), PlaylistPhase::loading);
  runner.drain();
  // The saved playlist shows and nothing is downloaded.
  EXPECT_EQ(c.phase(), PlaylistPhase::loaded);
  EXPECT_EQ(c.playlist()->channels().size(), 2u);
  EXPECT_EQ(fetcher->calls().size(), 0u);

  c.selectSource("AAAA");  // the selected one: nothing happens
  EXPECT_EQ(runner.pending(), 0u);

  c.selectSource("BBBB");
  EXPECT_EQ(c.phase(), PlaylistPhase::loading);
  EXPECT_EQ(store->getString(storekeys::selectedSource), "BBBB");
  runner.drain();
  EXPECT_EQ(c.phase(), PlaylistPhase::loaded);
  EXPECT_EQ(tagOf(*c.playlist()), "BBBB");
  // BBBB has no snapshot, so its first selection costs one download. AAAA, selected again below,
  // can come from its file.
  EXPECT_EQ(fetcher->callsFor("BBBB"), 1u);
  EXPECT_FALSE(c.loadProgress().has_value());

  // Removing the selected source of two selects the other: idle first
  // (notified), then its load.
  phases.clear();
  // The notifications sent inside removeSource() are already in phases when it returns, before any
  // task has run.
  c.removeSource("BBBB");
  ASSERT_FALSE(phases.empty());
  EXPECT_EQ(phases.front(), "idle");
  EXPECT_EQ(selectedId(), "AAAA");
  runner.drain();
  EXPECT_EQ(c.phase(), PlaylistPhase::loaded);
  EXPECT_EQ(store->getString(storekeys::selectedSource), "AAAA");

  // Removing the last one leaves nothing selected and forgets the key.
  c.removeSource("AAAA");
  runner.drain();
  EXPECT_EQ(c.selected(), nullptr);
  EXPECT_EQ(c.phase(), PlaylistPhase::idle);
  EXPECT_FALSE(store->getString(storekeys::selectedSource).has_value());
  EXPECT_EQ(store->getString(storekeys::sources), "[]");
  // Its snapshot and guide went with it.
  EXPECT_FALSE(readPlaylistSnapshotSync(snapshots->targetFor(playlistCacheKey(*m3u("AAAA")))->path, *test::testSeal())
                   .has_value());
  expectNoViolations();
}

// The list the controller shows from a snapshot is the very list its store
// read (an application starts work on it where it was read, before the
// controller has it); a downloaded list and a snapshot that does not open
// are not read lists.
TEST_F(AppControllerTest, TheListShownFromASnapshotIsTheOneItsStoreRead) {
  saveSources({m3u("AAAA"), m3u("BBBB"), m3u("CCCC")}, "AAAA");
  saveSnapshot(*m3u("AAAA"), parseList(listText("AAAA", 2)));
  // CCCC gets a file that exists but does not open, BBBB gets none. Both end in a download, by
  // different ways.
  const std::filesystem::path damaged = snapshots->targetFor(playlistCacheKey(*m3u("CCCC")))->path;
  std::filesystem::create_directories(damaged.parent_path());
  std::ofstream(damaged, std::ios::binary | std::ios::trunc) << "not a snapshot";
  std::vector<std::shared_ptr<const ChannelList>> handed;
  std::vector<PlaylistPhase> phaseWhenHanded;
  // Set before start(), because make() looks at this hook once, when it chooses the snapshot store
  // to hand over.
  savedListRead = [&](const Playlist& playlist) {
    handed.push_back(playlist.sharedChannels());
    phaseWhenHanded.push_back(controller->phase());
  };
  AppController& c = start();
  runner.drain();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(phaseWhenHanded.front(), PlaylistPhase::loading);
  ASSERT_TRUE(c.playlist().has_value());
  // Compares the shared pointers, not the channels: the controller has to show the same list
  // object that was handed out, or work started on it early would belong to a copy.
  EXPECT_EQ(handed.front(), c.playlist()->sharedChannels());
  EXPECT_EQ(handed.front()->size(), 2u);

  for (const char* id : {"BBBB", "CCCC"}) {
    c.selectSource(id);
    runner.drain();
    EXPECT_EQ(c.phase(), PlaylistPhase::loaded);
  }
  // Still one: the downloads of BBBB and CCCC handed nothing out, though both lists are shown.
  EXPECT_EQ(handed.size(), 1u);
}

// Several loads overlap; whatever order they end in, only the newest
// counts, and the invariants hold after every notification.
TEST_F(AppControllerTest, LateResultsNeverShowUnderAnotherSelection) {
  struct Row {
    const char* name;
    std::function<void(AppControllerTest&)> steps;
    std::string finalState;
    bool snapshotOfA = false;
  };
  const std::vector<Row> rows = {
      {"A's saved playlist is read only after B was selected",
       [](AppControllerTest& t) {
         // hold() keeps the tasks of one lane waiting through drain() while the other lanes go on.
         // runLast() then takes the newest waiting task and runNext() the oldest, so two loads can
         // be made to end in the reverse of the order they were asked for.
         t.runner.hold(TaskLane::disk);
         t.runner.drain();  // A's snapshot read waits
         t.controller->selectSource("BBBB");
         t.runner.drain();
         t.runner.runLast(TaskLane::disk);  // B has none: B downloads
         t.runner.drain();
         t.runner.runNext(TaskLane::disk);  // A's saved playlist, late
         t.runner.release(TaskLane::disk);
         t.runner.drain();
       },
       "loaded:BBBB", true},
      {"A finishes after B was selected",
       [](AppControllerTest& t) {
         t.runner.hold(TaskLane::download);
         t.runner.drain();  // A's download waits
         t.controller->selectSource("BBBB");
         // This drain runs the search for B's snapshot on the disk lane. It finds none, and only
         // then is B's download queued behind the one of A.
         t.runner.drain();
         t.runner.runLast(TaskLane::download);  // B first
         t.runner.drain();
         t.runner.runNext(TaskLane::download);  // then A, late
         t.runner.drain();
       },
       "loaded:BBBB"},
      {"A fails after B was selected",
       [](AppControllerTest& t) {
         // A late failure is as stale as a late list: it must neither put the controller in the
         // error phase nor leave a load error behind, which the checks after the steps look at.
         t.fetcher->answer("AAAA", [](const PlaylistSource&) -> std::string {
           throw PlaylistLoadException(PlaylistLoadFailure::network);
         });
         t.runner.hold(TaskLane::download);
         t.runner.drain();
         t.controller->selectSource("BBBB");
         t.runner.drain();
         t.runner.runLast(TaskLane::download);
         t.runner.runNext(TaskLane::download);
         t.runner.drain();
       },
       "loaded:BBBB"},
      {"the selected source is removed while it loads",
       [](AppControllerTest& t) {
         t.runner.hold(TaskLane::download);
         t.runner.drain();
         // Removing A selects B, so from here on the waiting download of A belongs to a source
         // that no longer exists.
         t.controller->removeSource("AAAA");
         t.runner.drain();
         t.runner.runLast(TaskLane::download);  // B's load
         t.runner.runNext(TaskLane::download);  // A's, late
         t.runner.drain();
       },
       "loaded:BBBB"},
      {"reload while loading: the first download ends last",
       [](AppControllerTest& t) {
         t.runner.hold(TaskLane::download);
         t.runner.drain();
         t.controller->reload();
         t.runner.drain();
         // A reload does not take the first download out of the queue, it only makes it stale;
         // both are waiting here. The ASSERT leaves this function alone, and the checks of the
         // loop still run.
         ASSERT_EQ(t.runner.pending(TaskLane::download), 2u);
         t.runner.runLast(TaskLane::download);
         t.runner.runNext(TaskLane::download);
         t.runner.drain();
       },
       "loaded:AAAA"},
      {"B then A again before anything ends",
       [](AppControllerTest& t) {
         // Three downloads end up waiting, for A, B and A again, and they run oldest first. The
         // first one carries the id of the final selection and is stale all the same, so the id of
         // a result does not tell whether it still counts.
         t.runner.hold(TaskLane::download);
         t.runner.drain();
         t.controller->selectSource("BBBB");
         t.runner.drain();
         t.controller->selectSource("AAAA");
         t.runner.drain();
         while (t.runner.runNext(TaskLane::download)) t.runner.drain();
       },
       "loaded:AAAA"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh();
    saveSources({m3u("AAAA"), m3u("BBBB")}, "AAAA");
    if (row.snapshotOfA) saveSnapshot(*m3u("AAAA"), parseList(listText("AAAA", 2)));
    start();
    row.steps(*this);
    // Lanes a row left on hold are opened here, so that the end state is judged with nothing
    // waiting.
    runner.release(TaskLane::download);
    runner.drain();
    EXPECT_EQ(phases.back(), row.finalState);
    EXPECT_FALSE(controller->loadProgress().has_value());
    EXPECT_FALSE(controller->loadError().has_value());
    expectNoViolations();
  }
}

// A snapshot that does not open with the store key (an unsealed file of an
// earlier version, one sealed under a key that is gone, a damaged one) is
// no snapshot: the list is downloaded and its sealed snapshot replaces it.
TEST_F(AppControllerTest, ASnapshotThatDoesNotOpenIsLoadedAgain) {
  // The path depends on the source and the folder only, so it stays right for all rows. fresh()
  // removes the folder itself, which is why each row has to create it again before writing.
  const std::filesystem::path path = snapshots->targetFor(playlistCacheKey(*m3u("AAAA")))->path;
  const std::string json = [] {
    std::string text;
    writePlaylistJson(parseList(listText("AAAA", 2)), [&text](std::string_view piece) { text.append(piece); });
    return text;
  }();
  struct Row {
    const char* what;
    std::string bytes;
  };
  // The same good list of two channels is behind all three rows, so what differs is the wrapping
  // alone: no seal, a seal of another key, or a sealed file cut to its first 100 bytes.
  const std::vector<Row> rows = {
      {"unsealed gzip of a good snapshot", gzipCompress(json, 1)},
      {"sealed with another key", test::otherTestSeal()->seal(gzipCompress(json, 1))},
      {"sealed, then cut short", test::testSeal()->seal(gzipCompress(json, 1)).substr(0, 100)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fresh();
    saveSources({m3u("AAAA")});
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << row.bytes;
    AppController& c = start();
    runner.drain();
    EXPECT_EQ(c.phase(), PlaylistPhase::loaded);
    EXPECT_EQ(fetcher->callsFor("AAAA"), 1u);
    EXPECT_EQ(c.playlist()->channels().size(), 3u);  // the downloaded list, not the 2 of the file
    // Reading with the store's own seal shows that the file was replaced by one that opens, so the
    // next start needs no download.
    const auto saved = readPlaylistSnapshotSync(path, *test::testSeal());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->channels().size(), 3u);
  }
}

TEST_F(AppControllerTest, StaleDownloadsAreCancelledAndWriteNoSnapshot) {
  saveSources({m3u("AAAA"), m3u("BBBB")}, "AAAA");
  start();
  // Holding the lane after start() is early enough, since init() only queues tasks and none of
  // them runs before drain().
  runner.hold(TaskLane::download);
  runner.drain();
  controller->reload();  // the first download of A is now stale
  runner.drain();
  runner.runNext(TaskLane::download);
  const auto calls = fetcher->calls();
  // The reload's download is still held, so the one call on record is the stale one.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].cancelledWhenRun);
  // The stale load wrote nothing (its token had fired before the rename).
  EXPECT_FALSE(readPlaylistSnapshotSync(snapshots->targetFor(playlistCacheKey(*m3u("AAAA")))->path, *test::testSeal())
                   .has_value());
  runner.release(TaskLane::download);
  runner.drain();
  EXPECT_EQ(controller->phase(), PlaylistPhase::loaded);
  EXPECT_TRUE(readPlaylistSnapshotSync(snapshots->targetFor(playlistCacheKey(*m3u("AAAA")))->path, *test::testSeal())
                  .has_value());
  expectNoViolations();
}

TEST_F(AppControllerTest, ProgressBelongsToTheRunningLoad) {
  saveSources({m3u("AAAA"), m3u("BBBB")}, "AAAA");
  start();
  runner.hold(TaskLane::download);
  runner.drain();
  controller->selectSource("BBBB");
  runner.drain();
  // Drops the entries that A's load and the change of selection have made so far, so that whatever
  // is seen next comes from the two downloads run below.
  progressSeen.clear();
  runner.runNext(TaskLane::download);  // A's download reports, late
  EXPECT_TRUE(progressSeen.empty()) << "a stale load's progress showed";
  runner.runNext(TaskLane::download);  // B's
  ASSERT_FALSE(progressSeen.empty());
  // B's report is noted under its own id, and the last entry is the "-" that ends a load. A
  // controller that forgot to clear the progress would leave a bar on screen next to a loaded
  // list.
  EXPECT_EQ(progressSeen.front(), "BBBB");
  EXPECT_EQ(progressSeen.back(), "-");
  runner.release(TaskLane::download);
  runner.drain();
  EXPECT_FALSE(controller->loadProgress().has_value());
}

// --- Failures -------------------------------------------------------------

TEST_F(AppControllerTest, EveryFailureEndsInTheErrorPhase) {
  struct Row {
    const char* name;
    SourcePtr source;
    FakeFetcher::Answer answer;
    // Only a PlaylistLoadException is kept as the load error. For other exceptions the phase is
    // error with no load error, and a view has to cope with that pair.
    std::optional<PlaylistLoadFailure> kind;
  };
  const std::vector<Row> rows = {
      {"load failure", m3u("AAAA"),
       [](const PlaylistSource&) -> std::string { throw PlaylistLoadException(PlaylistLoadFailure::httpStatus, 404); },
       PlaylistLoadFailure::httpStatus},
      {"unexpected failure", m3u("AAAA"),
       [](const PlaylistSource&) -> std::string { throw std::runtime_error("worker fell over"); }, std::nullopt},
      {"memory", m3u("AAAA"), [](const PlaylistSource&) -> std::string { throw std::bad_alloc(); }, std::nullopt},
      {"unusable saved address", std::make_shared<const M3uUrlSource>("AAAA", "Broken", "ftp://lists.test/a.m3u"),
       nullptr, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh();
    // An empty answer must not be installed: calling it would throw by itself, and the row with
    // the unusable address would then fail for the wrong reason.
    if (row.answer) fetcher->answer("AAAA", row.answer);
    saveSources({row.source});
    start();
    runner.drain();
    EXPECT_EQ(controller->phase(), PlaylistPhase::error);
    EXPECT_FALSE(controller->playlist().has_value());
    EXPECT_EQ(controller->loadError().has_value(), row.kind.has_value());
    if (row.kind && controller->loadError()) {
      EXPECT_EQ(controller->loadError()->failure(), *row.kind);
    }
    EXPECT_FALSE(controller->loadProgress().has_value());
    expectNoViolations();
  }
}

TEST_F(AppControllerTest, ReloadFailureShowsTheErrorEvenWithASnapshot) {
  saveSources({m3u("AAAA")});
  saveSnapshot(*m3u("AAAA"), parseList(listText("AAAA", 2)));
  start();
  runner.drain();
  ASSERT_EQ(controller->phase(), PlaylistPhase::loaded);
  // Set only after the first load, which came from the snapshot and never reached the fetcher.
  fetcher->answer(
      "AAAA", [](const PlaylistSource&) -> std::string { throw PlaylistLoadException(PlaylistLoadFailure::network); });
  // A reload goes to the address and does not fall back to the saved list, although that list was
  // good a moment ago. The user asked for a new list and has to learn that it did not come.
  controller->reload();
  runner.drain();
  EXPECT_EQ(controller->phase(), PlaylistPhase::error);
  EXPECT_FALSE(controller->playlist().has_value());
  ASSERT_TRUE(controller->loadError().has_value());
  EXPECT_EQ(controller->loadError()->failure(), PlaylistLoadFailure::network);
  expectNoViolations();
}

// --- Adding and editing ---------------------------------------------------

TEST_F(AppControllerTest, AddAndUpdateReportFailuresAndChangeNothing) {
  saveSources({m3u("AAAA")});
  start();
  runner.drain();
  // The stored text itself is compared later, so a rewrite that only reorders or reformats the
  // list would be noticed too.
  const std::string savedBefore = *store->getString(storekeys::sources);

  fetcher->answer("NEWW", [](const PlaylistSource&) -> std::string {
    throw PlaylistLoadException(PlaylistLoadFailure::unauthorized);
  });
  std::exception_ptr failure;
  bool called = false;
  // The outcome of an edit arrives through this callback: a null exception_ptr for success, the
  // exception otherwise. The called flag tells a success apart from a callback that never came, as
  // both leave failure null.
  controller->addSource(m3u("NEWW"), [&](std::exception_ptr e) {
    called = true;
    failure = e;
  });
  runner.drain();
  ASSERT_TRUE(called);
  EXPECT_THROW(std::rethrow_exception(failure), PlaylistLoadException);
  EXPECT_EQ(controller->sources().size(), 1u);
  EXPECT_EQ(selectedId(), "AAAA");
  EXPECT_EQ(*store->getString(storekeys::sources), savedBefore);
  EXPECT_FALSE(controller->loadProgress().has_value());

  called = false;
  // Updating an id that is not in the list is not thrown at the caller either; it comes back the
  // same way and carries the rejected id as its invalid value.
  controller->updateSource(m3u("NOPE"), [&](std::exception_ptr e) {
    called = true;
    failure = e;
  });
  runner.drain();
  ASSERT_TRUE(called);
  try {
    std::rethrow_exception(failure);
    ADD_FAILURE() << "no error";
  } catch (const SourceArgumentError& e) {
    EXPECT_STREQ(e.what(), "no existe esa lista");
    EXPECT_EQ(e.name(), "source");
    EXPECT_EQ(e.invalidValue(), "NOPE");
  }
  EXPECT_EQ(*store->getString(storekeys::sources), savedBefore);
  expectNoViolations();
}

TEST_F(AppControllerTest, AddSelectsTheNewSourceAndDropsTheRunningLoad) {
  saveSources({m3u("AAAA")});
  start();
  runner.hold(TaskLane::download);
  runner.drain();  // A's download waits
  bool added = false;
  controller->addSource(m3u("NEWW"), [&](std::exception_ptr e) { added = !e; });
  // The add was queued after A's download, so it is the newest task of the lane. The selection
  // moves to NEWW only when this load succeeds.
  runner.runLast(TaskLane::download);  // the new source's load ends first
  runner.drain();
  ASSERT_TRUE(added);
  EXPECT_EQ(selectedId(), "NEWW");
  EXPECT_EQ(phases.back(), "loaded:NEWW");
  runner.runNext(TaskLane::download);  // A, late: dropped
  runner.release(TaskLane::download);
  runner.drain();
  EXPECT_EQ(phases.back(), "loaded:NEWW");
  EXPECT_EQ(store->getString(storekeys::selectedSource), "NEWW");
  expectNoViolations();
}

TEST_F(AppControllerTest, RemovingASourceWhileItIsUpdatedLeavesAValidSelection) {
  saveSources({m3u("AAAA"), m3u("BBBB")}, "AAAA");
  start();
  runner.drain();
  runner.hold(TaskLane::download);
  std::exception_ptr failure;
  bool called = false;
  // The same id and address under a new name, so the update would be a plain replacement if its
  // source were still there when the load ends.
  auto edited = std::make_shared<const M3uUrlSource>("AAAA", "Renamed", "http://lists.test/AAAA.m3u");
  controller->updateSource(edited, [&](std::exception_ptr e) {
    called = true;
    failure = e;
  });
  runner.drain();
  // Removing AAAA selects BBBB at once. When the download of the edit ends, its id is no longer in
  // the list, and the edit fails like an update of an unknown source instead of bringing AAAA
  // back.
  controller->removeSource("AAAA");  // while the edit loads
  runner.drain();
  runner.release(TaskLane::download);
  runner.drain();
  ASSERT_TRUE(called);
  EXPECT_THROW(std::rethrow_exception(failure), SourceArgumentError);
  ASSERT_EQ(controller->sources().size(), 1u);
  EXPECT_EQ(selectedId(), "BBBB");
  EXPECT_EQ(phases.back(), "loaded:BBBB");
  expectNoViolations();
}

// Edits called off while they load (the lists of a signed-out account are
// being removed) add or replace nothing, whichever step they had reached,
// and leave no snapshot of an added source behind.
TEST_F(AppControllerTest, CancelledEditsChangeNothing) {
  struct Row {
    const char* name;
    bool update;
    bool downloaded;  // the list was read before the edits were called off
  };
  // The four rows are add and update, each called off at two points: before the download has run,
  // and after the list was read but before the edit is complete.
  for (const Row& row : {Row{"add, loading", false, false}, Row{"add, loaded", false, true},
                         Row{"update, loading", true, false}, Row{"update, loaded", true, true}}) {
    SCOPED_TRACE(row.name);
    fresh();
    // Panel links: a read list still waits for the panel's cached categories.
    for (const char* id : {"AAAA", "NEWW"}) {
      fetcher->answer(id, [](const PlaylistSource& source) { return listText(source.id(), 3, true); });
    }
    saveSources({m3u("AAAA")});
    start();
    runner.drain();
    const std::string savedBefore = *store->getString(storekeys::sources);
    // The two lanes mark the two points: an edit first waits for its download, then, with the list
    // in hand, for the categories cache on disk.
    runner.hold(TaskLane::download);
    runner.hold(TaskLane::disk);
    SourcePtr edited = row.update
                           ? std::make_shared<const M3uUrlSource>("AAAA", "Renamed", "http://lists.test/AAAA.m3u")
                           : m3u("NEWW");
    std::exception_ptr failure;
    bool called = false;
    auto done = [&](std::exception_ptr e) {
      called = true;
      failure = e;
    };
    if (row.update) {
      controller->updateSource(edited, done);
    } else {
      controller->addSource(edited, done);
    }
    if (row.downloaded) {
      ASSERT_TRUE(runner.runNext(TaskLane::download));
      // The list has been read here, but the edit has not reported yet, because its next step
      // waits on the held disk lane. Without this check the row could not tell a cancelled edit
      // from a finished one.
      ASSERT_FALSE(called);
    }
    controller->cancelEdits();
    // The held tasks still run after the cancel. They have to end with PlaylistLoadCancelled in
    // the callback, not in silence, or whoever waits for the edit would wait for ever.
    runner.release(TaskLane::download);
    runner.release(TaskLane::disk);
    runner.drain();
    ASSERT_TRUE(called);
    EXPECT_THROW(std::rethrow_exception(failure), PlaylistLoadCancelled);
    ASSERT_EQ(controller->sources().size(), 1u);
    EXPECT_EQ(controller->sources().front()->name(), "List AAAA");
    EXPECT_EQ(selectedId(), "AAAA");
    EXPECT_EQ(*store->getString(storekeys::sources), savedBefore);
    // Checked for an add only: an update in this table keeps the address of AAAA, so the snapshot
    // under that key belongs to the source still in use.
    if (!row.update) {
      EXPECT_FALSE(snapshots->read(playlistCacheKey(*edited)).has_value());
    }
    EXPECT_FALSE(controller->loadProgress().has_value());
  }
  // Edits asked for afterwards run as before.
  bool added = false;
  // Runs on the state the last row left behind, to show that cancelEdits() stops the edits of that
  // moment and does not close the controller to new ones.
  controller->addSource(m3u("NEWW"), [&](std::exception_ptr e) { added = !e; });
  runner.drain();
  EXPECT_TRUE(added);
  EXPECT_EQ(selectedId(), "NEWW");
  expectNoViolations();
}

// An update to a new address that is not kept (called off, or overtaken by a
// newer update that then fails) leaves the source on its old address: the
// snapshot of that address stays, and none is left for the new one.
TEST_F(AppControllerTest, AnUpdateThatIsNotKeptLeavesTheSnapshotInUse) {
  struct Row {
    const char* name;
    bool overtaken;  // else called off with cancelEdits
  };
  for (const Row& row : {Row{"called off", false}, Row{"overtaken by a failing update", true}}) {
    SCOPED_TRACE(row.name);
    fresh();
    // One answer serves all addresses of AAAA and fails for the one with "broken" in it, because
    // the fetcher picks its answers by source id and the id stays the same through these updates.
    fetcher->answer("AAAA", [](const PlaylistSource& source) -> std::string {
      if (source.playlistUri().toString().find("broken") != std::string::npos) {
        throw PlaylistLoadException(PlaylistLoadFailure::network);
      }
      // Panel links: a read list still waits for the panel's cached categories.
      return listText(source.id(), 3, true);
    });
    SourcePtr original = m3u("AAAA");
    saveSources({original});
    start();
    runner.drain();
    ASSERT_TRUE(snapshots->read(playlistCacheKey(*original)).has_value());
    const std::string savedBefore = *store->getString(storekeys::sources);

    runner.hold(TaskLane::download);
    runner.hold(TaskLane::disk);
    // Same id, other address. Snapshots are filed by address, so this source has a key of its own,
    // and the file of the old address can stay while the update is undecided.
    auto moved = std::make_shared<const M3uUrlSource>("AAAA", "List AAAA", "http://lists.test/AAAA-moved.m3u");
    std::vector<std::exception_ptr> results;
    auto done = [&](std::exception_ptr e) { results.push_back(e); };
    controller->updateSource(moved, done);
    // Of two updates of the same source only the newer counts. Here the newer one fails, so
    // neither is kept and the source has to be exactly as it was.
    if (row.overtaken) {
      controller->updateSource(
          std::make_shared<const M3uUrlSource>("AAAA", "List AAAA", "http://lists.test/AAAA-broken.m3u"), done);
    }
    ASSERT_TRUE(runner.runNext(TaskLane::download));  // the first update's list is read
    if (!row.overtaken) controller->cancelEdits();
    runner.release(TaskLane::download);
    runner.release(TaskLane::disk);
    runner.drain();

    // Each update gets its own answer, and all are failures: the overtaken one reports as well,
    // although its list was read without trouble.
    ASSERT_EQ(results.size(), row.overtaken ? 2u : 1u);
    for (const std::exception_ptr& e : results) EXPECT_TRUE(e);
    ASSERT_EQ(controller->sources().size(), 1u);
    EXPECT_EQ(controller->sources().front()->playlistUri().toString(), "http://lists.test/AAAA.m3u");
    EXPECT_EQ(*store->getString(storekeys::sources), savedBefore);
    EXPECT_TRUE(snapshots->read(playlistCacheKey(*original)).has_value());
    EXPECT_FALSE(snapshots->read(playlistCacheKey(*moved)).has_value());
  }
  // A kept update to a new address shows its list next time from its snapshot.
  auto moved = std::make_shared<const M3uUrlSource>("AAAA", "List AAAA", "http://lists.test/AAAA-moved.m3u");
  bool ok = false;
  controller->updateSource(moved, [&](std::exception_ptr e) { ok = !e; });
  runner.drain();
  ASSERT_TRUE(ok);
  EXPECT_TRUE(snapshots->read(playlistCacheKey(*moved)).has_value());
  // Once the update is kept, the file of the old address is removed, since no source would ever
  // ask for it again.
  EXPECT_FALSE(snapshots->read(playlistCacheKey(*m3u("AAAA"))).has_value());
  expectNoViolations();
}

TEST_F(AppControllerTest, UpdateReplacesInPlaceAndForgetsTheOldGuide) {
  saveSources({m3u("AAAA"), m3u("BBBB")}, "BBBB");
  // Guides are cached by source id, not by address, so an edited source would find the guide of
  // its former self if nobody removed it.
  guideCache->write(
      "AAAA", EpgSnapshot(std::make_shared<const EpgGuide>(guideOf("AAAA.ch1", toInstant(now), toInstant(now + 1h))),
                          toInstant(now), {"http://guide.test/a.xml"}));
  start();
  runner.drain();
  bool ok = false;
  controller->updateSource(std::make_shared<const M3uUrlSource>("AAAA", "Renamed", "http://lists.test/AAAA.m3u"),
                           [&](std::exception_ptr e) { ok = !e; });
  runner.drain();
  ASSERT_TRUE(ok);
  ASSERT_EQ(controller->sources().size(), 2u);
  EXPECT_EQ(controller->sources()[0]->name(), "Renamed");
  // BBBB was selected before; a successful update selects the source that was edited. It also
  // keeps its place at the front of the list.
  EXPECT_EQ(selectedId(), "AAAA");
  // The edited source names no guide address and its channels have plain names, so nothing writes
  // a new guide under this id. An entry found here could only be the old one.
  EXPECT_FALSE(guideCache->read("AAAA").has_value());
  expectNoViolations();
}

// --- Panel categories -------------------------------------------------------

TEST_F(AppControllerTest, CategoriesAreUsedForADayThenFetchedAgain) {
  const XtreamCategories cached = liveCategories({{"101", "Cached Sports"}});
  const XtreamCategories fetched = liveCategories({{"101", "Fresh Sports"}});
  const std::string host = XtreamApi("http://panel.test:8080", "user", "pass").hostKey();
  struct Row {
    std::chrono::seconds age;
    bool fetched;
    std::string group;
  };
  // The limit is exclusive: at 86399 s the cached categories are used and nobody asks the panel,
  // at exactly 86400 s they are too old.
  for (const Row& row : {Row{23h, false, "Cached Sports"}, Row{24h - 1s, false, "Cached Sports"},
                         Row{24h, true, "Fresh Sports"}, Row{25h, true, "Fresh Sports"}}) {
    SCOPED_TRACE(row.age.count());
    fresh();
    // Stamped with the fixed start time, not with now, which still holds the age of the row
    // before.
    categoriesCache->write(host, cached, kStart);
    categoriesLoader->result = fetched;
    fetcher->answer("XXXX", [](const PlaylistSource&) { return listText("XXXX", 3, true); });
    saveSources({panelSource("XXXX")});
    now = kStart + row.age;
    start();
    runner.drain();
    ASSERT_EQ(controller->phase(), PlaylistPhase::loaded);
    EXPECT_EQ(categoriesLoader->calls, row.fetched ? 1 : 0);
    // Young categories go into the parse itself.
    EXPECT_EQ(fetcher->calls().at(0).withCategories, !row.fetched);
    ASSERT_TRUE(controller->categories().has_value());
    EXPECT_EQ(*controller->categories(), row.fetched ? fetched : cached);
    // The list came with the group "Group XXXX". Channel 1 has stream id 101, so its group now has
    // to be the name the categories give to 101.
    EXPECT_EQ(controller->playlist()->channels().front().group(), std::optional<std::string_view>(row.group));
    // Fetched categories are cached, stamped now.
    const auto stored = categoriesCache->read(host, 24h, now);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, row.fetched ? fetched : cached);
    expectNoViolations();
  }
}

TEST_F(AppControllerTest, PanelStreamUrlsOfAPlainListFindTheCachedCategories) {
  const std::string host = XtreamApi("http://panel.test:8080", "user", "pass").hostKey();
  // Stream 102 is channel 2, which is why the checks look at index 1. The other two channels have
  // no category in this cache.
  categoriesCache->write(host, liveCategories({{"102", "Movies Panel"}}), kStart);
  fetcher->answer("AAAA", [](const PlaylistSource&) { return listText("AAAA", 3, true); });
  saveSources({m3u("AAAA")});
  start();
  runner.drain();
  ASSERT_EQ(controller->phase(), PlaylistPhase::loaded);
  EXPECT_FALSE(fetcher->calls().at(0).withCategories);  // the plain link names no panel
  // The cached categories were enough. They were found through the host in the stream addresses,
  // after the list had been parsed, which is also why the snapshot had to be written a second
  // time.
  EXPECT_EQ(categoriesLoader->calls, 0);
  EXPECT_EQ(controller->playlist()->channels()[1].group(), std::optional<std::string_view>("Movies Panel"));
  // The snapshot was rewritten with the categories applied.
  const auto saved =
      readPlaylistSnapshotSync(snapshots->targetFor(playlistCacheKey(*m3u("AAAA")))->path, *test::testSeal());
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->channels()[1].group(), std::optional<std::string_view>("Movies Panel"));
  expectNoViolations();
}

TEST_F(AppControllerTest, CategoriesFetchedForAnOldSelectionAreNeitherShownNorCached) {
  const std::string host = XtreamApi("http://panel.test:8080", "user", "pass").hostKey();
  categoriesLoader->result = liveCategories({{"101", "Late"}});
  fetcher->answer("XXXX", [](const PlaylistSource&) { return listText("XXXX", 3, true); });
  saveSources({panelSource("XXXX"), m3u("BBBB")}, "XXXX");
  start();
  // Run until the playlist shows and the category fetch waits.
  runner.hold(TaskLane::download);
  runner.drain();
  runner.runNext(TaskLane::download);  // the playlist
  runner.drain();
  ASSERT_EQ(controller->phase(), PlaylistPhase::loaded);
  // The categories were asked first; the guide download waits behind them.
  ASSERT_EQ(runner.pending(TaskLane::download), 2u);
  controller->selectSource("BBBB");
  runner.drain();
  runner.runNext(TaskLane::download);  // the categories, late
  runner.release(TaskLane::download);
  runner.drain();
  EXPECT_FALSE(controller->categories().has_value());
  // An entry written a moment ago would pass the 24 hour limit, so an empty answer means that the
  // late categories were not written at all, though they came from the right host.
  EXPECT_FALSE(categoriesCache->read(host, 24h, now).has_value());
  expectNoViolations();
}

// --- Guide ----------------------------------------------------------------

TEST_F(AppControllerTest, CachedGuidesByAgeAndFit) {
  const std::string url = "http://guide.test/AAAA.xml";
  struct Row {
    const char* name;
    std::chrono::seconds age;
    std::vector<std::string> urls;
    bool endsBeforeNow;
    bool downloads;
    std::vector<std::string> states;  // guide states after the playlist shows
  };
  // A guide is used as it is up to 21599 s of age. From 21600 s it is still shown, but a download
  // runs behind it. One whose programmes are over, or that was made from other addresses, is not
  // shown, so the state goes through loading.
  const std::vector<Row> rows = {
      {"2 hours old", 2h, {url}, false, false, {"ready"}},
      {"a second under 6 hours old", 6h - 1s, {url}, false, false, {"ready"}},
      {"6 hours old", 6h, {url}, false, true, {"ready+refreshing", "ready"}},
      {"7 hours old", 7h, {url}, false, true, {"ready+refreshing", "ready"}},
      {"over", 1h, {url}, true, true, {"loading", "ready"}},
      {"other addresses", 1h, {"http://guide.test/other.xml"}, false, true, {"loading", "ready"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh();
    guideLoader->answer = [this](const std::vector<std::string>&) {
      return guideOf("AAAA.ch1", toInstant(now - 1h), toInstant(now + 1h), "Downloaded");
    };
    // The cached programme began three hours ago and ends either an hour ago or in two hours. Only
    // the end differs, and it decides whether the guide still has anything to show.
    const Instant cachedStart = toInstant(now - 3h);
    const Instant cachedStop = row.endsBeforeNow ? toInstant(now - 1h) : toInstant(now + 2h);
    guideCache->write(
        "AAAA", EpgSnapshot(std::make_shared<const EpgGuide>(guideOf("AAAA.ch1", cachedStart, cachedStop, "Cached")),
                            toInstant(now - row.age), row.urls));
    saveSources({m3u("AAAA", url)});
    start();
    runner.drain();
    ASSERT_EQ(controller->phase(), PlaylistPhase::loaded);
    EXPECT_EQ(guideLoader->calls, row.downloads ? 1 : 0);
    EXPECT_EQ(controller->epgPhase(), EpgPhase::ready);
    EXPECT_FALSE(controller->epgRefreshing());
    ASSERT_TRUE(controller->epg());
    const std::string shownTitle = row.downloads ? "Downloaded" : "Cached";
    // The two guides share the channel id and differ in the title, so the title tells which of
    // them is on screen.
    EXPECT_EQ(controller->epg()->programmesFor("AAAA.ch1").front().title, shownTitle);
    // What is cached afterwards: the download replaced the old snapshot.
    const auto cached = guideCache->read("AAAA");
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->guide().programmesFor("AAAA.ch1").front().title, shownTitle);
    std::vector<std::string> seen;
    // Notifications also come for other reasons than the guide, so the same guide state is noted
    // several times in a row. Repeats and idle are dropped here to leave the changes alone.
    for (const std::string& state : guideStates) {
      if (state == "idle") continue;
      if (seen.empty() || seen.back() != state) seen.push_back(state);
    }
    EXPECT_EQ(seen, row.states);
    expectNoViolations();
  }
}

// The refresh of a cached guide that brings no programme at all (an empty
// body, a web page the server sends instead of the feed) is no newer guide:
// the cached one, still running, stays on screen as it stays on disk.
TEST_F(AppControllerTest, ARefreshWithoutProgrammesKeepsTheCachedGuideShown) {
  const std::string url = "http://guide.test/AAAA.xml";
  struct Row {
    const char* name;
    std::string body;
  };
  const std::vector<Row> rows = {
      {"an empty body", ""},
      {"a web page", "<!DOCTYPE html>\n<html><head><title>Sign in</title></head><body><p>Sign in</p></body></html>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh();
    const std::string body = row.body;
    // The body goes through the real parser, so the guide without programmes is the one such a
    // body gives and not one made up by the test.
    guideLoader->answer = [body](const std::vector<std::string>&) { return XmltvParser::parseBytes(body, {}); };
    // At seven hours the guide is past the limit of six, and its programme runs two hours more. It
    // is therefore shown at once and refreshed behind, which is the case wanted here.
    guideCache->write("AAAA", EpgSnapshot(std::make_shared<const EpgGuide>(
                                              guideOf("AAAA.ch1", toInstant(now - 3h), toInstant(now + 2h), "Cached")),
                                          toInstant(now - 7h), {url}));
    saveSources({m3u("AAAA", url)});
    start();
    runner.drain();
    ASSERT_EQ(controller->phase(), PlaylistPhase::loaded);
    EXPECT_EQ(guideLoader->calls, 1);
    EXPECT_EQ(controller->epgPhase(), EpgPhase::ready);
    EXPECT_FALSE(controller->epgRefreshing());
    ASSERT_TRUE(controller->epg());
    ASSERT_EQ(controller->epg()->programmesFor("AAAA.ch1").size(), 1u);
    EXPECT_EQ(controller->epg()->programmesFor("AAAA.ch1").front().title, "Cached");
    const auto cached = guideCache->read("AAAA");
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->guide().programmesFor("AAAA.ch1").front().title, "Cached");
    expectNoViolations();
  }
}

// A guide address that answers 200 with a web page in XHTML gave no guide:
// with no guide shown that is a failed download (its message offers a
// retry), not a playlist without a guide. A shown guide stays, as on disk.
TEST_F(AppControllerTest, AWebPageInsteadOfTheGuideIsAFailedDownload) {
  test::ScriptedHttpServer server;
  server.start();
  const std::string url = server.url("/guide.xml");
  const std::string page =
      "<!DOCTYPE html>\n<html><head><title>Sign in</title></head><body><p>Sign in</p></body></html>";
  struct Row {
    const char* name;
    std::string body;
    bool cached;  // a cached guide is shown and the user reloads it
    EpgPhase phase;
    const char* shown;  // the title of AAAA.ch1's programme, "" for none
  };
  // The first two rows both bring no programme. The page is no guide at all and counts as an
  // error; the second is a proper guide that happens to be empty, and trying again would bring the
  // same, so it is unavailable.
  const std::vector<Row> rows = {
      {"a web page", page, false, EpgPhase::error, ""},
      {"a guide without programmes", "<?xml version=\"1.0\"?><tv></tv>", false, EpgPhase::unavailable, ""},
      {"a web page on a reload", page, true, EpgPhase::ready, "Cached"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh();
    // The real loader sits behind the fake one, so the requests are still counted while the answer
    // travels over HTTP.
    guideLoader->real = std::make_shared<HttpEpgLoader>();
    server.route("/guide.xml", test::Route::text(200, row.body));
    if (row.cached) {
      // One hour old, so the start uses it and downloads nothing. The reload below makes the only
      // request, which is why one call is expected in all three rows.
      guideCache->write("AAAA", EpgSnapshot(std::make_shared<const EpgGuide>(guideOf("AAAA.ch1", toInstant(now - 3h),
                                                                                     toInstant(now + 2h), "Cached")),
                                            toInstant(now - 1h), {url}));
    }
    saveSources({m3u("AAAA", url)});
    start();
    runner.drain();
    if (row.cached) {
      controller->reloadEpg();
      runner.drain();
    }
    ASSERT_EQ(controller->phase(), PlaylistPhase::loaded);
    EXPECT_EQ(guideLoader->calls, 1);
    EXPECT_EQ(controller->epgPhase(), row.phase);
    EXPECT_FALSE(controller->epgRefreshing());
    const std::string shown = controller->epg() && !controller->epg()->programmesFor("AAAA.ch1").empty()
                                  ? std::string(controller->epg()->programmesFor("AAAA.ch1").front().title.view())
                                  : std::string();
    EXPECT_EQ(shown, row.shown);
    const auto cached = guideCache->read("AAAA");
    // Neither the page nor the empty guide may be written to the cache: an entry is there only if
    // the row put it there, and its title is still the old one.
    EXPECT_EQ(cached.has_value(), row.cached);
    if (cached) EXPECT_EQ(cached->guide().programmesFor("AAAA.ch1").front().title, "Cached");
    expectNoViolations();
  }
}

TEST_F(AppControllerTest, GuideWithoutAddressesComesFromChannelNames) {
  struct Row {
    const char* name;
    bool eventNames;
    EpgPhase phase;
    bool derived;
  };
  for (const Row& row :
       {Row{"event names", true, EpgPhase::ready, true}, Row{"plain names", false, EpgPhase::unavailable, false}}) {
    SCOPED_TRACE(row.name);
    fresh();
    const bool events = row.eventNames;
    fetcher->answer("AAAA", [events](const PlaylistSource&) {
      std::string text = "#EXTM3U x-source=\"AAAA\"\n#EXTINF:-1 group-title=\"Sports\",";
      // The time at the head of the name is all that separates the two rows. It turns the channel
      // into an event the controller can build a guide entry from, without any download.
      text += events ? "13:30 Final of the Cup" : "Sports One";
      text += "\nhttp://streams.test/AAAA/1.ts\n";
      return text;
    });
    saveSources({m3u("AAAA")});
    start();
    runner.drain();
    EXPECT_EQ(controller->epgPhase(), row.phase);
    EXPECT_EQ(controller->epgDerived(), row.derived);
    EXPECT_EQ(controller->epg() != nullptr, row.derived);
    EXPECT_EQ(guideLoader->calls, 0);
    expectNoViolations();
  }
}

TEST_F(AppControllerTest, GuideFailuresAndForcedReloads) {
  const std::string url = "http://guide.test/AAAA.xml";
  saveSources({m3u("AAAA", url)});
  guideLoader->answer = [this](const std::vector<std::string>&) {
    return guideOf("AAAA.ch1", toInstant(now - 1h), toInstant(now + 1h));
  };
  start();
  runner.drain();
  ASSERT_EQ(controller->epgPhase(), EpgPhase::ready);
  EXPECT_EQ(guideLoader->lastUrls, std::vector<std::string>{url});
  // The loader is told which channels the list has, so it can leave out the rest of a large feed.
  // The default list has three channels, and ch2 is in the filter although the guide says nothing
  // about it.
  ASSERT_TRUE(guideLoader->lastFilter.channelIds.has_value());
  EXPECT_EQ(guideLoader->lastFilter.channelIds->count("AAAA.ch2"), 1u);
  ASSERT_TRUE(guideCache->read("AAAA").has_value());

  // A forced reload keeps the shown guide while it runs, and after it fails.
  guideLoader->answer = nullptr;
  runner.hold(TaskLane::download);
  controller->reloadEpg();
  runner.drain();
  // While the download is held, the guide counts as being refreshed and stays on screen; a forced
  // reload ignores the age of the guide, not the guide itself.
  EXPECT_TRUE(controller->epgRefreshing());
  EXPECT_TRUE(controller->epg());
  runner.release(TaskLane::download);
  runner.drain();
  EXPECT_EQ(controller->epgPhase(), EpgPhase::ready);
  EXPECT_FALSE(controller->epgRefreshing());
  EXPECT_TRUE(controller->epg());

  // Without a guide shown, a failure is an error.
  controller->removeSource("AAAA");
  guideCache->remove("AAAA");
  saveSources({m3u("BBBB", url)});
  controller.reset();
  runner.drain();
  start();
  runner.drain();
  EXPECT_EQ(controller->epgPhase(), EpgPhase::error);
  EXPECT_FALSE(controller->epg());
  expectNoViolations();
}

TEST_F(AppControllerTest, AnyGuideFailureEndsInTheErrorPhase) {
  struct Row {
    const char* name;
    FakeGuideLoader::Answer answer;
  };
  // The kind of exception makes no difference to the phase: one from the loader, one from the
  // parser and one from the allocator all have to be caught. An empty answer is fine here, as the
  // fake loader turns it into its own failure.
  const std::vector<Row> rows = {
      {"download failure", nullptr},
      {"parse failure", [](const std::vector<std::string>&) -> EpgGuide { throw XmltvParseException("bad"); }},
      {"memory", [](const std::vector<std::string>&) -> EpgGuide { throw std::bad_alloc(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh();
    guideLoader->answer = row.answer;
    saveSources({m3u("AAAA", "http://guide.test/a.xml")});
    start();
    runner.drain();
    EXPECT_EQ(controller->epgPhase(), EpgPhase::error);
    EXPECT_FALSE(controller->epgRefreshing());
    EXPECT_EQ(guideLoader->calls, 1);
    expectNoViolations();
  }
}

TEST_F(AppControllerTest, EmptyDownloadWithDerivedEntriesIsReadyAndNotSaved) {
  const std::string url = "http://guide.test/AAAA.xml";
  // The channel name starts with a time, so an event can be derived from it, while the download
  // itself brings an empty guide.
  fetcher->answer("AAAA", [](const PlaylistSource&) {
    return std::string(
        "#EXTM3U x-source=\"AAAA\"\n#EXTINF:-1 tvg-id=\"AAAA.ch1\",12:30 Match of the Day\nhttp://s.test/1.ts\n");
  });
  guideLoader->answer = [](const std::vector<std::string>&) { return EpgGuide(); };
  saveSources({m3u("AAAA", url)});
  start();
  runner.drain();
  EXPECT_EQ(controller->epgPhase(), EpgPhase::ready);
  EXPECT_TRUE(controller->epgDerived());
  // What is shown was made from the channel names and can be made again from them. Saving the
  // empty download would only keep the next start from asking the address.
  EXPECT_FALSE(guideCache->read("AAAA").has_value());
  expectNoViolations();
}

TEST_F(AppControllerTest, PanelGuideFailureOfAnM3uSourceIsUnavailable) {
  auto source = std::make_shared<const M3uUrlSource>(
      "AAAA", "Panel list", "http://panel.test:8080/get.php?username=user&password=pass&type=m3u_plus", std::nullopt,
      false, true);
  saveSources({source});
  start();
  runner.drain();
  // No guide address was given for this source; the one asked was built from the panel link,
  // get.php turned into xmltv.php. The user never entered it, so its failure reads as no guide,
  // where an address of the user's own gives an error.
  ASSERT_EQ(guideLoader->calls, 1);
  EXPECT_NE(guideLoader->lastUrls.at(0).find("xmltv.php"), std::string::npos);
  EXPECT_EQ(controller->epgPhase(), EpgPhase::unavailable);
  expectNoViolations();
}

// A guide download of the old selection that ends late must neither show
// nor touch the new selection's cached guide.
TEST_F(AppControllerTest, LateGuideOfTheOldSelectionIsDropped) {
  const std::string urlA = "http://guide.test/AAAA.xml";
  const std::string urlB = "http://guide.test/BBBB.xml";
  guideLoader->answer = [this](const std::vector<std::string>& urls) {
    const std::string tag = urls.at(0).find("AAAA") != std::string::npos ? "AAAA" : "BBBB";
    return guideOf(tag + ".ch1", toInstant(now - 1h), toInstant(now + 1h), tag);
  };
  saveSources({m3u("AAAA", urlA), m3u("BBBB", urlB)}, "AAAA");
  // Both lists come from snapshots and B's guide from the cache, so the download lane holds
  // nothing but A's guide, and runNext() below is sure to take it.
  saveSnapshot(*m3u("AAAA", urlA), parseList(listText("AAAA", 2)));
  saveSnapshot(*m3u("BBBB", urlB), parseList(listText("BBBB", 2)));
  // B's cached guide is fresh.
  guideCache->write(
      "BBBB",
      EpgSnapshot(std::make_shared<const EpgGuide>(guideOf("BBBB.ch1", toInstant(now - 1h), toInstant(now + 3h), "B")),
                  toInstant(now - 1h), {urlB}));
  start();
  runner.hold(TaskLane::download);
  runner.drain();  // A shows from its snapshot; A's guide download waits
  ASSERT_EQ(controller->epgPhase(), EpgPhase::loading);
  controller->selectSource("BBBB");
  runner.drain();
  ASSERT_EQ(controller->epgPhase(), EpgPhase::ready);
  runner.runNext(TaskLane::download);  // A's guide, late
  runner.release(TaskLane::download);
  runner.drain();
  EXPECT_EQ(controller->epg()->programmesFor("BBBB.ch1").size(), 1u);
  EXPECT_TRUE(controller->epg()->programmesFor("AAAA.ch1").empty());
  const auto cachedB = guideCache->read("BBBB");
  ASSERT_TRUE(cachedB.has_value());
  // The cached guide of B still names B's address. A late guide written under the current
  // selection instead of its own source would have replaced it.
  EXPECT_TRUE(cachedB->matches({urlB}));
  // The late guide is not saved for A either, so A downloads its guide again when it is selected
  // next.
  EXPECT_FALSE(guideCache->read("AAAA").has_value());
  expectNoViolations();
}

TEST_F(AppControllerTest, LiteModeLoadsNoGuide) {
  saveSources({m3u("AAAA", "http://guide.test/a.xml")});
  // Both switches are off, the guide and the question about the home view, which start() cannot
  // do; the two lines after it repeat what start() does.
  make(false, false);
  controller->init();
  initialized = true;
  runner.drain();
  EXPECT_EQ(controller->phase(), PlaylistPhase::loaded);
  EXPECT_EQ(controller->epgPhase(), EpgPhase::idle);
  EXPECT_EQ(guideLoader->calls, 0);
  // With the question switched off the home view has its default and no choice is asked for,
  // although none is stored.
  EXPECT_EQ(controller->homeView(), HomeViewStyle::enhanced);
  EXPECT_FALSE(controller->needsHomeViewChoice());
}

// --- Panel offers -----------------------------------------------------------

TEST_F(AppControllerTest, PanelOffersAndTheirAnswers) {
  // The link has no type parameter, which makes it the short form of a panel list and lets the
  // controller offer the complete one.
  const std::string basic = "http://panel.test:8080/get.php?username=user&password=pass";
  auto offering = std::make_shared<const M3uUrlSource>("AAAA", "Basic", basic);
  saveSources({offering});
  start();
  runner.drain();
  // The complete list comes first.
  ASSERT_TRUE(controller->sourceOfferingCompleteList());
  EXPECT_EQ(controller->sourceOfferingCompleteList()->id(), "AAAA");
  // One offer at a time: the panel guide could be offered for this link too, but it waits until
  // the other question is answered.
  EXPECT_EQ(controller->sourceOfferingPanelGuide(), nullptr);

  controller->keepBasicList("AAAA");
  EXPECT_EQ(runner.pending(), 0u);  // nothing reloads
  EXPECT_EQ(controller->sourceOfferingCompleteList(), nullptr);
  ASSERT_TRUE(controller->sourceOfferingPanelGuide());
  // The answer is saved with the source itself, so the question does not come back at the next
  // start.
  EXPECT_NE(store->getString(storekeys::sources)->find("\"keepBasicList\":true"), std::string::npos)
      << *store->getString(storekeys::sources);

  controller->declinePanelGuide("AAAA");
  EXPECT_EQ(runner.pending(), 0u);
  EXPECT_EQ(controller->sourceOfferingPanelGuide(), nullptr);

  // Accepting reloads the guide alone, ignoring a cached one.
  const std::size_t loadsBefore = fetcher->calls().size();
  const int guidesBefore = guideLoader->calls;
  // Works after the offer was declined as well: declining only takes the offer away.
  controller->acceptPanelGuide("AAAA");
  runner.drain();
  EXPECT_EQ(fetcher->calls().size(), loadsBefore);
  EXPECT_EQ(guideLoader->calls, guidesBefore + 1);

  // The complete list reloads the playlist from the new address.
  controller->acceptCompleteList("AAAA");
  runner.drain();
  ASSERT_EQ(fetcher->calls().size(), loadsBefore + 1);
  EXPECT_NE(fetcher->calls().back().url.find("type=m3u_plus"), std::string::npos);
  expectNoViolations();
}

// --- Settings -------------------------------------------------------------

TEST_F(AppControllerTest, HomeViewLiteModeAndUpdateNotice) {
  AppController& c = start();
  // Stored after start() and seen at once, as the setting is read when asked for. The capital C
  // makes the value unknown, so the default applies and the choice still has to be made.
  store->setString(storekeys::homeView, "Classic");
  EXPECT_EQ(c.homeView(), HomeViewStyle::enhanced);
  EXPECT_TRUE(c.needsHomeViewChoice());
  c.setHomeView(HomeViewStyle::classic);
  // The whole value is compared, so a change of the home view must not announce anything else and
  // make other views redraw.
  EXPECT_EQ(lastChanges, static_cast<AppChanges>(AppChange::homeView));
  EXPECT_EQ(store->getString(storekeys::homeView), "classic");
  EXPECT_EQ(c.homeView(), HomeViewStyle::classic);
  EXPECT_FALSE(c.needsHomeViewChoice());

  c.setLiteModeSetting(LiteModeSetting::on);
  EXPECT_EQ(store->getString(storekeys::liteMode), "on");
  EXPECT_EQ(c.liteModeSetting(), LiteModeSetting::on);

  EXPECT_FALSE(c.updateAnnounced("1.2.0"));
  c.markUpdateAnnounced("1.2.0");
  EXPECT_TRUE(c.updateAnnounced("1.2.0"));
  // The mark holds for one version, compared exactly: the next version is announced again.
  EXPECT_FALSE(c.updateAnnounced("1.2.1"));

  struct Row {
    std::optional<std::string_view> text;
    std::optional<HomeViewStyle> style;
  };
  for (const Row& row : {Row{"enhanced", HomeViewStyle::enhanced}, Row{"classic", HomeViewStyle::classic},
                         Row{"Classic", std::nullopt}, Row{"", std::nullopt}, Row{std::nullopt, std::nullopt}}) {
    EXPECT_EQ(parseHomeViewStyle(row.text), row.style) << row.text.value_or("(none)");
  }
}

TEST(AppClock, FollowsTheApplicationClockWithTheValidationOffset) {
  ScopedAppClock fixed([] { return kStart; });
  std::vector<std::string> lines;
  // The log is caught only while the two clocks are made and goes back to its former sink before
  // the checks. Since one line is expected from two calls, the clock without an offset has to stay
  // silent.
  LogSink previous = setLogSink([&](std::string_view line) { lines.emplace_back(line); });
  const ClockFunction plain = appClock(0);
  const ClockFunction moved = appClock(-5);
  setLogSink(std::move(previous));
  EXPECT_EQ(plain(), kStart);
  // The offset is in whole hours and is added to the application clock, so -5 at noon gives seven
  // in the morning.
  EXPECT_EQ(moved(), kStart - 5h);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("VALIDACIÓN: reloj de la app desplazado -5 h"), std::string::npos) << lines[0];
}

// --- The real loaders against the loopback panel ------------------------------

TEST(AppControllerWithPanel, AddsAPanelSourceAndShowsItsSnapshotNextTime) {
  test::FakeIptvPanel panel({.entries = 60});
  TempDir dir;
  MemoryStore store;
  ManualScheduler scheduler;
  ManualTaskRunner runner;
  // The two controllers share the store and the folder and get new loaders and caches. What the
  // second one knows without asking the panel can therefore only have come from the store and the
  // files.
  auto build = [&] {
    AppControllerParts parts;
    parts.store = &store;
    parts.scheduler = &scheduler;
    parts.runner = &runner;
    // Without an identifier from the platform the device id has to be made up and kept, which is
    // why the store has one after the first start.
    parts.identity = std::make_shared<PlatformDeviceIdentityProvider>(store, [] { return std::nullopt; });
    parts.playlistLoader = std::make_shared<HttpPlaylistFetcher>();
    parts.snapshots = makePlaylistSnapshotStore(dir.path(), test::testSeal());
    HttpXtreamCategoriesLoader::Options options;
    options.timeout = 10s;
    // The pause before another try is cut to 10 ms, so a retry would not slow the test down.
    options.retryPause = 10ms;
    parts.categoriesLoader = std::make_shared<HttpXtreamCategoriesLoader>(options);
    parts.categoriesCache = makeXtreamCategoriesCache(dir.path());
    parts.guideLoader = std::make_shared<HttpEpgLoader>();
    parts.guideCache = std::make_shared<FileEpgCache>(dir / "epg", test::testSeal());
    parts.epgEnabled = false;
    return std::make_unique<AppController>(std::move(parts));
  };

  auto controller = build();
  controller->init();
  std::exception_ptr failure;
  bool done = false;
  controller->addSource(std::make_shared<const XtreamSource>(panel.xtreamSource()), [&](std::exception_ptr e) {
    done = true;
    failure = e;
  });
  runner.drain();
  ASSERT_TRUE(done);
  ASSERT_FALSE(failure);
  EXPECT_EQ(controller->phase(), PlaylistPhase::loaded);
  EXPECT_EQ(controller->playlist()->channels().size(), 60u);
  EXPECT_TRUE(controller->categories().has_value());  // fetched from player_api.php
  EXPECT_EQ(panel.requestsTo("/get.php"), 1u);
  EXPECT_FALSE(store.getString(storekeys::deviceId)->empty());

  // The next start shows the saved playlist without asking the panel.
  controller.reset();
  runner.drain();
  controller = build();
  controller->init();
  runner.drain();
  EXPECT_EQ(controller->phase(), PlaylistPhase::loaded);
  EXPECT_EQ(controller->playlist()->channels().size(), 60u);
  EXPECT_TRUE(controller->categories().has_value());  // from the categories cache
  // The panel counts over its whole life, so the one request is still the one of the first start.
  EXPECT_EQ(panel.requestsTo("/get.php"), 1u);
  controller.reset();
  runner.drain();
}

TEST(AppControllerWithPanel, AnAddedPanelAsksEachEndpointOnce) {
  test::FakeListOptions options;
  options.entries = 90;
  options.ungrouped = true;
  test::FakeIptvPanel panel(options);
  // A list without groups: only the panel knows the categories.
  panel.setListRoute([](test::Route& route) {
    const std::string marker = " group-title=\"";
    // Cuts each group out together with its quotes: from the space before the name up to and
    // including the closing quote. The search goes on at the same position, because the text
    // behind has moved up to it.
    for (std::size_t at = route.body.find(marker); at != std::string::npos; at = route.body.find(marker, at)) {
      route.body.erase(at, route.body.find('"', at + marker.size()) + 1 - at);
    }
  });
  TempDir dir;
  MemoryStore store;
  ManualScheduler scheduler;
  ManualTaskRunner runner;
  AppControllerParts parts;
  parts.store = &store;
  parts.scheduler = &scheduler;
  parts.runner = &runner;
  parts.identity = std::make_shared<PlatformDeviceIdentityProvider>(store, [] { return std::nullopt; });
  parts.playlistLoader = std::make_shared<HttpPlaylistFetcher>();
  parts.snapshots = makePlaylistSnapshotStore(dir.path(), test::testSeal());
  HttpXtreamCategoriesLoader::Options fast;
  fast.retryPause = 10ms;
  parts.categoriesLoader = std::make_shared<HttpXtreamCategoriesLoader>(fast);
  parts.categoriesCache = makeXtreamCategoriesCache(dir.path());
  parts.guideLoader = std::make_shared<HttpEpgLoader>();
  parts.guideCache = std::make_shared<NoEpgCache>();
  // With the guide off, the requests counted below belong to the list and the categories alone.
  parts.epgEnabled = false;
  AppController controller(std::move(parts));
  controller.init();
  bool done = false;
  controller.addSource(std::make_shared<const XtreamSource>(panel.xtreamSource()), [&](std::exception_ptr e) {
    done = true;
    EXPECT_FALSE(e);
  });
  runner.drain();
  ASSERT_TRUE(done);
  ASSERT_TRUE(controller.categories().has_value());
  EXPECT_EQ(panel.requestsTo("/get.php"), 1u);
  // The login check and the six lists, each once.
  EXPECT_EQ(panel.requestsTo("/player_api.php"), 7u);
  // The total of seven could also come from one list asked twice and another left out, so each
  // action is counted singly.
  for (const char* action : {"get_live_categories", "get_vod_categories", "get_series_categories", "get_live_streams",
                             "get_vod_streams", "get_series"}) {
    EXPECT_EQ(panel.requestsFor(action), 1u) << action;
  }
  // The shown list is in the panel's categories.
  const std::vector<test::FakeEntry>& entries = panel.entries();
  ASSERT_EQ(controller.playlist()->channels().size(), entries.size());
  std::size_t placed = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Series and entries without a category are left out, as no category name can be expected for
    // them in the list.
    if (entries[i].kind == test::FakeKind::series || entries[i].categoryId.empty()) continue;
    EXPECT_EQ(controller.playlist()->channels()[i].group(), std::optional<std::string_view>(entries[i].group))
        << entries[i].name;
    ++placed;
  }
  // Makes sure the loop compared something; if every entry had been skipped, it would have passed
  // without a check.
  EXPECT_GT(placed, 0u);
}

TEST(AppControllerWithPanel, ARejectedLoginIsAnUnauthorizedError) {
  test::FakeIptvPanel panel({.entries = 10});
  panel.setLoginAnswer(test::FakeIptvPanel::LoginAnswer::rejectedNumber);
  TempDir dir;
  MemoryStore store;
  ManualScheduler scheduler;
  ManualTaskRunner runner;
  AppControllerParts parts;
  parts.store = &store;
  parts.scheduler = &scheduler;
  parts.runner = &runner;
  parts.identity = std::make_shared<PlatformDeviceIdentityProvider>(store, [] { return std::nullopt; });
  parts.playlistLoader = std::make_shared<HttpPlaylistFetcher>();
  parts.snapshots = makePlaylistSnapshotStore(dir.path(), test::testSeal());
  parts.categoriesLoader = std::make_shared<HttpXtreamCategoriesLoader>();
  parts.categoriesCache = makeXtreamCategoriesCache(dir.path());
  parts.guideLoader = std::make_shared<HttpEpgLoader>();
  parts.guideCache = std::make_shared<NoEpgCache>();
  OrderedJson array = OrderedJson::array();
  // The source is put in the store instead of added, because a failed add is reported to its
  // callback and leaves the phase alone. Loaded at start, the same rejection has to appear as the
  // phase and the load error.
  array.push_back(panel.xtreamSource().toJson());
  store.setString(storekeys::sources, dumpJson(array));
  AppController controller(std::move(parts));
  controller.init();
  runner.drain();
  EXPECT_EQ(controller.phase(), PlaylistPhase::error);
  ASSERT_TRUE(controller.loadError().has_value());
  EXPECT_EQ(controller.loadError()->failure(), PlaylistLoadFailure::unauthorized);
}

}  // namespace
}  // namespace tavero

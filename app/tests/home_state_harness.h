#pragma once
// A home screen state against the real application controller, library,
// parental control and player controller (with a scripted engine), its
// playlist given as m3u text. Shared by the tests of the home's state.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "l10n/locale_resolution.h"
#include "l10n/localization_lookup.h"
#include "m3u/m3u_parser.h"
#include "screens/home_screen_state.h"
#include "store/store_keys.h"
#include "support/fake_playback_engine.h"
#include "support/manual_scheduler.h"
#include "support/qt_wait.h"
#include "support/temp_dir.h"
#include "support/test_seal.h"
#include "util/json.h"

namespace tavero::test {

/// Answers every playlist load with the same m3u text, counting the loads.
class ScriptedPlaylistFetcher final : public PlaylistFetcher {
 public:
  explicit ScriptedPlaylistFetcher(std::string text) : text_(std::move(text)) {}
  Playlist load(const PlaylistSource&, const PlaylistProgressCallback&, const std::optional<SnapshotTarget>&,
                const RefinerFactory&, const CancelToken*) const override {
    ++calls;
    Playlist playlist = M3uParser().parse(text_);
    (void)playlist.catalog();
    return playlist;
  }
  mutable std::atomic<int> calls{0};

 private:
  std::string text_;
};

/// A panel that never answers for its categories.
class NoPanelCategories final : public XtreamCategoriesLoader {
 public:
  XtreamCategories load(const XtreamApi&, const CancelToken*) const override {
    throw XtreamCategoriesException("no panel");
  }
};

/// Every guide is empty.
class EmptyGuideLoader final : public EpgLoader {
 public:
  EpgGuide load(const std::vector<std::string>&, const EpgFilter&, const CancelToken*,
                const EpgLoadProgressCallback&) const override {
    return EpgGuide();
  }
};

/// Tests that run Qt's event loop (see support/qt_wait.h), in English.
class QtEventLoopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setCurrentLocale(AppLanguage::en); }
};

class HomeStateHarness : public QtEventLoopTest {
 protected:
  struct Source {
    std::string id;
    std::string name;
  };

  /// Saves `sources` (the first is selected), starts the controllers with
  /// every source listing `list`, and waits until the home is ready. Every
  /// film the player opens plays and lasts an hour.
  void startHome(std::string list, const std::vector<Source>& sources = {{"AAAA", "First"}}) {
    setCurrentLocale(AppLanguage::en);
    OrderedJson array = OrderedJson::array();
    for (const Source& source : sources) {
      array.push_back(std::make_shared<const M3uUrlSource>(source.id, source.name,
                                                           sourceUrls.contains(source.id)
                                                               ? sourceUrls.at(source.id)
                                                               : "http://lists.test/" + source.id + ".m3u")
                          ->toJson());
    }
    store.setString(storekeys::sources, dumpJson(array));

    AppControllerParts p;
    p.store = &store;
    p.identity = std::make_shared<PlatformDeviceIdentityProvider>(store, [] { return std::nullopt; });
    p.playlistLoader = std::make_shared<ScriptedPlaylistFetcher>(std::move(list));
    p.snapshots = makePlaylistSnapshotStore(dir.path(), test::testSeal());
    p.categoriesLoader = std::make_shared<NoPanelCategories>();
    p.categoriesCache = std::make_shared<NoXtreamCategoriesCache>();
    p.guideLoader = std::make_shared<EmptyGuideLoader>();
    p.guideCache = std::make_shared<NoEpgCache>();
    if (adjustParts) adjustParts(p);
    app = std::make_unique<AppControllerObject>(std::move(p));
    library = std::make_unique<LibraryControllerObject>(store, &clock);
    parental = std::make_unique<ParentalController>(store);

    PlayerSetup setup;
    setup.engineFactory = engines.function();
    setup.scheduler = &clock;
    engines.onOpen = [](FakePlaybackEngine& engine) {
      PlaybackState playback;
      playback.playing = true;
      playback.position = engine.request() ? engine.request()->startAt : Duration::zero();
      playback.duration = std::chrono::microseconds(std::chrono::hours(1));
      engine.succeedOpen(playback);
    };
    state.playback()->usePlayer(std::make_unique<PlayerControllerObject>(std::move(setup)));
    state.setLibrary(library.get());
    state.setParental(parental.get());
    app->init();
    state.setApp(app.get());
    ASSERT_TRUE(waitFor([&] { return state.browse()->ready(); }, 90'000));
  }

  /// Changes the application controller's parts before it is made (a real
  /// loader or guide in place of the scripted ones).
  std::function<void(AppControllerParts&)> adjustParts;
  /// List links by source id; "http://lists.test/<id>.m3u" for the others.
  std::map<std::string, std::string> sourceUrls;
  TempDir dir;
  MemoryStore store;
  ManualScheduler clock;
  FakeEngineFactory engines;
  std::unique_ptr<AppControllerObject> app;
  std::unique_ptr<LibraryControllerObject> library;
  std::unique_ptr<ParentalController> parental;
  /// A stand-in for the pop-out windows, if a test gives one; it outlives
  /// the state, which listens to it.
  std::unique_ptr<PopOutLauncher> popOut;
  HomeScreenState state;
};

}  // namespace tavero::test

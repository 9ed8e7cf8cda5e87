// What the home hands to its player views: the up-next offer over a real
// catalog (history left out, adult content hidden while locked), the
// favourite star of an item, the full-screen route of the layout without a
// player pane, channel up and down, and the reaction to a change of home
// layout, against a real application controller, library and player
// controller (with a scripted engine).

#include <gtest/gtest.h>

#include "home_state_harness.h"
#include "m3u/m3u_parser.h"
#include "models/content_keys.h"
#include "screens/home_playback.h"
#include "screens/home_screen_state.h"
#include "support/qt_wait.h"

namespace tavero {
namespace {

using test::waitFor;

using namespace std::chrono_literals;
using std::chrono::microseconds;

// The ids match those written into kCatalog, so live(1) builds the very address listed for News 1.
// Keys are derived from the address, which lets a test name an item by kind and number alone. An
// id that the catalog lacks, such as film(77) or episode(99), stands for an item the index does
// not know.
std::string live(int id) { return "http://h.test/live/u/p/" + std::to_string(id) + ".ts"; }
std::string film(int id) { return "http://h.test/movie/u/p/" + std::to_string(id) + ".mkv"; }
std::string episode(int id) { return "http://h.test/series/u/p/" + std::to_string(id) + ".mp4"; }

// Live: News (2), Sports (1). Films: Action (A, B, C), Drama (D), XXX (X, adult), one without a group
// (N). Series: Show (2 episodes, Drama), Other (Drama), Third (Comedy) and
// Spicy (Drama and XXX, so adult).
const char* kCatalog =
    "#EXTM3U\n"
    "#EXTINF:-1 group-title=\"News\",News 1\nhttp://h.test/live/u/p/1.ts\n"
    "#EXTINF:-1 group-title=\"News\",News 2\nhttp://h.test/live/u/p/2.ts\n"
    "#EXTINF:-1 group-title=\"Sports\",Sport 1\nhttp://h.test/live/u/p/3.ts\n"
    "#EXTINF:-1 group-title=\"Action\",Film A\nhttp://h.test/movie/u/p/10.mkv\n"
    "#EXTINF:-1 group-title=\"Action\",Film B\nhttp://h.test/movie/u/p/11.mkv\n"
    "#EXTINF:-1 group-title=\"Drama\",Film D\nhttp://h.test/movie/u/p/13.mkv\n"
    "#EXTINF:-1 group-title=\"XXX\",Film X\nhttp://h.test/movie/u/p/14.mkv\n"
    "#EXTINF:-1 group-title=\"Action\",Film C\nhttp://h.test/movie/u/p/12.mkv\n"
    "#EXTINF:-1,Film N\nhttp://h.test/movie/u/p/15.mkv\n"
    "#EXTINF:-1 group-title=\"Drama\",Show S01E01\nhttp://h.test/series/u/p/20.mp4\n"
    "#EXTINF:-1 group-title=\"Drama\",Show S01E02\nhttp://h.test/series/u/p/21.mp4\n"
    "#EXTINF:-1 group-title=\"Drama\",Other S01E01\nhttp://h.test/series/u/p/30.mp4\n"
    "#EXTINF:-1 group-title=\"Comedy\",Third S01E01\nhttp://h.test/series/u/p/40.mp4\n"
    "#EXTINF:-1 group-title=\"Drama\",Spicy S01E01\nhttp://h.test/series/u/p/50.mp4\n"
    "#EXTINF:-1 group-title=\"XXX\",Spicy S01E02\nhttp://h.test/series/u/p/51.mp4\n";

// Keeps the order of the offer, so comparing the result with a row checks the order of the
// suggestions as well as their presence.
std::vector<std::string> suggestionTitles(const UpNext& offer) {
  std::vector<std::string> out;
  for (const UpNextSuggestion& s : offer.suggestions) out.push_back(s.title);
  return out;
}

// One index serves all the rows; a row varies the item that plays, what has been watched and
// whether the lock is on. Expected suggestions follow the order of the catalog, where Film C
// stands after Film D and Film X although it belongs to Action.
TEST(HomeUpNext, OffersTheNextItemOrSuggestionsWithoutWatchedOrHiddenOnes) {
  const ChannelIndex index(M3uParser().parse(kCatalog));
  ASSERT_TRUE(index.hasAdultContent());
  // The result of the lookup is dereferenced unchecked, so this takes addresses from kCatalog
  // alone. The lost episode at the end of the test is built by hand for that reason.
  auto item = [&](const std::string& url) { return *index.findByKey(contentKeyOfUrl(url)); };
  // All entries get the same time, so the rows differ in what was watched and not in when.
  auto watched = [](std::vector<std::string> urls) {
    std::vector<HistoryEntry> history;
    for (const auto& url : urls) history.push_back({contentKeyOfUrl(url), Instant(1000s)});
    return history;
  };
  // offered tells whether there is an offer at all. Where there is one, a row names either a next
  // item or a list of suggestions: the suggestions step in when nothing unwatched follows in the
  // category or series.
  struct Row {
    const char* what;
    std::string url;
    std::vector<std::string> history;
    bool locked;
    bool offered;
    std::optional<std::string> next;  // name of the next item
    std::vector<std::string> suggestions;
  };
  // From Film A with A and B watched, the next is Film C: Film D and Film X lie between them in
  // the catalog but belong to other categories. From Film C nothing follows in Action, so the
  // unwatched films of other categories are suggested: D, X and N, or D and N under the lock.
  // After the last episode of Show the other Drama series are suggested, Other and Spicy; Third is
  // a comedy and stays out.
  const std::vector<Row> rows{
      {"live channel", live(1), {}, false, false, std::nullopt, {}},
      {"film: the next of its category", film(10), {}, false, true, "Film B", {}},
      {"film: watched ones are skipped", film(10), {film(10), film(11)}, false, true, "Film C", {}},
      {"film: end of its category",
       film(12),
       {film(10), film(11), film(12)},
       false,
       true,
       std::nullopt,
       {"Film D", "Film X", "Film N"}},
      {"film: adult ones hidden while locked",
       film(12),
       {film(10), film(11), film(12)},
       true,
       true,
       std::nullopt,
       {"Film D", "Film N"}},
      {"film without a group: the unnamed category",
       film(15),
       {film(15)},
       false,
       true,
       std::nullopt,
       {"Film A", "Film B", "Film D", "Film X", "Film C"}},
      {"adult film while locked: nothing adult offered",
       film(14),
       {film(14)},
       true,
       true,
       std::nullopt,
       {"Film A", "Film B", "Film D", "Film C", "Film N"}},
      {"episode: the next of its series", episode(20), {}, false, true, "Show S01E02", {}},
      {"episode: last one, related series", episode(21), {episode(21)}, false, true, std::nullopt, {"Other", "Spicy"}},
      {"episode: adult series hidden while locked", episode(21), {episode(21)}, true, true, std::nullopt, {"Other"}},
      {"episode: watched series left out",
       episode(21),
       {episode(21), episode(30)},
       false,
       true,
       std::nullopt,
       {"Spicy"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto history = watched(row.history);
    const auto offer = homeUpNext(&index, item(row.url), history, row.locked);
    // Presence is compared first, because the lines below read the offer. The live row expects
    // none and leaves the loop body at the next line.
    ASSERT_EQ(offer.has_value(), row.offered);
    if (!offer) continue;
    // A missing next item is turned into an empty optional, so that one comparison covers both "no
    // next item" and its name.
    EXPECT_EQ(offer->next ? std::optional<std::string>(std::string(offer->next->name())) : std::nullopt, row.next);
    EXPECT_EQ(suggestionTitles(*offer), row.suggestions);
  }
  // No index, or an episode whose series the index does not know: nothing.
  EXPECT_FALSE(homeUpNext(nullptr, item(film(10)), {}, false).has_value());
  // An episode can be continued only within its series. The index holds no series called Lost, so
  // there is neither a following episode nor a genre to find related series by.
  EXPECT_FALSE(homeUpNext(&index, Channel("Lost S01E01", episode(99)), {}, false).has_value());
}

// The target decides what the star marks: for an episode of a known series it is the key of the
// show, so that starring any episode stars the series as a whole. Everything else is marked by the
// key of its own address.
TEST(HomeFavoriteTarget, AnEpisodeStandsForItsSeries) {
  const ChannelIndex index(M3uParser().parse(kCatalog));
  struct Row {
    std::string url;
    std::string source;
    std::optional<std::string> key;
    bool series;
  };
  // The same film appears with and without a source. Favourites are kept per source, so with an
  // empty source id there is nothing to file the star under and no target comes back.
  const std::vector<Row> rows{
      {episode(21), "AAAA", showKey("Show"), true},
      {film(10), "AAAA", contentKeyOfUrl(film(10)), false},
      {live(1), "AAAA", contentKeyOfUrl(live(1)), false},
      {episode(99), "AAAA", contentKeyOfUrl(episode(99)), false},  // unknown series: the episode itself
      {film(10), "", std::nullopt, false},                         // no source: no star
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url + " in '" + row.source + "'");
    const auto target = favoriteTargetOf(&index, itemOfUrl(&index, "x", row.url), row.source);
    ASSERT_EQ(target.has_value(), row.key.has_value());
    if (!target) continue;
    EXPECT_EQ(target->key, *row.key);
    EXPECT_EQ(target->series, row.series);
    EXPECT_EQ(target->sourceId, row.source);
  }
  // The index's own entry comes back by URL; an unknown URL gets one made.
  EXPECT_EQ(itemOfUrl(&index, "ignored", film(11)).name(), "Film B");
  // The given name is used only when the lookup by address fails. Film B above comes back under
  // its catalog name although "ignored" was passed, while film(77) takes the name "Loose". Without
  // an index the same fallback applies to an address that the catalog does contain.
  EXPECT_EQ(itemOfUrl(&index, "Loose", film(77)).name(), "Loose");
  EXPECT_EQ(itemOfUrl(nullptr, "Loose", film(10)).name(), "Loose");
}

// The full truth table of the two inputs. Of the four cases one opens the route: no pane and no
// route yet. With a pane the video already has a place, and with an open route a second one would
// be stacked on the first.
TEST(HomeFullscreenStep, OnlyWithoutAPaneAndOnlyOnce) {
  struct Row {
    bool hasPreview;
    bool routeOpen;
    FullscreenStep step;
  };
  for (const Row& row : std::vector<Row>{{true, false, FullscreenStep::none},
                                         {true, true, FullscreenStep::none},
                                         {false, false, FullscreenStep::open},
                                         {false, true, FullscreenStep::none}}) {
    SCOPED_TRACE(std::to_string(row.hasPreview) + std::to_string(row.routeOpen));
    EXPECT_EQ(fullscreenStepAfterSelect(row.hasPreview, row.routeOpen), row.step);
  }
}

// --- The state against the real controllers -------------------------------

class HomePlayback : public test::HomeStateHarness {
 protected:
  void SetUp() override { startHome(kCatalog); }

  // Returns a reference to the index's own entry, so it must not be kept across a rebuild of the
  // index. The address has to be one of kCatalog, as the lookup is not checked.
  const Channel& entry(const std::string& url) { return *state.browse()->index()->findByKey(contentKeyOfUrl(url)); }
  // Selecting leaves work with the manual clock; running what is due here lets a test look at the
  // player straight afterwards.
  void select(const std::string& url) {
    state.playback()->select(entry(url));
    clock.runDue();
  }
  QString playing() { return state.playback()->current().name; }
  // The form in which the player views pass an item to the state: a map with its name and address,
  // from which the state finds the catalog entry again.
  static QVariantMap itemMap(const std::string& name, const std::string& url) {
    return {{QStringLiteral("name"), QString::fromStdString(name)},
            {QStringLiteral("url"), QString::fromStdString(url)}};
  }
};

TEST_F(HomePlayback, WithoutAPaneSelectionsPlayInOneFullscreenRouteThatSavesOnClose) {
  // Set before the first selection, because the choice between pane and route is made when an item
  // is selected.
  state.playback()->setHasPreview(false);
  int requested = 0;
  QObject::connect(state.playback(), &HomePlaybackState::fullscreenRequested, [&] { ++requested; });
  select(film(10));
  EXPECT_EQ(requested, 1);
  EXPECT_TRUE(state.playback()->fullscreenOpen());
  EXPECT_EQ(playing(), QStringLiteral("Film A"));

  // Inside the route a selection (the up-next card, a suggestion) changes
  // what plays and pushes nothing.
  engines.last().reportPosition(microseconds(200s));
  // The report has to be worked off before Film B replaces Film A, or the replaced film would have
  // no position to save.
  clock.runDue();
  state.playback()->playItem(itemMap("Film B", film(11)));
  clock.runDue();
  EXPECT_EQ(requested, 1);
  EXPECT_EQ(playing(), QStringLiteral("Film B"));
  EXPECT_TRUE(state.playback()->player()->isActiveOn(QString::fromStdString(film(11))));
  // Nothing in the test asked for a save, so this entry comes from the replacement itself.
  ASSERT_TRUE(library->core().progressOf("AAAA", contentKeyOfUrl(film(10))).has_value());
  // A restart would take a new engine from the factory, so an unchanged count shows that playback
  // went on undisturbed.
  const std::size_t opened = engines.count();
  select(film(11));  // what plays already: no restart, no second route
  EXPECT_EQ(engines.count(), opened);
  EXPECT_EQ(requested, 1);

  // Leaving the route saves the film with force, stops it and forgets it.
  engines.last().reportPosition(microseconds(120s));
  clock.runDue();
  // The view reports here that its route has gone. The state then has to save first and stop
  // afterwards, while the position of the film can still be had.
  state.playback()->fullscreenClosed();
  EXPECT_FALSE(state.playback()->fullscreenOpen());
  EXPECT_FALSE(state.playback()->hasCurrent());
  EXPECT_FALSE(state.playback()->player()->isActiveOn(QString::fromStdString(film(11))));
  const auto saved = library->core().progressOf("AAAA", contentKeyOfUrl(film(11)));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->position, microseconds(120s));

  // The next selection opens the route again and resumes the film.
  select(film(11));
  EXPECT_EQ(requested, 2);
  // Resuming steps back three seconds from the saved position: 120 s becomes 117 s.
  EXPECT_EQ(engines.last().request()->startAt, microseconds(117s));
}

TEST_F(HomePlayback, WithAPaneNothingOpensUnlessThePaneGoesAndTheSameItemIsPickedAgain) {
  int requested = 0;
  QObject::connect(state.playback(), &HomePlaybackState::fullscreenRequested, [&] { ++requested; });
  select(film(10));
  // The second selection of the same film is the case that could be taken for a wish to enlarge
  // it; with a pane it must not ask for a route.
  select(film(10));
  EXPECT_EQ(requested, 0);
  EXPECT_FALSE(state.playback()->fullscreenOpen());
  state.playback()->fullscreenClosed();  // no route: nothing changes
  EXPECT_TRUE(state.playback()->hasCurrent());

  // Picking what already plays without a pane brings its route up without
  // restarting it.
  state.playback()->setHasPreview(false);
  const std::size_t opened = engines.count();
  select(film(10));
  EXPECT_EQ(requested, 1);
  EXPECT_EQ(engines.count(), opened);
}

TEST_F(HomePlayback, UpNextAndStarsAreHandedInThePlayersForm) {
  // A film with a following one in its category: the card offers it, and
  // playing it goes through the selection (history, progress).
  const QVariantMap offer = state.playback()->upNextFor(itemMap("Film A", film(10))).toMap();
  ASSERT_FALSE(offer.isEmpty());
  const QVariantMap next = offer.value(QStringLiteral("next")).toMap();
  EXPECT_EQ(next.value(QStringLiteral("name")).toString(), QStringLiteral("Film B"));
  EXPECT_EQ(next.value(QStringLiteral("url")).toString(), QString::fromStdString(film(11)));
  EXPECT_EQ(offer.value(QStringLiteral("title")).toString(), QStringLiteral("Film B"));
  EXPECT_EQ(offer.value(QStringLiteral("subtitle")).toString(), QStringLiteral("Action"));
  // An episode's position; the last episode's suggestions.
  const QVariantMap second = state.playback()->upNextFor(itemMap("Show S01E01", episode(20))).toMap();
  EXPECT_EQ(second.value(QStringLiteral("position")).toMap().value(QStringLiteral("number")).toInt(), 2);
  const QVariantMap last = state.playback()->upNextFor(itemMap("Show S01E02", episode(21))).toMap();
  // A missing entry and a null one both read as null here, so the views need not tell the two
  // apart.
  EXPECT_TRUE(last.value(QStringLiteral("next")).isNull());
  const QVariantList suggestions = last.value(QStringLiteral("suggestions")).toList();
  ASSERT_EQ(suggestions.size(), 2);
  EXPECT_EQ(suggestions[0].toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Other"));
  EXPECT_TRUE(suggestions[0].toMap().value(QStringLiteral("isSeries")).toBool());
  // A suggested series carries a channel with an address, so that choosing it has something to
  // play.
  EXPECT_FALSE(suggestions[0]
                   .toMap()
                   .value(QStringLiteral("channel"))
                   .toMap()
                   .value(QStringLiteral("url"))
                   .toString()
                   .isEmpty());
  EXPECT_FALSE(state.playback()->upNextFor(itemMap("News 1", live(1))).isValid());

  // The map from the offer goes back unchanged, which is what the card does: upNextFor and
  // playItem must agree on its form.
  state.playback()->playItem(next);
  clock.runDue();
  EXPECT_EQ(playing(), QStringLiteral("Film B"));
  EXPECT_EQ(library->core().history("AAAA").entries().front().key, contentKeyOfUrl(film(11)));
  // Film B is watched now: the offer after Film A skips it.
  EXPECT_EQ(state.playback()->upNextFor(itemMap("Film A", film(10))).toMap().value(QStringLiteral("title")).toString(),
            QStringLiteral("Film C"));

  struct Row {
    std::string name, url, add, remove, key;
  };
  // The wording depends on what is marked: an episode speaks of its series, a film or a channel
  // just of favourites.
  for (const Row& row : std::vector<Row>{
           {"Show S01E02", episode(21), "Add series to favorites", "Remove series from favorites", showKey("Show")},
           {"Film D", film(13), "Add to favorites", "Remove from favorites", contentKeyOfUrl(film(13))},
           {"News 1", live(1), "Add to favorites", "Remove from favorites", contentKeyOfUrl(live(1))}}) {
    SCOPED_TRACE(row.name);
    const QVariantMap star = state.playback()->favoriteFor(itemMap(row.name, row.url)).toMap();
    EXPECT_EQ(star.value(QStringLiteral("addLabel")).toString().toStdString(), row.add);
    EXPECT_EQ(star.value(QStringLiteral("removeLabel")).toString().toStdString(), row.remove);
    const QString source = star.value(QStringLiteral("sourceId")).toString();
    const QString key = star.value(QStringLiteral("key")).toString();
    EXPECT_EQ(key.toStdString(), row.key);
    // Off, on and off again, compared both through the state and in the library, so the star shown
    // and the stored favourite cannot drift apart. The key goes back in just as favoriteFor gave
    // it.
    EXPECT_FALSE(state.playback()->isFavoriteKey(source, key));
    state.playback()->toggleFavoriteKey(source, key);
    EXPECT_TRUE(library->core().isFavorite("AAAA", row.key));
    EXPECT_TRUE(state.playback()->isFavoriteKey(source, key));
    state.playback()->toggleFavoriteKey(source, key);
    EXPECT_FALSE(library->core().isFavorite("AAAA", row.key));
  }
  EXPECT_FALSE(state.playback()->favoriteFor(QVariantMap()).isValid());
}

TEST_F(HomePlayback, ChannelUpAndDownWrapAroundTheSelectedView) {
  // Finds a view by its id, since positions depend on the catalog; -1 means that there is no such
  // view.
  auto viewOf = [&](const std::string& id) {
    for (std::size_t i = 0; i < state.browse()->views().size(); ++i) {
      if (state.browse()->views()[i].id() == id) return static_cast<int>(i);
    }
    return -1;
  };
  // The "all" view: News 1, News 2, Sport 1.
  select(live(1));
  struct Step {
    int step;
    const char* expected;
  };
  // The steps build on one another. From Sport 1 at index 2, one up wraps to News 1 at index 0;
  // from there, one down wraps back to index 2.
  for (const Step& s : std::vector<Step>{{1, "News 2"},
                                         {1, "Sport 1"},
                                         {1, "News 1"},
                                         {-1, "Sport 1"},
                                         {-1, "News 2"},
                                         {-1, "News 1"},
                                         {-1, "Sport 1"}}) {
    SCOPED_TRACE(std::to_string(s.step) + " to " + s.expected);
    state.playback()->zap(s.step);
    clock.runDue();
    EXPECT_EQ(playing().toStdString(), s.expected);
    // The name shown and the stream opened are set in different places, so both are checked after
    // a step.
    EXPECT_TRUE(state.playback()->player()->isActiveOn(state.playback()->current().url));
  }
  // A view of one channel does nothing; nor does a view without the
  // current channel.
  state.browse()->chooseView(viewOf("group|Sports"));
  state.playback()->zap(1);
  EXPECT_EQ(playing(), QStringLiteral("Sport 1"));
  state.browse()->chooseView(viewOf("group|News"));
  state.playback()->zap(-1);
  EXPECT_EQ(playing(), QStringLiteral("Sport 1"));
  // A film playing: nothing either.
  state.browse()->chooseView(0);
  select(film(10));
  state.playback()->zap(1);
  EXPECT_EQ(playing(), QStringLiteral("Film A"));
}

TEST_F(HomePlayback, AChangedHomeLayoutStopsWhatPlaysAndClosesTheRoute) {
  state.playback()->setHasPreview(false);
  int closeAsked = 0;
  QObject::connect(state.playback(), &HomePlaybackState::closeFullscreenRequested, [&] { ++closeAsked; });
  select(film(10));
  ASSERT_TRUE(state.playback()->fullscreenOpen());
  // The position is reported before the layout changes, so that the stop has something to save.
  engines.last().reportPosition(microseconds(300s));
  clock.runDue();
  app->setHomeView(AppControllerObject::HomeView::Classic);
  // After the current frame.
  EXPECT_TRUE(state.playback()->hasCurrent());
  ASSERT_TRUE(waitFor([&] { return !state.playback()->hasCurrent(); }));
  // The test does not call fullscreenClosed here: the state asks the view to close and drops the
  // route by itself.
  EXPECT_EQ(closeAsked, 1);
  EXPECT_FALSE(state.playback()->fullscreenOpen());
  EXPECT_FALSE(state.playback()->player()->isActiveOn(QString::fromStdString(film(10))));
  const auto saved = library->core().progressOf("AAAA", contentKeyOfUrl(film(10)));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->position, microseconds(300s));
  // Storing the same layout again changes nothing.
  select(film(11));
  app->setHomeView(AppControllerObject::HomeView::Classic);
  // The reaction is deferred to the event loop, so the loop has to turn before "nothing happened"
  // means anything; the second turn covers work posted during the first.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_TRUE(state.playback()->hasCurrent());
}

}  // namespace
}  // namespace tavero

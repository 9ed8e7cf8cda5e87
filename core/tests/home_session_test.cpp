// The home's selection and playback rules against the real library, parental
// control and player controller (scripted engines), in virtual time.

#include "shell/home_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "models/content_keys.h"
#include "store/key_value_store.h"
#include "support/fake_playback_engine.h"
#include "support/manual_scheduler.h"
#include "util/clock.h"

namespace tavero {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;
using test::FakePlaybackEngine;

// The channels give a name, a URL and a group, so their kind has to come from these; the paths
// hold /live/, /movie/ or /series/. The groups of kLate and kBlue make them adult items for the
// parental control.
const Channel kNews("News", "http://h/live/u/p/1.ts", {.group = SharedText::from("News")});
const Channel kSport("Sport", "http://h/live/u/p/2.ts", {.group = SharedText::from("Sport")});
const Channel kLate("Late", "http://h/live/u/p/3.ts", {.group = SharedText::from("XXX Adult")});
const Channel kFilm("Film", "http://h/movie/u/p/1.mkv", {.group = SharedText::from("Drama")});
const Channel kOther("Other", "http://h/movie/u/p/2.mkv", {.group = SharedText::from("Drama")});
const Channel kBlue("Blue", "http://h/movie/u/p/3.mkv", {.group = SharedText::from("Adult Films")});
const Channel kEpisode("Show S01E01", "http://h/series/u/p/1.mp4", {.group = SharedText::from("Kids")});

constexpr microseconds kHour = microseconds(1h);

/// A session with everything real but the engines (each open succeeds and
/// lasts an hour) and the clocks.
struct Rig {
  // Wires the parts together before a test acts. The engine's answer must be in place before the
  // first open, and the session gets its library, lock and events before its source.
  Rig() {
    engines.onOpen = [](FakePlaybackEngine& engine) {
      PlaybackState playing;
      playing.playing = true;
      // Echoes the requested start as the current position, so a resumed item stands at its resume
      // point until a test reports another.
      playing.position = engine.request() ? engine.request()->startAt : Duration::zero();
      playing.duration = kHour;
      engine.succeedOpen(playing);
    };
    session.setLibrary(&library);
    session.setParental(&parental);
    HomeSessionEvents events;
    events.pinRequested = [this](const HomePinRequest& request) { pins.push_back(request); };
    events.currentChanged = [this] { ++currentChanges; };
    events.fullscreenRequested = [this] { ++fullscreenRequests; };
    events.closeFullscreenRequested = [this] { ++closeRequests; };
    session.setEvents(std::move(events));
    session.setSource("AAAA");
  }

  /// The URL the player is on ("" stopped) and where its last open started.
  std::string playing() const { return player.channel() ? player.channel()->url : std::string(); }
  // Gives -1 when no engine was opened, which keeps "nothing played" apart from a start at zero.
  microseconds lastStart() const { return engines.count() > 0 ? engines.last().request()->startAt : microseconds(-1); }
  // The session puts part of its work on the scheduler, so the due tasks run before a test looks
  // at the result.
  void select(const Channel& channel) {
    session.select(channel);
    clock.runDue();
  }
  // Speaks for the newest engine, so an item must have been opened before.
  void at(microseconds position) {
    engines.last().reportPosition(position);
    clock.runDue();
  }
  std::optional<microseconds> saved(const std::string& source, const Channel& channel) const {
    // Progress is kept per source and content key, so the same film under another source has a
    // place of its own.
    const auto progress = library.progressOf(source, contentKey(channel));
    return progress ? std::optional(progress->position) : std::nullopt;
  }
  /// What a library reading the store afresh finds (what was written).
  std::optional<microseconds> written(const std::string& source, const Channel& channel) {
    // The second library has a scheduler of its own and shares just the store, so a position still
    // waiting in the first library's memory does not show up here.
    test::ManualScheduler other;
    LibraryController reread(store, other);
    const auto progress = reread.progressOf(source, contentKey(channel));
    return progress ? std::optional(progress->position) : std::nullopt;
  }
  // Sets a PIN on the first call, since there is nothing to lock without one, and then closes the
  // lock. Items selected before this call play freely, adult ones too.
  void lock() {
    if (!parental.enabled()) parental.enable("4711");
    parental.lock();
  }

  // Declared before the clock override that reads it. Wall time stands still unless a test changes
  // it, while the scheduler's time is moved separately.
  SystemTime wallNow = SystemTime(std::chrono::hours(24 * 365 * 56));
  ScopedAppClock wall{[this] { return wallNow; }};
  test::ManualScheduler clock;
  MemoryStore store;
  test::FakeEngineFactory engines;
  PlayerController player{clock, engines.function()};
  LibraryController library{store, clock};
  ParentalControl parental{store};
  std::vector<HomePinRequest> pins;
  int currentChanges = 0;
  int fullscreenRequests = 0;
  int closeRequests = 0;
  // Stays the last member: the session uses the player, library and lock above it, and members are
  // destroyed in reverse order, so it goes first. The player is handed over as a function that the
  // session calls to get it.
  HomeSession session{clock, [this]() -> PlayerController& { return player; }};
};

TEST(HomeSession, SelectionRules) {
  // With unlockedByPin the lock is closed at selection and opened just before the dialog's answer
  // is passed on; with locked it stays closed whatever the answer.
  enum class Lock { none, locked, unlockedByPin };
  struct Case {
    const char* name;
    Channel item;
    Lock lock = Lock::none;
    /// Saved progress of the item before it is selected.
    std::optional<microseconds> progress;
    /// The item plays in a pop-out window.
    bool detached = false;
    /// The PIN dialog's answer, if one is asked for.
    std::optional<bool> answer;
    bool pinAsked = false;
    bool plays = false;
    microseconds start = 0us;
  };
  // A resumed item starts three seconds before its saved place, 100 s giving 97 s and 600 s giving
  // 597 s, while a place at 10 s is too early to resume. An accepted PIN is not enough by itself:
  // the item still waits if the lock is closed. An item in a window is left alone before the lock
  // is even considered.
  const std::vector<Case> cases{
      {"live from the start", kNews, Lock::none, std::nullopt, false, std::nullopt, false, true, 0us},
      {"film resumes 3 s early", kFilm, Lock::none, microseconds(100s), false, std::nullopt, false, true,
       microseconds(97s)},
      {"episode barely begun starts over", kEpisode, Lock::none, microseconds(10s), false, std::nullopt, false, true,
       0us},
      {"adult film while locked waits", kBlue, Lock::locked, std::nullopt, false, std::nullopt, true, false},
      {"adult film, PIN declined", kBlue, Lock::locked, std::nullopt, false, false, true, false},
      {"adult film, PIN accepted but still locked", kBlue, Lock::locked, std::nullopt, false, true, true, false},
      {"adult channel after the PIN opened the lock", kLate, Lock::unlockedByPin, std::nullopt, false, true, true, true,
       0us},
      {"adult film, resumed after the PIN", kBlue, Lock::unlockedByPin, microseconds(600s), false, true, true, true,
       microseconds(597s)},
      {"adult film without a lock", kBlue, Lock::none, std::nullopt, false, std::nullopt, false, true, 0us},
      {"in a pop-out window: left alone", kFilm, Lock::none, std::nullopt, true, std::nullopt, false, false},
      {"locked and in a window: no PIN either", kBlue, Lock::locked, std::nullopt, true, std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    if (c.progress) rig.library.recordProgress("AAAA", contentKey(c.item), kHour, false, true, *c.progress);
    if (c.lock != Lock::none) rig.lock();
    // Has to come before the selection, which checks whether the item already plays in a window.
    if (c.detached) rig.session.setDetached({std::string(c.item.url())});
    rig.select(c.item);
    EXPECT_EQ(rig.pins.size(), c.pinAsked ? 1U : 0U);
    if (c.pinAsked) {
      // A missing label marks a request for an item; a request for a view carries one.
      EXPECT_FALSE(rig.pins[0].viewLabel.has_value());
    }
    if (c.answer) {
      if (c.lock == Lock::unlockedByPin) {
        // The lock is opened before the session hears the answer, because the session looks at the
        // lock again when it resumes the selection.
        ASSERT_FALSE(rig.parental.unlock("4711").isLockedOut());
      }
      // The return value is for views. For an item the session does the selecting itself and
      // returns nothing.
      EXPECT_EQ(rig.session.pinFinished(*c.answer), std::nullopt);
      rig.clock.runDue();
    }
    EXPECT_EQ(rig.playing(), c.plays ? std::string(c.item.url()) : std::string());
    // An assertion, since the checks below read through the optional.
    ASSERT_EQ(rig.session.current().has_value(), c.plays);
    const auto& history = rig.library.history("AAAA").entries();
    if (c.plays) {
      EXPECT_EQ(rig.lastStart(), c.start);
      EXPECT_EQ(rig.session.current()->url(), c.item.url());
      EXPECT_EQ(rig.session.playingSourceId(), "AAAA");
      ASSERT_FALSE(history.empty());
      // Starting an item puts it at the front of the history straight away, live channels
      // included.
      EXPECT_EQ(history.front().key, contentKey(c.item));
    } else {
      // An item held back leaves no trace: no history entry and no engine opened, not even one
      // that was closed again.
      EXPECT_TRUE(history.empty());
      EXPECT_EQ(rig.engines.count(), 0U);
    }
  }
}

TEST(HomeSession, ViewPinIsHandedBackOnlyWhenAccepted) {
  Rig rig;
  // The first argument is the key that comes back after an accepted PIN, the second the label the
  // dialog receives. The session does not open the view itself; the caller does that with the
  // returned key.
  rig.session.requestViewPin("group|XXX Adult", "XXX Adult");
  ASSERT_EQ(rig.pins.size(), 1U);
  EXPECT_EQ(rig.pins[0].viewLabel, std::optional<std::string>("XXX Adult"));
  EXPECT_EQ(rig.session.pinFinished(true), std::optional<std::string>("group|XXX Adult"));
  // Answered once: a second answer has nothing pending.
  EXPECT_EQ(rig.session.pinFinished(true), std::nullopt);
  // A declined answer clears the pending view and hands back no key.
  rig.session.requestViewPin("group|Adult Films", "Adult Films");
  EXPECT_EQ(rig.session.pinFinished(false), std::nullopt);
  // An item asked for after a view replaces it: the answer selects the item.
  rig.lock();
  // One request is pending at a time and the later one wins. The accepted answer therefore returns
  // no view key and starts the film instead.
  rig.session.requestViewPin("group|XXX Adult", "XXX Adult");
  rig.select(kBlue);
  ASSERT_FALSE(rig.parental.unlock("4711").isLockedOut());
  EXPECT_EQ(rig.session.pinFinished(true), std::nullopt);
  rig.clock.runDue();
  EXPECT_EQ(rig.playing(), kBlue.url());
}

// An item waiting for the PIN belongs to the source it was chosen from: once
// another source is selected, the answer plays nothing and records nothing.
TEST(HomeSession, AnItemWaitingForThePinIsDroppedWithItsSource) {
  for (const bool accepted : {true, false}) {
    SCOPED_TRACE(accepted ? "accepted" : "declined");
    Rig rig;
    rig.lock();
    rig.select(kBlue);
    ASSERT_EQ(rig.pins.size(), 1U);
    // The switch falls between the question and the answer, the moment at which the waiting item
    // has to be forgotten.
    rig.session.setSource("BBBB");
    // Opens the lock for both answers, so in the accepted case the lock cannot be what keeps the
    // film from playing; the change of source must be.
    ASSERT_FALSE(rig.parental.unlock("4711").isLockedOut());
    EXPECT_EQ(rig.session.pinFinished(accepted), std::nullopt);
    rig.clock.runDue();
    EXPECT_EQ(rig.playing(), "");
    EXPECT_FALSE(rig.session.current().has_value());
    EXPECT_EQ(rig.engines.count(), 0U);
    EXPECT_TRUE(rig.library.history("AAAA").entries().empty());
    EXPECT_TRUE(rig.library.history("BBBB").entries().empty());
  }
}

// The 10 s rule and the saves around a switch, step by step in virtual time.
TEST(HomeSession, ProgressScenarios) {
  // One action of a scenario. The time is a playback position for a position step and a span of
  // virtual time for a wait. The text is the new source's id, or, for a reload, "listed" when the
  // new list still has the item.
  struct Step {
    enum Kind { select, position, wait, source, end, reload } kind;
    const Channel* item = nullptr;
    microseconds at = 0us;
    std::string text = {};
  };
  struct Expect {
    std::string source;
    const Channel* item;
    /// In the library's memory; nullopt: nothing recorded.
    std::optional<microseconds> saved;
    /// In the store (what survives a restart).
    std::optional<microseconds> written;
  };
  // The URL is the one on the player after the last step; empty also means that the session has no
  // current item.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Expect> expect;
    std::string playing;
  };
  using S = Step;
  // Timed saves come every 10 s of virtual time, so 9.9 s leaves nothing and 10 s records the 40 s
  // reported before. A replaced, stopped or ended item is saved at its newest position, past the
  // library's 30 s spacing: in the third case 48 s reaches the store two seconds after the 40 s
  // did. A kept item gets no such save, so its 45 s is not recorded yet.
  const std::vector<Case> cases{
      {"nothing before the first 10 s",
       {{S::select, &kFilm}, {S::position, nullptr, microseconds(40s)}, {S::wait, nullptr, microseconds(9900ms)}},
       {{"AAAA", &kFilm, std::nullopt, std::nullopt}},
       std::string(kFilm.url())},
      {"every 10 s while it plays",
       {{S::select, &kFilm},
        {S::position, nullptr, microseconds(40s)},
        {S::wait, nullptr, microseconds(10s)},
        {S::position, nullptr, microseconds(55s)},
        {S::wait, nullptr, microseconds(10s)}},
       // The library writes at most every 30 s unless forced: the second
       // tick is only in memory.
       {{"AAAA", &kFilm, microseconds(55s), microseconds(40s)}},
       std::string(kFilm.url())},
      {"the replaced item is saved with force",
       {{S::select, &kFilm},
        {S::position, nullptr, microseconds(40s)},
        {S::wait, nullptr, microseconds(10s)},
        {S::position, nullptr, microseconds(48s)},
        {S::wait, nullptr, microseconds(2s)},
        {S::select, &kOther}},
       {{"AAAA", &kFilm, microseconds(48s), microseconds(48s)}, {"AAAA", &kOther, std::nullopt, std::nullopt}},
       std::string(kOther.url())},
      {"a source switch saves under the source it started from",
       {{S::select, &kFilm},
        {S::position, nullptr, microseconds(40s)},
        {S::wait, nullptr, microseconds(10s)},
        {S::position, nullptr, microseconds(70s)},
        {S::source, nullptr, 0us, "BBBB"},
        {S::wait, nullptr, microseconds(30s)}},
       {{"AAAA", &kFilm, microseconds(70s), microseconds(70s)}, {"BBBB", &kFilm, std::nullopt, std::nullopt}},
       ""},
      {"a live channel has no progress",
       {{S::select, &kNews},
        {S::position, nullptr, microseconds(40s)},
        {S::wait, nullptr, microseconds(30s)},
        {S::select, &kSport}},
       {{"AAAA", &kNews, std::nullopt, std::nullopt}},
       std::string(kSport.url())},
      {"the end is saved at once",
       {{S::select, &kEpisode},
        {S::position, nullptr, microseconds(40s)},
        {S::wait, nullptr, microseconds(10s)},
        {S::position, nullptr, kHour},
        {S::end}},
       {{"AAAA", &kEpisode, kHour, kHour}},
       std::string(kEpisode.url())},
      {"a stream cut long before the end keeps its place",
       {{S::select, &kEpisode},
        {S::position, nullptr, microseconds(40s)},
        {S::wait, nullptr, microseconds(10s)},
        {S::position, nullptr, microseconds(20min)},
        {S::end}},
       {{"AAAA", &kEpisode, microseconds(20min), microseconds(20min)}},
       std::string(kEpisode.url())},
      {"a reload without the item stops and saves it",
       {{S::select, &kFilm},
        {S::position, nullptr, microseconds(40s)},
        {S::wait, nullptr, microseconds(10s)},
        {S::position, nullptr, microseconds(45s)},
        {S::reload, nullptr, 0us, "gone"}},
       {{"AAAA", &kFilm, microseconds(45s), microseconds(45s)}},
       ""},
      {"a reload that still has the item keeps it",
       {{S::select, &kFilm},
        {S::position, nullptr, microseconds(40s)},
        {S::wait, nullptr, microseconds(10s)},
        {S::position, nullptr, microseconds(45s)},
        {S::reload, nullptr, 0us, "listed"}},
       {{"AAAA", &kFilm, microseconds(40s), microseconds(40s)}},
       std::string(kFilm.url())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::select:
          rig.select(*step.item);
          break;
        case Step::position:
          rig.at(step.at);
          break;
        case Step::wait:
          // The scheduler counts in milliseconds and the cast drops the rest; the spans used here
          // are whole milliseconds.
          rig.clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(step.at));
          break;
        case Step::source:
          rig.session.setSource(step.text);
          rig.clock.runDue();
          break;
        case Step::end:
          // The end of the stream does not clear the selection: the item stays current and its URL
          // stays on the player.
          rig.engines.last().report(EngineStatus::ended);
          rig.clock.runDue();
          break;
        case Step::reload:
          // Answers whether the reloaded list still has the item. The argument is ignored, as the
          // one item that matters here is the current one.
          rig.session.keepIfListed("AAAA", [&](const Channel&) { return step.text == "listed"; });
          rig.clock.runDue();
          break;
      }
    }
    EXPECT_EQ(rig.playing(), c.playing);
    EXPECT_EQ(rig.session.current().has_value(), !c.playing.empty());
    for (const Expect& e : c.expect) {
      SCOPED_TRACE(e.source + " " + std::string(e.item->name()));
      // Memory and store are compared separately, because a timed save may reach the first and
      // wait for the second.
      EXPECT_EQ(rig.saved(e.source, *e.item), e.saved);
      EXPECT_EQ(rig.written(e.source, *e.item), e.written);
    }
  }
}

TEST(HomeSession, ZapWrapsThroughTheViewsLiveChannels) {
  // kLate stands last and is adult, so stepping down from the first entry or up from the second
  // reaches the lock.
  const std::vector<const Channel*> view{&kNews, &kSport, &kLate};
  struct Case {
    const Channel* current;
    int step;
    /// "" nothing changes.
    std::string lands;
  };
  // Steps are taken modulo the size of the view. From kNews at index 0, four steps land on 4 mod 3
  // = 1, kSport, and one step back wraps to index 2, kLate.
  const std::vector<Case> cases{
      {&kNews, 1, std::string(kSport.url())},
      {&kSport, 1, ""},  // kLate is adult: the PIN is asked first
      {&kNews, -1, ""},
      {&kSport, -1, std::string(kNews.url())},
      {&kLate, 1, std::string(kNews.url())},
      {&kNews, 4, std::string(kSport.url())},
      {&kFilm, 1, ""},  // a film does not zap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.current->name()) + " " + std::to_string(c.step));
    Rig rig;
    rig.select(*c.current);
    // The lock closes after the selection, so that kLate can already be playing when the zap
    // starts.
    rig.lock();
    rig.session.zap(c.step, view);
    rig.clock.runDue();
    // A live channel that lands nowhere was heading for kLate. It asks for the PIN once and the
    // old channel plays on. The film asks for nothing.
    const bool toAdult = c.current->kind() == ContentKind::live && c.lands.empty();
    EXPECT_EQ(rig.pins.size(), toAdult ? 1U : 0U);
    EXPECT_EQ(rig.playing(), c.lands.empty() ? std::string(c.current->url()) : c.lands);
  }
  // A current item outside the view, or a view of one: nowhere to go.
  for (const std::vector<const Channel*>& other :
       {std::vector<const Channel*>{&kSport, &kLate}, std::vector<const Channel*>{&kNews}}) {
    // The first view lacks the current channel and the second holds nothing else. In both the zap
    // is dropped instead of falling back to some first entry.
    Rig rig;
    rig.select(kNews);
    rig.session.zap(1, other);
    rig.clock.runDue();
    EXPECT_EQ(rig.playing(), kNews.url());
  }
}

// A channel listed twice in a view (the same stream in two groups), or a
// view made again after the panel changed the credentials inside the URLs:
// channel up and down still walk the whole view, one entry at a time.
TEST(HomeSession, ZapWalksViewsWithRepeatedOrRenamedStreams) {
  // Shares its URL with kNews and differs in the group, so the URL cannot tell the two entries
  // apart. The renewed channels are the reverse: the same stream numbers behind other credentials,
  // so their URLs match nothing that plays.
  const Channel newsAgain("News", "http://h/live/u/p/1.ts", {.group = SharedText::from("Favourites")});
  const Channel weather("Weather", "http://h/live/u/p/4.ts", {.group = SharedText::from("News")});
  const Channel newsRenewed("News", "http://h/live/u2/p2/1.ts", {.group = SharedText::from("News")});
  const Channel sportRenewed("Sport", "http://h/live/u2/p2/2.ts", {.group = SharedText::from("Sport")});
  const Channel weatherRenewed("Weather", "http://h/live/u2/p2/4.ts", {.group = SharedText::from("News")});
  struct Case {
    const char* name;
    std::vector<const Channel*> view;
    const Channel* first;
    int step;
    /// The URLs playing after each zap.
    std::vector<std::string> lands;
  };
  // In the first case the second zap lands on index 2, which has the URL of index 0. Finding the
  // place again by URL would lead back to kSport, so the session has to remember which entry it
  // reached. In the third case index 1 is the stream already playing, so one step goes from index
  // 0 to index 2. In the last, kNews is recognised as the first entry despite its old URL.
  const std::vector<Case> cases{
      {"a repeat further on is passed, not looped back from",
       {&kNews, &kSport, &newsAgain, &weather},
       &kNews,
       1,
       {std::string(kSport.url()), std::string(newsAgain.url()), std::string(weather.url()), std::string(kNews.url())}},
      {"backwards too",
       {&kNews, &kSport, &newsAgain, &weather},
       &weather,
       -1,
       {std::string(newsAgain.url()), std::string(kSport.url()), std::string(kNews.url()), std::string(weather.url())}},
      {"a repeat right next to it is stepped over",
       {&kNews, &newsAgain, &kSport},
       &kNews,
       1,
       {std::string(kSport.url()), std::string(kNews.url()), std::string(kSport.url())}},
      {"the view was made again with new credentials",
       {&newsRenewed, &sportRenewed, &weatherRenewed},
       &kNews,
       1,
       {std::string(sportRenewed.url()), std::string(weatherRenewed.url()), std::string(newsRenewed.url())}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.select(*c.first);
    // The reload keeps what plays: its content key is still listed.
    rig.session.keepIfListed("AAAA", [](const Channel&) { return true; });
    // Nothing is selected again between zaps, so each starts from the entry the one before it
    // reached, and a wrong place would show in the next landing.
    for (std::size_t i = 0; i < c.lands.size(); ++i) {
      SCOPED_TRACE("zap " + std::to_string(i + 1));
      rig.session.zap(c.step, c.view);
      rig.clock.runDue();
      EXPECT_EQ(rig.playing(), c.lands[i]);
    }
    EXPECT_TRUE(rig.pins.empty());
  }
}

// Follows an item out to a window of its own and back: the player here stops, the item stays
// current, and it resumes once its window is gone, unless the lock holds it back by then.
TEST(HomeSession, PopOutWindows) {
  struct Case {
    const char* name;
    const Channel* item;
    /// The lock closes while the window is open.
    bool lockMeanwhile;
    // Whether the item plays here again after its window has closed.
    bool backHere;
  };
  const std::vector<Case> cases{
      {"a film comes back where it was", &kFilm, false, true},
      {"a channel comes back", &kNews, false, true},
      {"an adult film stays out once locked", &kBlue, true, false},
      {"the lock does not hold back other items", &kFilm, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.select(*c.item);
    rig.at(microseconds(300s));
    // Read while the item still plays here, since the move stops the player. The window continues
    // at the exact position, without the three seconds a resume goes back; a live channel has no
    // position to carry over.
    const microseconds start = rig.session.windowStart();
    EXPECT_EQ(start, c.item->kind() == ContentKind::live ? 0us : microseconds(300s));
    // The set names all open windows, including one that has nothing to do with this session,
    // which must look for its own item in it.
    rig.session.movedToWindow({std::string(c.item->url()), "http://elsewhere/x.ts"});
    rig.clock.runDue();
    // The item stays current though nothing plays here, and this is what lets it come back later.
    EXPECT_TRUE(rig.session.currentDetached());
    EXPECT_EQ(rig.playing(), "");
    // Selecting it again leaves the window alone.
    rig.select(*c.item);
    EXPECT_EQ(rig.playing(), "");
    if (c.item->kind() != ContentKind::live) {
      // The move saves the place at once, so it survives a restart while the window is open.
      EXPECT_EQ(rig.written("AAAA", *c.item), microseconds(300s));
    }
    // Closes after the item has left, so the lock has to be checked again on its return and not
    // just at the first selection.
    if (c.lockMeanwhile) rig.lock();
    // Another window closing changes nothing here.
    rig.session.setDetached({std::string(c.item->url())});
    rig.clock.runDue();
    EXPECT_EQ(rig.playing(), "");
    // An empty set means the item's window has closed too, which brings it back if the lock
    // allows.
    rig.session.setDetached({});
    rig.clock.runDue();
    EXPECT_FALSE(rig.session.currentDetached());
    EXPECT_EQ(rig.playing(), c.backHere ? std::string(c.item->url()) : std::string());
    if (c.backHere) {
      // The return is an ordinary resume from the saved 300 s, three seconds early.
      EXPECT_EQ(rig.lastStart(), c.item->kind() == ContentKind::live ? 0us : microseconds(297s));
    }
  }
}

// Covers the home without a preview pane, where a selection opens a full-screen route, and the
// stop that follows a change of layout in either form.
TEST(HomeSession, FullScreenAndLayoutChanges) {
  struct Case {
    const char* name;
    bool hasPreview;
    /// Layouts reported in turn (the first one is only remembered).
    std::vector<int> layouts;
    // How many routes are requested over two selections of the same film: the second finds the
    // route open and asks for no other.
    int requested;
    bool stops;
  };
  // A stop needs a layout that differs from the remembered one. In the last case 0, 1, 0 ends
  // where it began, yet the change to 1 has already queued the stop and the way back does not
  // cancel it.
  const std::vector<Case> cases{
      {"pane: no route, a new layout stops", true, {0, 1}, 0, true},
      {"lite: a route per selection, a new layout closes it", false, {1, 0}, 1, true},
      {"the same layout again changes nothing", false, {1, 1}, 1, false},
      {"the first layout seen is only remembered", true, {1}, 0, false},
      {"back and forth before the next turn still stops", true, {0, 1, 0}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rig = std::make_unique<Rig>();
    rig->session.setHasPreview(c.hasPreview);
    rig->select(kFilm);
    rig->at(microseconds(120s));
    // Picking what plays again only brings its route back.
    rig->select(kFilm);
    // Selecting the playing film again must not open it a second time, which would lose the 120 s
    // reached.
    EXPECT_EQ(rig->engines.count(), 1U);
    EXPECT_EQ(rig->fullscreenRequests, c.requested);
    EXPECT_EQ(rig->session.fullscreenOpen(), c.requested > 0);
    // The layouts are reported within one turn, with no scheduled task running between them.
    for (int layout : c.layouts) rig->session.homeLayoutChanged(layout);
    EXPECT_EQ(rig->playing(), kFilm.url());  // not before the next turn
    rig->clock.runDue();
    EXPECT_EQ(rig->closeRequests > 0, c.stops);
    EXPECT_EQ(rig->playing(), c.stops ? std::string() : std::string(kFilm.url()));
    EXPECT_EQ(rig->session.current().has_value(), !c.stops);
    // A stop must also give up the route, or the session would believe in a full-screen view with
    // nothing to show.
    EXPECT_FALSE(c.stops && rig->session.fullscreenOpen());
    if (c.stops) {
      EXPECT_EQ(rig->written("AAAA", kFilm), microseconds(120s));
    }
  }
  {
    // A stop still pending when its session goes is dropped with it.
    Rig rig;
    {
      // A second session on the rig's player and library, which outlive it. The inner block ends
      // its life while the stop is still queued.
      HomeSession other(rig.clock, [&rig]() -> PlayerController& { return rig.player; });
      other.setLibrary(&rig.library);
      other.setSource("AAAA");
      other.select(kFilm);
      rig.clock.runDue();
      other.homeLayoutChanged(0);
      // The first call just sets the layout to compare with; this one differs and queues the stop.
      // Were the task to survive the session, it would run on a destroyed object in the turn
      // below.
      other.homeLayoutChanged(1);
    }
    rig.clock.runDue();
    // The end of a session does not stop the player by itself, so the film plays on.
    EXPECT_EQ(rig.playing(), kFilm.url());
  }
  // Closing the route stops and saves, once.
  Rig rig;
  // Without a preview the selection below opens the route that is then closed.
  rig.session.setHasPreview(false);
  rig.select(kFilm);
  rig.at(microseconds(80s));
  rig.session.fullscreenClosed();
  rig.clock.runDue();
  EXPECT_EQ(rig.playing(), "");
  EXPECT_FALSE(rig.session.fullscreenOpen());
  EXPECT_EQ(rig.written("AAAA", kFilm), microseconds(80s));
  // The second close finds no route and no current item, so it must not announce another change.
  const int changes = rig.currentChanges;
  rig.session.fullscreenClosed();
  EXPECT_EQ(rig.currentChanges, changes);
}

}  // namespace
}  // namespace tavero

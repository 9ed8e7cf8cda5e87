#pragma once
// What selecting and playing an item on the home means, whichever list,
// card or player view asks for it. No Qt: the home screen's QObjects hand
// their clicks here and show what it reports.
//
// Selection: an item playing in a pop-out window is left alone; an adult
// item or category while the parental lock is on asks for the PIN first
// (pinRequested, answered later by pinFinished); the progress of the item
// being replaced is saved with force before the next one starts; a film or
// episode resumes from its saved point; the library records every selection
// as watched. Progress goes to the library every 10 s while something plays,
// always under the source the item was started from (a source switch saves
// it there before the player stops). A change of the home layout closes
// every full-screen player route, saves and stops.
//
// Time comes from the Scheduler only: the 10 s rule and the deferred layout
// stop run in virtual time under a manual scheduler.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/library_controller.h"
#include "library/watch_progress.h"
#include "models/channel.h"
#include "parental/parental_control.h"
#include "player/player_controller.h"
#include "util/listeners.h"
#include "util/scheduler.h"

namespace tavero {

/// Where a film or episode starts: 3 s before its saved position when it is
/// in progress (not completed, 15 s or more), never below zero; else zero.
[[nodiscard]] std::chrono::microseconds resumePoint(const std::optional<WatchProgress>& progress);

/// Where a pop-out window starts the item now playing: at the position,
/// except from the start for live items, ended items and positions of 3 s
/// or less.
[[nodiscard]] std::chrono::microseconds popOutStart(bool live, bool ended, std::chrono::microseconds position);

/// The index channel up or down moves to in a list of `size` (wrapping in
/// both directions), or nothing when the list has fewer than 2 entries or
/// the current item is not in it (found < 0).
[[nodiscard]] std::optional<std::size_t> zapTarget(std::size_t size, std::ptrdiff_t found, int step);

/// What selecting an item leads to in the layout without a player pane.
enum class FullscreenStep {
  /// Nothing more: the item plays in the pane, or the open route shows it.
  none,
  /// Push the full-screen player route.
  open,
};

/// Without a pane every selection (also of the item already playing) shows
/// the full-screen player; while its route is open only what plays changes.
[[nodiscard]] FullscreenStep fullscreenStepAfterSelect(bool hasPreview, bool routeOpen);

/// What the PIN dialog is asked to stand before.
struct HomePinRequest {
  /// The locked category's label; none for an adult item.
  std::optional<std::string> viewLabel;
  bool operator==(const HomePinRequest&) const = default;
};

/// What the session reports; every member may be left empty.
struct HomeSessionEvents {
  /// The current item changed (another one, or none).
  std::function<void()> currentChanged;
  /// The set of items in pop-out windows changed (the current one may now be
  /// in a window, or back here).
  std::function<void()> detachedChanged;
  /// Show the PIN dialog; answer with pinFinished.
  std::function<void(const HomePinRequest&)> pinRequested;
  std::function<void()> fullscreenOpenChanged;
  /// Push the full-screen player route for the current item; answer with
  /// fullscreenClosed once it has gone.
  std::function<void()> fullscreenRequested;
  /// Remove every full-screen player route (the home layout changed).
  std::function<void()> closeFullscreenRequested;
};

class HomeSession {
 public:
  /// Hands out the player, made on first use. It must outlive the session.
  using PlayerSource = std::function<PlayerController&()>;
  static constexpr std::chrono::milliseconds kProgressPeriod{10'000};

  /// Starts the 10 s progress rule on scheduler.
  HomeSession(Scheduler& scheduler, PlayerSource player);
  /// Cancels its tasks and stops listening; saves nothing (see leave).
  ~HomeSession();
  HomeSession(const HomeSession&) = delete;
  HomeSession& operator=(const HomeSession&) = delete;

  void setEvents(HomeSessionEvents events) { events_ = std::move(events); }
  /// Not owned; nullptr while there is none.
  void setLibrary(LibraryController* library) { library_ = library; }
  void setParental(const ParentalControl* parental) { parental_ = parental; }

  /// The player, made through the PlayerSource when needed.
  PlayerController& player();
  /// The player when it was made already, else nullptr.
  [[nodiscard]] PlayerController* playerIfMade() const { return player_; }

  // --- The selected source ---------------------------------------------------
  [[nodiscard]] const std::string& sourceId() const { return sourceId_; }
  /// Another source is selected: what plays belongs to the one left, so its
  /// progress is saved under that source before the player stops.
  void setSource(std::string sourceId);
  /// The source the playing item was started from ("" when none).
  [[nodiscard]] const std::string& playingSourceId() const { return playingSourceId_; }

  // --- Selection -------------------------------------------------------------
  /// Plays an entry (see the file comment).
  void select(const Channel& channel);
  /// A locked category was chosen (by its view id, which outlives changes
  /// of the view list while the dialog is open): asks for the PIN before it
  /// opens.
  void requestViewPin(std::string viewId, std::string label);
  /// The PIN dialog's answer. An accepted item is selected here (unless it is
  /// still restricted); an accepted category is handed back for the caller
  /// to open.
  std::optional<std::string> pinFinished(bool accepted);
  /// Whether the lock keeps this item from the user now.
  [[nodiscard]] bool restricts(const Channel& channel) const;
  /// Channel up or down through `channels` (the selected view's), wrapping;
  /// only while a live channel is current.
  void zap(int step, std::span<const Channel* const> channels);

  // --- The current item ------------------------------------------------------
  [[nodiscard]] const std::optional<Channel>& current() const { return current_; }
  [[nodiscard]] bool isDetached(std::string_view url) const { return detached_.count(std::string(url)) > 0; }
  [[nodiscard]] bool currentDetached() const { return current_ && isDetached(current_->url()); }
  [[nodiscard]] const std::set<std::string>& detached() const { return detached_; }
  /// The items now in pop-out windows. When the window of the current item
  /// closed, playback comes back here unless the lock closed meanwhile and
  /// the item is adult.
  void setDetached(std::set<std::string> urls);
  /// Where a pop-out window would start the current item.
  [[nodiscard]] std::chrono::microseconds windowStart();
  /// The current item went to a pop-out window (urls: the windows' items
  /// now): its progress is saved and the embedded player stops; it stays
  /// current.
  void movedToWindow(std::set<std::string> urls);
  /// Saves with force, stops the player and forgets the current item.
  void stop();
  /// A new list of the playing source is ready: what plays stays when the
  /// list is of the source it was started from and still has it.
  void keepIfListed(const std::string& listSourceId, const std::function<bool(const Channel&)>& listed);

  // --- Progress --------------------------------------------------------------
  /// The saved progress of a film or episode of the selected source.
  [[nodiscard]] std::optional<WatchProgress> progressOf(const Channel& channel) const;
  /// Hands the player's position to the library under the playing source
  /// (the library decides when to write unless forced).
  void recordProgress(bool force);
  /// Before the home goes: ends the 10 s rule, saves with force, flushes.
  void leave();

  // --- Full screen -----------------------------------------------------------
  /// The layout has an embedded player pane (true unless lite mode).
  [[nodiscard]] bool hasPreview() const { return hasPreview_; }
  /// Returns whether it changed.
  bool setHasPreview(bool hasPreview);
  [[nodiscard]] bool fullscreenOpen() const { return fullscreenOpen_; }
  /// The full-screen route went (however it went): saves with force, stops
  /// the player and forgets the current item.
  void fullscreenClosed();
  /// The home layout in force when the home (re)connects: only remembered.
  void setHomeLayout(int layout) { homeLayout_ = layout; }
  /// The stored home layout is `layout` now. The first one seen is only
  /// remembered; a change stops playback on the next turn of the loop.
  void homeLayoutChanged(int layout);

 private:
  void play(const Channel& channel);
  void setCurrent(std::optional<Channel> channel);
  void openLiteFullscreen();
  void scheduleProgress();
  void onPlayerChanged();
  void stopForLayout();
  template <typename Event, typename... Args>
  static void notify(const Event& event, Args&&... args) {
    if (event) event(std::forward<Args>(args)...);
  }

  Scheduler& scheduler_;
  PlayerSource playerSource_;
  PlayerController* player_ = nullptr;
  ListenerId playerListener_ = 0;
  LibraryController* library_ = nullptr;
  const ParentalControl* parental_ = nullptr;
  HomeSessionEvents events_;

  std::string sourceId_;
  std::string playingSourceId_;
  std::optional<Channel> current_;
  std::set<std::string> detached_;
  bool ended_ = false;
  /// What the PIN dialog stands before: an item or a view.
  std::optional<Channel> pendingItem_;
  std::optional<std::string> pendingView_;
  /// Where in the zapped list the last zap landed.
  std::optional<std::size_t> zapIndex_;
  bool hasPreview_ = true;
  bool fullscreenOpen_ = false;
  /// The home layout last seen (-1: none yet).
  int homeLayout_ = -1;
  TimerId progressTimer_ = 0;
  std::vector<TimerId> layoutStops_;
};

}  // namespace tavero

/*
 * Runs playback for the home screen: what is current, where it starts, when its progress is saved,
 * and whether it plays here, in full screen or in a pop-out window. Picks, zaps and accepted PINs
 * all go through select(), which saves the old item, makes the new one current and starts it at
 * its resume point. Progress is saved on a repeating timer and also, forced, before playback is
 * replaced or stopped, because it is read from the player's live state. Changes reach the
 * interface through the callbacks in events_.
 */
#include "shell/home_session.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

#include "models/content_keys.h"
#include "parental/adult_content.h"
#include "player/play_item.h"
#include "util/log.h"
#include "util/redact.h"

namespace tavero {

// Starts three seconds before the saved position so that the viewer finds the thread again: 60 s
// resumes at 57 s, while 2 s would be negative and becomes 0. Items not in progress start at the
// beginning.
std::chrono::microseconds resumePoint(const std::optional<WatchProgress>& progress) {
  using namespace std::chrono_literals;
  if (!progress || !progress->isInProgress()) return 0us;
  const auto at = progress->position - std::chrono::microseconds(3s);
  return at > 0us ? at : 0us;
}

// Unlike resumePoint() this does not step back, since the picture simply moves on in another
// window. A position of 3 s or less starts at 0; 3.5 s stays 3.5 s.
std::chrono::microseconds popOutStart(bool live, bool ended, std::chrono::microseconds position) {
  using namespace std::chrono_literals;
  if (live || ended || position <= std::chrono::microseconds(3s)) return 0us;
  return position;
}

// Wraps around at both ends. With 5 entries, 4 and step 1 give 5 % 5 = 0; 0 and step -1 give -1,
// which the added 5 turns into 4. The sum is signed because an unsigned one could not go below
// zero.
std::optional<std::size_t> zapTarget(std::size_t size, std::ptrdiff_t found, int step) {
  if (size < 2 || found < 0 || static_cast<std::size_t>(found) >= size) return std::nullopt;
  const auto n = static_cast<long long>(size);
  long long target = (static_cast<long long>(found) + step) % n;
  if (target < 0) target += n;
  return static_cast<std::size_t>(target);
}

FullscreenStep fullscreenStepAfterSelect(bool hasPreview, bool routeOpen) {
  return hasPreview || routeOpen ? FullscreenStep::none : FullscreenStep::open;
}

HomeSession::HomeSession(Scheduler& scheduler, PlayerSource player)
    : scheduler_(scheduler), playerSource_(std::move(player)) {
  // Ticks start at once, but recordProgress() does nothing until player() has been called for the
  // first time.
  scheduleProgress();
}

HomeSession::~HomeSession() {
  // The timer and listener callbacks capture this, so they must be gone before the object is.
  // Progress is not saved here; leave() does that.
  cancelTimer(scheduler_, progressTimer_);
  for (TimerId id : layoutStops_) scheduler_.cancel(id);
  if (player_ != nullptr && playerListener_ != 0) player_->removeListener(playerListener_);
}

PlayerController& HomeSession::player() {
  if (player_ == nullptr) {
    player_ = &playerSource_();
    // Read before listening, so an item that had already ended is not taken for one that ends now.
    ended_ = player_->ended();
    playerListener_ = player_->addListener([this] { onPlayerChanged(); });
  }
  return *player_;
}

void HomeSession::scheduleProgress() {
  progressTimer_ = scheduler_.schedule(kProgressPeriod, [this] {
    // This timer has fired, so its id is dropped before a new one is scheduled; each tick arms the
    // next.
    progressTimer_ = 0;
    recordProgress(false);
    scheduleProgress();
  });
}

void HomeSession::onPlayerChanged() {
  // An item that ends is saved at once (as completed), not at the next tick.
  const bool ended = player_ != nullptr && player_->ended();
  if (ended && !ended_) recordProgress(true);
  ended_ = ended;
}

// ---------------------------------------------------------------------------
// Source and selection

void HomeSession::setSource(std::string sourceId) {
  if (sourceId == sourceId_) return;
  sourceId_ = std::move(sourceId);
  // An item waiting for the PIN is of the source left.
  pendingItem_.reset();
  if (current_) stop();
}

bool HomeSession::restricts(const Channel& channel) const {
  return parental_ != nullptr && parental_->locked() && isAdultLabel(channel.group());
}

// Opens an item unless it is in a pop-out window, needs the PIN or plays already. While the PIN is
// asked for, the current item plays on.
void HomeSession::select(const Channel& channel) {
  if (isDetached(channel.url())) return;
  if (restricts(channel)) {
    // Only one request can wait for the PIN, so a new one drops the other kind.
    pendingView_.reset();
    pendingItem_ = channel;
    notify(events_.pinRequested, HomePinRequest{});
    return;
  }
  if (player().isActiveOn(channel.url())) {
    // Without a pane, picking what plays brings its full-screen player back.
    openLiteFullscreen();
    return;
  }
  // Must come before play(), after which the player no longer holds the old item's position.
  recordProgress(true);
  setCurrent(channel);
  play(channel);
  if (library_ != nullptr && !sourceId_.empty()) library_->recordWatched(sourceId_, contentKey(channel));
  openLiteFullscreen();
}

void HomeSession::requestViewPin(std::string viewId, std::string label) {
  pendingItem_.reset();
  pendingView_ = std::move(viewId);
  notify(events_.pinRequested, HomePinRequest{std::move(label)});
}

std::optional<std::string> HomeSession::pinFinished(bool accepted) {
  auto item = std::move(pendingItem_);
  auto view = std::move(pendingView_);
  // Moving out of an optional leaves it engaged, so both are reset by hand.
  pendingItem_.reset();
  pendingView_.reset();
  if (!accepted) return std::nullopt;
  if (item) {
    // Tested again because select() would ask for the PIN a second time if the lock were still on.
    if (!restricts(*item)) select(*item);
    return std::nullopt;
  }
  return view;
}

void HomeSession::zap(int step, std::span<const Channel* const> channels) {
  if (!current_ || current_->kind() != ContentKind::live) return;
  // A view into current_, which select() replaces, so it must not be used after that call.
  const std::string_view url = current_->url();
  // The entry the last zap landed on, while it still holds what plays: a
  // stream listed twice is left from where it was reached.
  std::ptrdiff_t found = -1;
  if (zapIndex_ && *zapIndex_ < channels.size() && channels[*zapIndex_]->url() == url) {
    found = static_cast<std::ptrdiff_t>(*zapIndex_);
  }
  for (std::size_t i = 0; found < 0 && i < channels.size(); ++i) {
    if (channels[i]->url() == url) found = static_cast<std::ptrdiff_t>(i);
  }
  // A list made again after the credentials inside the URLs changed still
  // holds what plays under its content key.
  if (found < 0) {
    const std::string key = contentKey(*current_);
    for (std::size_t i = 0; found < 0 && i < channels.size(); ++i) {
      if (contentKey(*channels[i]) == key) found = static_cast<std::ptrdiff_t>(i);
    }
  }
  // Entries of the stream that plays already are stepped over.
  std::optional<std::size_t> target;
  // With A, A, B and the first A playing, step 1 lands on the second A, moves on from there and
  // stops at B. The limit on tries ends the search when the whole list is one stream, leaving
  // target empty.
  for (std::size_t tries = 0; tries < channels.size(); ++tries) {
    target = zapTarget(channels.size(), found, step);
    if (!target || channels[*target]->url() != url) break;
    found = static_cast<std::ptrdiff_t>(*target);
    target.reset();
  }
  if (!target) return;
  select(*channels[*target]);
  // Set even if select() only asked for the PIN; the next zap then sees that the URL does not
  // match and searches the list instead.
  zapIndex_ = target;
}

void HomeSession::play(const Channel& channel) {
  const auto start =
      channel.kind() == ContentKind::live ? std::chrono::microseconds(0) : resumePoint(progressOf(channel));
  playingSourceId_ = sourceId_;
  // Cleared so that the end of the new item counts as a change in onPlayerChanged().
  ended_ = false;
  player().play(PlayItem::of(channel), start);
}

void HomeSession::setCurrent(std::optional<Channel> channel) {
  current_ = std::move(channel);
  notify(events_.currentChanged);
}

// ---------------------------------------------------------------------------
// The current item and the pop-out windows

void HomeSession::setDetached(std::set<std::string> urls) {
  std::set<std::string> closed;
  // What was detached and no longer is: from {a, b} to {b} leaves {a}. If a is still the current
  // item, it comes back to this player.
  std::set_difference(detached_.begin(), detached_.end(), urls.begin(), urls.end(),
                      std::inserter(closed, closed.begin()));
  detached_ = std::move(urls);
  notify(events_.detachedChanged);
  if (current_ && closed.count(std::string(current_->url())) > 0) {
    if (restricts(*current_)) return;
    play(*current_);
  }
}

std::chrono::microseconds HomeSession::windowStart() {
  PlayerController& p = player();
  const bool live = (current_ && current_->kind() == ContentKind::live) || p.isLive();
  return popOutStart(live, p.ended(), p.playback().position);
}

void HomeSession::movedToWindow(std::set<std::string> urls) {
  recordProgress(true);
  // Only the player stops. current_ stays set, so that setDetached() can bring the item back when
  // its window closes.
  if (player_ != nullptr) player_->stop();
  // The windows' set may have been published before the launch was confirmed.
  detached_ = std::move(urls);
  notify(events_.detachedChanged);
}

void HomeSession::stop() {
  // Needs both the player's state and playingSourceId_, so it comes before either is cleared.
  recordProgress(true);
  if (player_ != nullptr) player_->stop();
  playingSourceId_.clear();
  setCurrent(std::nullopt);
}

void HomeSession::keepIfListed(const std::string& listSourceId, const std::function<bool(const Channel&)>& listed) {
  // Called with a new list: an item from another source, or no longer in the list, stops. The list
  // is searched only when the source matches.
  if (current_ && (listSourceId != playingSourceId_ || !listed(*current_))) stop();
}

// ---------------------------------------------------------------------------
// Progress

std::optional<WatchProgress> HomeSession::progressOf(const Channel& channel) const {
  if (library_ == nullptr || sourceId_.empty() || channel.kind() == ContentKind::live) return std::nullopt;
  return library_->progressOf(sourceId_, contentKey(channel));
}

void HomeSession::recordProgress(bool force) {
  if (player_ == nullptr || library_ == nullptr || playingSourceId_.empty()) return;
  const auto& item = player_->channel();
  if (!item || item->kind == ContentKind::live) return;
  const PlaybackState& state = player_->playback();
  // Until the duration is known there is nothing to measure the position against.
  if (state.duration <= Duration::zero()) return;
  // The source the item was started from, not the one selected now: a save
  // that comes after a source switch still lands in the right book.
  const std::string key = contentKeyOfUrl(item->url);
  library_->recordProgress(playingSourceId_, key, state.duration, player_->ended(), force, state.position);
  if (force) {
    debugLog("home: progress handed to the library: " + redactUrls(key) + " at " +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(state.position).count()) + " s");
  }
}

void HomeSession::leave() {
  // Stopped first so that no tick follows the final save, which flushProgress() then completes.
  cancelTimer(scheduler_, progressTimer_);
  recordProgress(true);
  if (library_ != nullptr) library_->flushProgress();
}

// ---------------------------------------------------------------------------
// Full screen

bool HomeSession::setHasPreview(bool hasPreview) {
  if (hasPreview == hasPreview_) return false;
  hasPreview_ = hasPreview;
  return true;
}

void HomeSession::openLiteFullscreen() {
  if (fullscreenStepAfterSelect(hasPreview_, fullscreenOpen_) != FullscreenStep::open || !current_) return;
  fullscreenOpen_ = true;
  debugLog("home: full-screen player opened");
  notify(events_.fullscreenOpenChanged);
  notify(events_.fullscreenRequested);
}

void HomeSession::fullscreenClosed() {
  if (!fullscreenOpen_) return;
  // Cleared before stop(). stopForLayout() does the same, so a close reported after it returns
  // early here.
  fullscreenOpen_ = false;
  debugLog("home: full-screen player closed");
  notify(events_.fullscreenOpenChanged);
  stop();
}

void HomeSession::homeLayoutChanged(int layout) {
  const int before = homeLayout_;
  homeLayout_ = layout;
  // A negative value means no layout was known yet, so the first report is only remembered.
  if (before < 0 || before == layout) return;
  // After the current frame: the layout's items are being swapped now.
  const auto slot = std::make_shared<TimerId>(0);
  *slot = scheduler_.schedule(std::chrono::milliseconds(0), [this, slot] {
    // The id exists only once schedule() has returned, so the callback reads it through the shared
    // slot. It takes itself off the list that the destructor cancels.
    std::erase(layoutStops_, *slot);
    stopForLayout();
  });
  layoutStops_.push_back(*slot);
}

void HomeSession::stopForLayout() {
  debugLog("home: the home layout changed; playback stops");
  // Every full-screen player route goes: the home's own and one the pane's
  // player view may have pushed.
  if (fullscreenOpen_) {
    fullscreenOpen_ = false;
    notify(events_.fullscreenOpenChanged);
  }
  notify(events_.closeFullscreenRequested);
  stop();
}

}  // namespace tavero

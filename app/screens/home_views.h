#pragma once
// The home screen's tabs and views over a playlist's ChannelIndex, and the
// small rules of selection and progress the home applies whichever list the
// user acts in. Plain values, no Qt: the views hold spans into the index (or
// a shared vector for favourites and history), never copies of the catalog.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "epg/epg_guide.h"
#include "library/watch_history.h"
#include "library/watch_progress.h"
#include "models/channel_index.h"
// resumePoint, popOutStart and zapTarget, the rules of selection, are the
// session's.
#include "shell/home_session.h"

namespace tavero {

enum class HomeTab { live, movies, series };
/// "live", "movies" or "series": the part of view keys that names the tab.
[[nodiscard]] std::string_view homeTabName(HomeTab tab) noexcept;

enum class HomeViewKind { all, events, favorites, history, group };

/// One entry of a tab's view list. A live or film view carries channels, a
/// series view shows; a history view carries channels with the times they
/// were watched. A locked category carries nothing but keeps its total.
struct HomeView {
  HomeViewKind kind = HomeViewKind::all;
  std::string label;
  std::span<const Channel* const> channels;
  std::span<const Series* const> shows;
  /// Keeps the items of favourites and history views alive.
  std::shared_ptr<const std::vector<const Channel*>> ownedChannels;
  std::shared_ptr<const std::vector<const Series*>> ownedShows;
  /// History views: when each channel was watched, parallel to channels.
  std::vector<Instant> watchedAt;
  bool locked = false;
  /// Category views: the category's size, also while locked.
  std::optional<std::size_t> total;

  /// "group|<label>" for a category, else the kind's name.
  [[nodiscard]] std::string id() const;
  /// total when set, else the number of items carried.
  [[nodiscard]] std::size_t count() const;
  /// A favourites or history view (gold icon, always shown in the sidebar).
  [[nodiscard]] bool special() const { return kind == HomeViewKind::favorites || kind == HomeViewKind::history; }
  /// The sidebar icon: "lock", "star", "history" or "".
  [[nodiscard]] std::string_view icon() const;
  [[nodiscard]] bool holdsShows() const { return shows.data() != nullptr || ownedShows != nullptr; }
  /// The view holds lists of its own (favourites, history), not the index's.
  [[nodiscard]] bool ownsItsItems() const { return ownedChannels != nullptr || ownedShows != nullptr; }
};

/// The texts the views are labelled with (the message table's, in the
/// user's language).
struct HomeViewLabels {
  std::string events = "Scheduled events";
  std::string favorites = "Favorites";
  std::string history = "History";
};

/// What a tab's views are built from. Favourites and history are the
/// selected source's, newest first (empty without a source).
struct HomeViewInputs {
  HomeTab tab = HomeTab::live;
  const ChannelIndex* index = nullptr;
  /// The parental lock is on (the index's adult groups are then hidden).
  bool locked = false;
  std::span<const std::string> favoriteKeys;
  std::span<const HistoryEntry> history;
  /// Live channels with a programme derived from their names, earliest
  /// first (eventChannels); the live tab lists them as its events view.
  std::span<const Channel* const> events;
  HomeViewLabels labels;
};

/// Whether adult content is hidden: the lock is on and the playlist has an
/// adult group.
[[nodiscard]] bool hidingAdult(const ChannelIndex& index, bool locked);

/// The live channels whose guide holds a programme derived from their
/// names, ordered by the start of their first such programme (earliest
/// first, catalog order among equal starts).
[[nodiscard]] std::vector<const Channel*> eventChannels(const ChannelIndex& index, const EpgGuide& guide);

/// The views of one tab, in order: all, events (live tab, when there are
/// any), favourites, history, then one per
/// category of the playlist. While hiding, adult items are left out of all,
/// favourites and history, and adult categories are listed locked.
[[nodiscard]] std::vector<HomeView> buildHomeViews(const HomeViewInputs& inputs);

/// The index of the view to show after the views were rebuilt: the first
/// whose id is viewId; without viewId the kept index; else (the chosen view
/// is gone) 0. Never outside the list (0 for an empty list).
[[nodiscard]] int refindView(const std::vector<HomeView>& views, const std::optional<std::string>& viewId,
                             int viewIndex);

/// The list key: "<source id>-<tab>-<view index>". A list whose key changes
/// starts afresh (scroll position, search).
[[nodiscard]] std::string homeListKey(std::string_view sourceId, HomeTab tab, int viewIndex);

}  // namespace tavero

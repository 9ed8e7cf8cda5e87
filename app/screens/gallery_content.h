#pragma once
// The gallery layout's rows and cards, and its pages: which page shows, the
// rail and bottom-bar entries, the header and the back order. Plain values
// over the home's views (no Qt): the home state turns them into list models.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "epg/epg_guide.h"
#include "library/continue_watching.h"
#include "library/watch_history.h"
#include "library/watch_progress.h"
#include "models/channel_index.h"
#include "screens/home_views.h"
#include "sources/xtream_categories.h"

namespace tavero {

/// One card. channel and series point into the index the rows were made
/// from; whoever keeps the card keeps that index.
struct GalleryItem {
  std::string title;
  std::string image;
  /// Films, episodes, series and continue-watching cards (2:3 pictures);
  /// false for live channels (16:9).
  bool poster = false;
  const Channel* channel = nullptr;
  const Series* series = nullptr;
  std::optional<double> progress;
  std::optional<double> rating;
  std::optional<std::int64_t> added;
  bool watched = false;
  int watchedEpisodes = 0;
  int episodeCount = 0;
  std::optional<std::string> nowTitle;
  std::optional<std::string> group;
  std::optional<double> nowProgress;

  /// What the card stands for, stable across refreshes: "series|<title>"
  /// or the channel's URL.
  [[nodiscard]] std::string identity() const;
  bool operator==(const GalleryItem&) const = default;
};

struct GalleryRow {
  std::string title;
  std::vector<GalleryItem> items;
  /// The view the row's full page shows; none for continue watching and
  /// history rows (no see-all, no chip).
  std::optional<int> view;
};

/// A shelf holds at most this many cards, the featured row this many, a
/// history row this many; the hero carousel shows the first kHeroPages.
inline constexpr std::size_t kShelfCards = 30;
inline constexpr std::size_t kFeaturedCards = 12;
inline constexpr std::size_t kHistoryCards = 40;
inline constexpr int kHeroPages = 6;

/// What the cards read besides the views.
struct GalleryItemInputs {
  /// Resolves continue-watching cards to the index's own channels.
  const ChannelIndex* index = nullptr;
  std::function<std::optional<WatchProgress>(const Channel&)> progressOf;
  /// Completed episodes of a series.
  std::function<int(const Series&)> watchedCount;
  const XtreamCategories* categories = nullptr;
  const EpgGuide* guide = nullptr;
  Instant now{};
};

[[nodiscard]] GalleryItem galleryItemOfChannel(const Channel& channel, const GalleryItemInputs& in);
[[nodiscard]] GalleryItem galleryItemOfShow(const Series& series, const GalleryItemInputs& in);
/// The first `limit` cards of a view: its history's channels, else its
/// shows, else its channels.
[[nodiscard]] std::vector<GalleryItem> galleryItemsOfView(const HomeView& view, const GalleryItemInputs& in,
                                                          std::optional<std::size_t> limit = std::nullopt);

struct GalleryContentTitles {
  std::string continueWatching = "Continue watching";
  std::string featured = "Featured";
};

/// The featured row and the shelves of a tab.
struct GalleryContent {
  std::optional<GalleryRow> featured;
  std::vector<GalleryRow> rows;
};

/// The rows of a tab: continue watching (cards from `continueItems`), then
/// one shelf per unlocked category view with items; the last all or events
/// view makes the featured row (its first 12 cards). Favourites, history and
/// locked views make no row. Category rows carry their view and, unless
/// `cards` is set, no cards yet: they are made when the shelf is built
/// (galleryItemsOfView with kShelfCards).
[[nodiscard]] GalleryContent galleryContent(std::span<const HomeView> views,
                                            std::span<const ContinueItem> continueItems, const GalleryItemInputs& in,
                                            const GalleryContentTitles& titles, bool cards = false);

struct GalleryHistoryTitles {
  std::string live = "Live TV";
  std::string movies = "Movies";
  std::string series = "Series";
};

/// The history page: one row per kind (live, films, episodes) of the
/// entries that resolve and are not hidden, newest first, at most 40 each;
/// empty rows are left out.
[[nodiscard]] std::vector<GalleryRow> galleryHistoryRows(const ChannelIndex* index,
                                                         std::span<const HistoryEntry> history, bool hidingAdult,
                                                         const GalleryItemInputs& in,
                                                         const GalleryHistoryTitles& titles);

/// The channels a card hands to channel up and down: the live ones among
/// the siblings, in their order.
[[nodiscard]] std::vector<const Channel*> galleryZapList(std::span<const GalleryItem> siblings);

// ---------------------------------------------------------------------------
// Pages and navigation

/// The page flags of the home state.
struct GalleryPages {
  bool viewOpen = false;
  bool historyOpen = false;
  bool guideOpen = false;
  bool detail = false;
  /// The detail page shows a series card.
  bool detailSeries = false;
};

/// What the pages are shown over: the playlist is loaded and there are
/// views, the tab, and the kind of the selected view.
struct GalleryPlace {
  bool loaded = false;
  HomeTab tab = HomeTab::live;
  std::optional<HomeViewKind> selectedKind;
};

struct GalleryEffectivePages {
  bool view = false;
  bool history = false;
  bool guide = false;
  /// The kind of the view open as a page, if any.
  std::optional<HomeViewKind> openKind;
};
[[nodiscard]] GalleryEffectivePages galleryEffective(const GalleryPages& pages, const GalleryPlace& place);

struct GalleryRailEntry {
  std::string key;
  /// The message key of its label.
  std::string label;
  std::string icon;
  bool selected = false;
};
/// The rail of a wide gallery. The guide entry needs TV or a window whose
/// shorter side is at least 600.
[[nodiscard]] std::vector<GalleryRailEntry> galleryRailEntries(const GalleryPages& pages, const GalleryPlace& place,
                                                               bool television, double shortestSide);

/// The gallery is wide (rail) from 720 px; narrower it has the bottom bar
/// and the header's search.
[[nodiscard]] constexpr bool galleryWide(double width) { return width >= 720; }

/// The bottom bar's selected destination: 4 history, 3 favourites, else the
/// tab (0 live, 1 films, 2 series).
[[nodiscard]] int galleryBarIndex(const GalleryPages& pages, const GalleryPlace& place);

/// The header's title, as a message key.
[[nodiscard]] std::string_view galleryHeaderTitle(const GalleryPages& pages, const GalleryPlace& place);

/// What back closes.
enum class GalleryBack { leave, detail, history, guide, view };
/// Back closes one layer: the detail, else the history page, else the guide
/// page, else the view page; with none open it leaves the home (the
/// header then has no back). The header's back closes the history and guide
/// pages together.
[[nodiscard]] GalleryBack galleryBack(const GalleryPages& pages, const GalleryPlace& place);

}  // namespace tavero

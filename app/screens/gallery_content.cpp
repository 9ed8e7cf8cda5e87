/*
 * Turns the home's views, continue-watching entries and watch history into cards and rows, and
 * works out from the page flags which page, rail entry, header title and back step apply. The row
 * builders make most cards through galleryItemOfChannel and galleryItemOfShow, which read
 * progress, guide and rating data from GalleryItemInputs. The navigation functions go through
 * galleryEffective, so they agree on which pages count as open. Nothing is stored between calls,
 * but the cards hold plain pointers to channels and series, which must outlive them.
 */
#include "screens/gallery_content.h"

#include <algorithm>
#include <chrono>

#include "models/content_keys.h"
#include "util/text.h"

namespace tavero {

// The series is asked first, then the channel. A continue-watching card whose channel was not
// found in the index has neither and falls back to its title, so two such cards with the same
// title share one identity.
std::string GalleryItem::identity() const {
  if (series != nullptr) return "series|" + std::string(series->title());
  if (channel != nullptr) return std::string(channel->url());
  return "title|" + title;
}

GalleryItem galleryItemOfChannel(const Channel& channel, const GalleryItemInputs& in) {
  GalleryItem item;
  item.channel = &channel;
  item.title = std::string(channel.name());
  item.image = std::string(channel.logo().value_or(std::string_view()));
  if (const auto group = channel.group()) item.group = std::string(*group);
  // This flag splits the work below: films and episodes get saved progress, live channels get the
  // current programme, and no card gets both.
  const bool live = channel.kind() == ContentKind::live;
  item.poster = !live;
  if (!live && in.progressOf) {
    if (const std::optional<WatchProgress> p = in.progressOf(channel)) {
      item.watched = p->completed;
      // A completed title keeps its watched mark without a bar, and one stopped before
      // kStartedAfter gets neither. The same threshold decides galleryResumes, so a card with a
      // bar is one the detail page would resume.
      if (!p->completed && p->position >= WatchProgress::kStartedAfter && p->duration.count() > 0) {
        const auto position = std::chrono::duration_cast<std::chrono::milliseconds>(p->position).count();
        const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(p->duration).count();
        // A duration below one millisecond passes the check above but truncates to 0 here, so it
        // is tested again before dividing. For example, 30 of 120 minutes gives 0.25.
        if (duration > 0) item.progress = static_cast<double>(position) / static_cast<double>(duration);
      }
    }
  }
  if (live && in.guide != nullptr) {
    if (const auto id = in.guide->resolveChannelId(channel)) {
      if (const Programme* now = in.guide->currentAt(*id, in.now)) {
        const std::string_view title = trimText(std::string_view(now->title));
        if (!title.empty()) {
          using std::chrono::seconds;
          // All three times are floored to whole seconds before subtracting, so fractions of a
          // second do not move the bar. With a programme from 20:00:00 to 21:00:00 and now at
          // 20:15:00.7, elapsed is 900 of 3600 and the result 0.25.
          const auto length = std::chrono::floor<seconds>(now->stop) - std::chrono::floor<seconds>(now->start);
          const auto elapsed = std::chrono::floor<seconds>(in.now) - std::chrono::floor<seconds>(now->start);
          // An empty or reversed time span gives 0.0 instead of a division by zero. The bar is set
          // even when the title below is suppressed, so nowProgress can be present without
          // nowTitle.
          item.nowProgress =
              length.count() > 0
                  ? std::clamp(static_cast<double>(elapsed.count()) / static_cast<double>(length.count()), 0.0, 1.0)
                  : 0.0;
          // A schedule made up from the channel's own name says nothing new.
          if (!now->derived && title != trimText(channel.name())) item.nowTitle = std::string(title);
        }
      }
    }
  }
  if (in.categories != nullptr) {
    item.rating = in.categories->ratingOf(channel);
    item.added = in.categories->addedOf(channel);
  }
  return item;
}

GalleryItem galleryItemOfShow(const Series& series, const GalleryItemInputs& in) {
  GalleryItem item;
  item.series = &series;
  item.title = std::string(series.title());
  item.image = std::string(series.logo().value_or(std::string_view()));
  item.poster = true;
  const int episodes = static_cast<int>(series.episodes().size());
  const int watched = in.watchedCount ? in.watchedCount(series) : 0;
  // A bar appears only for a partly watched series: 3 of 12 episodes gives 0.25, while none or all
  // of them leaves it unset. The cast keeps this from being an integer division, which would yield
  // 0.
  if (watched > 0 && watched < episodes) item.progress = static_cast<double>(watched) / episodes;
  // Without the first test a series with no episodes would count as watched, since 0 >= 0.
  item.watched = episodes >= 1 && watched >= episodes;
  item.watchedEpisodes = watched;
  item.episodeCount = episodes;
  if (in.categories != nullptr) {
    item.rating = in.categories->ratingOfSeries(series.title());
    item.added = in.categories->addedOfSeries(series.title());
  }
  return item;
}

std::vector<GalleryItem> galleryItemsOfView(const HomeView& view, const GalleryItemInputs& in,
                                            std::optional<std::size_t> limit) {
  std::vector<GalleryItem> items;
  // A history view carries channels with their times: the channels count.
  if (view.holdsShows()) {
    // No limit means the whole view, and a limit above its size is harmless: 30 on a view of 8
    // shows makes 8 cards. The pointers in the view are dereferenced as they are, so none of them
    // may be null.
    const std::size_t n = std::min(view.shows.size(), limit.value_or(view.shows.size()));
    items.reserve(n);
    for (std::size_t i = 0; i < n; ++i) items.push_back(galleryItemOfShow(*view.shows[i], in));
  } else {
    const std::size_t n = std::min(view.channels.size(), limit.value_or(view.channels.size()));
    items.reserve(n);
    for (std::size_t i = 0; i < n; ++i) items.push_back(galleryItemOfChannel(*view.channels[i], in));
  }
  return items;
}

GalleryContent galleryContent(std::span<const HomeView> views, std::span<const ContinueItem> continueItems,
                              const GalleryItemInputs& in, const GalleryContentTitles& titles, bool cards) {
  GalleryContent content;
  if (!continueItems.empty()) {
    GalleryRow row;
    row.title = titles.continueWatching;
    for (const ContinueItem& c : continueItems) {
      GalleryItem item;
      item.title = c.title;
      item.image = c.imageUrl.value_or(std::string());
      item.poster = true;
      // The card points at the index's channel rather than the entry's, so it lives as long as the
      // index. When the key is not found the pointer stays null and the card still shows its title
      // and picture.
      item.channel = in.index != nullptr ? in.index->findByKey(contentKey(c.channel)) : nullptr;
      // Unlike galleryItemOfChannel, this applies neither the completed check nor the
      // kStartedAfter minimum: 6 seconds into a 60 second item already gives 0.1.
      if (c.progress && c.progress->duration.count() > 0) {
        const auto position = std::chrono::duration_cast<std::chrono::milliseconds>(c.progress->position).count();
        const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(c.progress->duration).count();
        if (duration > 0) item.progress = static_cast<double>(position) / static_cast<double>(duration);
      }
      row.items.push_back(std::move(item));
    }
    content.rows.push_back(std::move(row));
  }
  for (std::size_t i = 0; i < views.size(); ++i) {
    const HomeView& view = views[i];
    if (view.locked || view.special()) continue;
    // Emptiness is known without making a card.
    if ((view.holdsShows() ? view.shows.size() : view.channels.size()) == 0) continue;
    GalleryRow row;
    row.title = view.kind == HomeViewKind::group ? view.label : titles.featured;
    // The position in the full span, counting the skipped views: if views[0] is locked, the first
    // shelf carries 1. Callers use it to index the same span, so it must not become a running row
    // number.
    row.view = static_cast<int>(i);
    if (view.kind == HomeViewKind::all || view.kind == HomeViewKind::events) {
      row.items = galleryItemsOfView(view, in, kFeaturedCards);
      content.featured = std::move(row);  // a later one (events) replaces an earlier
      continue;
    }
    // Without cards the row is still appended with no items, so an empty items list here means not
    // built yet, not an empty shelf.
    if (cards) row.items = galleryItemsOfView(view, in, kShelfCards);
    content.rows.push_back(std::move(row));
  }
  return content;
}

std::vector<GalleryRow> galleryHistoryRows(const ChannelIndex* index, std::span<const HistoryEntry> history,
                                           bool hidingAdult, const GalleryItemInputs& in,
                                           const GalleryHistoryTitles& titles) {
  std::vector<GalleryRow> rows;
  if (index == nullptr) return rows;
  const std::pair<ContentKind, const std::string*> kinds[] = {
      {ContentKind::live, &titles.live}, {ContentKind::movie, &titles.movies}, {ContentKind::series, &titles.series}};
  // The history is walked once per kind, which fixes the row order as live, films, series and
  // keeps the history's own order inside each row.
  for (const auto& [kind, title] : kinds) {
    GalleryRow row;
    row.title = *title;
    for (const HistoryEntry& entry : history) {
      // The cap counts cards made, not entries read, so entries of another kind, hidden ones or
      // ones gone from the index do not use up places.
      if (row.items.size() >= kHistoryCards) break;
      const Channel* c = index->findByKey(entry.key);
      if (c == nullptr || c->kind() != kind || (hidingAdult && index->isAdultChannel(*c))) continue;
      row.items.push_back(galleryItemOfChannel(*c, in));
    }
    if (!row.items.empty()) rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<const Channel*> galleryZapList(std::span<const GalleryItem> siblings) {
  std::vector<const Channel*> out;
  for (const GalleryItem& item : siblings) {
    // Series cards and unresolved continue-watching cards have no channel, so the null test must
    // come before the kind is read.
    if (item.channel != nullptr && item.channel->kind() == ContentKind::live) out.push_back(item.channel);
  }
  return out;
}

// ---------------------------------------------------------------------------

GalleryEffectivePages galleryEffective(const GalleryPages& pages, const GalleryPlace& place) {
  // A raw flag may stay set while its page cannot show, for instance guideOpen after switching to
  // the films tab. Filtering here hides the page without clearing the flag, so it shows again once
  // the conditions hold.
  GalleryEffectivePages e;
  e.view = pages.viewOpen && place.loaded;
  e.history = pages.historyOpen && place.loaded;
  e.guide = pages.guideOpen && place.tab == HomeTab::live && place.loaded;
  if (e.view) e.openKind = place.selectedKind;
  return e;
}

std::vector<GalleryRailEntry> galleryRailEntries(const GalleryPages& pages, const GalleryPlace& place, bool television,
                                                 double shortestSide) {
  const GalleryEffectivePages e = galleryEffective(pages, place);
  // A tab is highlighted only when no page covers it. With a group view open, neither a tab nor
  // any entry below is selected, as only the favourites and all kinds have entries of their own.
  const bool noPage = !e.view && !e.history && !e.guide;
  std::vector<GalleryRailEntry> out;
  out.push_back({"rail-live", "homeTabLive", "live", place.tab == HomeTab::live && noPage});
  out.push_back({"rail-movies", "homeTabMovies", "film", place.tab == HomeTab::movies && noPage});
  out.push_back({"rail-series", "homeTabSeries", "series", place.tab == HomeTab::series && noPage});
  if (!place.loaded) return out;
  if (television || shortestSide >= 600) out.push_back({"rail-guide", "guideModeGuideTooltip", "guide", e.guide});
  out.push_back({"rail-favorites", "galleryFavorites", "star", e.openKind == HomeViewKind::favorites});
  out.push_back({"rail-history", "categoryHistory", "history", e.history});
  out.push_back({"rail-search", "gallerySearch", "search", e.openKind == HomeViewKind::all});
  return out;
}

int galleryBarIndex(const GalleryPages& pages, const GalleryPlace& place) {
  const GalleryEffectivePages e = galleryEffective(pages, place);
  if (e.history) return 4;
  if (e.openKind == HomeViewKind::favorites) return 3;
  // The cast relies on the tab values being 0, 1 and 2; a tab inserted among them would shift the
  // bar. An open guide needs no case, since it counts only on the live tab.
  return static_cast<int>(place.tab);
}

std::string_view galleryHeaderTitle(const GalleryPages& pages, const GalleryPlace& place) {
  // The detail flag is not filtered by galleryEffective, so it applies even while nothing is
  // loaded and is tested before the other pages.
  if (pages.detail) return pages.detailSeries ? "homeTabSeries" : "homeTabMovies";
  const GalleryEffectivePages e = galleryEffective(pages, place);
  if (e.history) return "categoryHistory";
  if (e.guide) return "guideModeGuideTooltip";
  switch (place.tab) {
    case HomeTab::live:
      return "homeTabLive";
    case HomeTab::movies:
      return "homeTabMovies";
    case HomeTab::series:
      return "homeTabSeries";
  }
  return "homeTabLive";
}

// The order here is the layering of the pages. With history open over a view, the first call
// answers history, and once the caller has cleared that flag the next one answers view.
GalleryBack galleryBack(const GalleryPages& pages, const GalleryPlace& place) {
  if (pages.detail) return GalleryBack::detail;
  const GalleryEffectivePages e = galleryEffective(pages, place);
  if (e.history) return GalleryBack::history;
  if (e.guide) return GalleryBack::guide;
  if (e.view) return GalleryBack::view;
  return GalleryBack::leave;
}

}  // namespace tavero

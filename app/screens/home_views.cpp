/*
 * Turns one tab's slice of the channel index, together with history, favourites and events, into
 * the ordered list of views the home offers. buildHomeViews does the main work and decides,
 * through hidingAdult, what is filtered out and which categories are shown locked. A view holds
 * pointers to entries of the index, so the index must outlive it; lists put together here are kept
 * alive by the view itself. eventChannels derives a list of event channels from the guide, sorted
 * by start. After a rebuild, refindView uses the id of a view to find the selection again, since
 * positions can shift.
 */
#include "screens/home_views.h"

#include <algorithm>

#include "models/content_keys.h"

namespace tavero {

// These names become part of homeListKey, so changing one changes the keys of that tab's lists.
std::string_view homeTabName(HomeTab tab) noexcept {
  switch (tab) {
    case HomeTab::live:
      return "live";
    case HomeTab::movies:
      return "movies";
    case HomeTab::series:
      return "series";
  }
  return "live";
}

// The prefix keeps a category that happens to be called "history" apart from the history view:
// "group|history" against "history". Two groups with the same label share an id, and refindView
// then takes the first.
std::string HomeView::id() const {
  switch (kind) {
    case HomeViewKind::all:
      return "all";
    case HomeViewKind::events:
      return "events";
    case HomeViewKind::favorites:
      return "favorites";
    case HomeViewKind::history:
      return "history";
    case HomeViewKind::group:
      return "group|" + label;
  }
  return "all";
}

std::size_t HomeView::count() const {
  // A locked category carries an empty list but keeps its total, so one with 40 entries still
  // counts 40.
  if (total) return *total;
  return holdsShows() ? shows.size() : channels.size();
}

std::string_view HomeView::icon() const {
  // The lock is tested first and so wins over the icon of the kind.
  if (locked) return "lock";
  if (kind == HomeViewKind::favorites) return "star";
  if (kind == HomeViewKind::history) return "history";
  return "";
}

// A lock over an index without adult content hides nothing, and the full lists are used.
bool hidingAdult(const ChannelIndex& index, bool locked) { return locked && index.hasAdultContent(); }

namespace {

// One adult group among its groups is enough to make the whole series adult.
bool seriesIsAdult(const ChannelIndex& index, const Series& series) {
  const auto& adult = index.adultGroups();
  return std::any_of(series.groups().begin(), series.groups().end(),
                     [&](std::string_view g) { return adult.find(g) != adult.end(); });
}

ContentKind kindOfTab(HomeTab tab) {
  switch (tab) {
    case HomeTab::live:
      return ContentKind::live;
    case HomeTab::movies:
      return ContentKind::movie;
    case HomeTab::series:
      return ContentKind::series;
  }
  return ContentKind::live;
}

HomeView channelsView(HomeViewKind kind, std::string label, std::vector<const Channel*> items) {
  HomeView view;
  view.kind = kind;
  view.label = std::move(label);
  // The vector lives on the heap behind a shared pointer, so the span stays valid when the view is
  // copied or moved, for instance as the list of views grows.
  auto owned = std::make_shared<const std::vector<const Channel*>>(std::move(items));
  view.channels = std::span<const Channel* const>(owned->data(), owned->size());
  view.ownedChannels = std::move(owned);
  return view;
}

}  // namespace

// Without an index the result is empty; otherwise all, favourites and history are present even
// when they hold nothing. Events appear only on the live tab and only when some are left after
// filtering. With events, favourites sit at 2 and the first group at 4; without them, at 1 and 3.
std::vector<HomeView> buildHomeViews(const HomeViewInputs& in) {
  std::vector<HomeView> views;
  if (in.index == nullptr) return views;
  const ChannelIndex& index = *in.index;
  const bool hiding = hidingAdult(index, in.locked);
  const ContentKind kind = kindOfTab(in.tab);
  const auto hiddenChannel = [&](const Channel& c) { return hiding && index.isAdultChannel(c); };

  // History of the tab's kind (episodes on the series tab).
  std::vector<const Channel*> historyItems;
  // Filled in step with historyItems, so the time at a position belongs to the channel at the same
  // position. Entries the index no longer knows are skipped in both.
  std::vector<Instant> historyTimes;
  for (const HistoryEntry& entry : in.history) {
    const Channel* c = index.findByKey(entry.key);
    if (c == nullptr || c->kind() != kind || hiddenChannel(*c)) continue;
    historyItems.push_back(c);
    historyTimes.push_back(entry.watchedAt);
  }
  // Moves the collected lists out, so it may be called only once per build; each tab's path does
  // so.
  auto historyView = [&] {
    HomeView view = channelsView(HomeViewKind::history, in.labels.history, std::move(historyItems));
    view.watchedAt = std::move(historyTimes);
    return view;
  };

  if (in.tab == HomeTab::series) {
    const auto& categories = index.series();
    HomeView all;
    all.kind = HomeViewKind::all;
    // The first category stands for the whole tab and lends its name, which is why the group loop
    // below starts at 1.
    all.label = categories.empty() ? index.labels().allSeries : categories.front().name;
    all.shows = hiding ? index.seriesSafe() : index.allSeries();
    views.push_back(std::move(all));

    std::vector<const Series*> favorites;
    for (const std::string& key : in.favoriteKeys) {
      // Favourites on this tab are whole series, so keys are looked up with findShow, while the
      // history above holds single episodes.
      const Series* s = index.findShow(key);
      if (s != nullptr && !(hiding && seriesIsAdult(index, *s))) favorites.push_back(s);
    }
    HomeView fav;
    fav.kind = HomeViewKind::favorites;
    fav.label = in.labels.favorites;
    auto owned = std::make_shared<const std::vector<const Series*>>(std::move(favorites));
    fav.shows = std::span<const Series* const>(owned->data(), owned->size());
    fav.ownedShows = std::move(owned);
    views.push_back(std::move(fav));
    views.push_back(historyView());

    for (std::size_t i = 1; i < categories.size(); ++i) {
      HomeView view;
      view.kind = HomeViewKind::group;
      view.label = categories[i].name;
      // Taken from the category itself, before a lock empties the list.
      view.total = categories[i].items.size();
      view.locked = hiding && index.adultGroups().count(categories[i].name) > 0;
      view.shows = view.locked ? std::span<const Series* const>() : categories[i].items;
      // An empty span still marks the view as a series view.
      if (view.shows.data() == nullptr) view.ownedShows = std::make_shared<const std::vector<const Series*>>();
      views.push_back(std::move(view));
    }
    return views;
  }

  const auto& categories = in.tab == HomeTab::live ? index.live() : index.movies();
  HomeView all;
  all.kind = HomeViewKind::all;
  all.label = categories.empty() ? (in.tab == HomeTab::live ? index.labels().allChannels : index.labels().allMovies)
                                 : categories.front().name;
  // While hiding, the list comes from the index's safe variant and not from the first category,
  // which would still include adult entries.
  if (hiding) {
    all.channels = in.tab == HomeTab::live ? index.liveSafe() : index.moviesSafe();
  } else if (!categories.empty()) {
    all.channels = categories.front().items;
  }
  views.push_back(std::move(all));

  if (in.tab == HomeTab::live) {
    std::vector<const Channel*> events;
    for (const Channel* c : in.events) {
      if (!hiddenChannel(*c)) events.push_back(c);
    }
    if (!events.empty()) views.push_back(channelsView(HomeViewKind::events, in.labels.events, std::move(events)));
  }

  std::vector<const Channel*> favorites;
  for (const std::string& key : in.favoriteKeys) {
    const Channel* c = index.findByKey(key);
    // The favourite keys are not split by tab, so a movie's key is dropped here on the live tab.
    // The order of the keys is kept.
    if (c != nullptr && c->kind() == kind && !hiddenChannel(*c)) favorites.push_back(c);
  }
  views.push_back(channelsView(HomeViewKind::favorites, in.labels.favorites, std::move(favorites)));
  views.push_back(historyView());

  for (std::size_t i = 1; i < categories.size(); ++i) {
    HomeView view;
    view.kind = HomeViewKind::group;
    view.label = categories[i].name;
    view.total = categories[i].items.size();
    view.locked = hiding && index.adultGroups().count(categories[i].name) > 0;
    // A locked group keeps the default empty list, so its channels cannot be reached through the
    // view.
    if (!view.locked) view.channels = categories[i].items;
    views.push_back(std::move(view));
  }
  return views;
}

std::vector<const Channel*> eventChannels(const ChannelIndex& index, const EpgGuide& guide) {
  std::vector<std::pair<Instant, const Channel*>> found;
  for (const Channel* c : index.catalog().live()) {
    const auto id = guide.resolveChannelId(*c);
    if (!id) continue;
    for (const Programme& p : guide.programmesFor(*id)) {
      // The first derived programme in the guide's order decides the start, and the break keeps a
      // channel from being listed twice. Channels without one are left out.
      if (p.derived) {
        found.emplace_back(p.start, c);
        break;
      }
    }
  }
  // Stable, so equal starts keep the catalogue's order: A at 20:00, B at 18:00 and C at 20:00 come
  // out as B, A, C.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const Channel*> out;
  out.reserve(found.size());
  for (const auto& [start, c] : found) out.push_back(c);
  return out;
}

int refindView(const std::vector<HomeView>& views, const std::optional<std::string>& viewId, int viewIndex) {
  // Also protects the clamp below, whose upper bound would be -1 for an empty list.
  if (views.empty()) return 0;
  int found = viewIndex;
  if (viewId) {
    // A given id overrides the index, and one that is gone falls back to the first view. Without
    // an id the old index is clamped: 9 among 5 views gives 4.
    found = 0;
    for (std::size_t i = 0; i < views.size(); ++i) {
      if (views[i].id() == *viewId) {
        found = static_cast<int>(i);
        break;
      }
    }
  }
  return std::clamp(found, 0, static_cast<int>(views.size()) - 1);
}

// Source "s1", the series tab and index 2 give "s1-series-2". The key follows the position, not
// the view's id.
std::string homeListKey(std::string_view sourceId, HomeTab tab, int viewIndex) {
  std::string key(sourceId);
  key += '-';
  key += homeTabName(tab);
  key += '-';
  key += std::to_string(viewIndex);
  return key;
}

}  // namespace tavero

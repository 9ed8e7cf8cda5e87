/*
 * Works out what follows a film or an episode, which key a favourite star acts on, and which
 * channel a bare URL means. homeUpNext turns away live channels and a missing index, then sends
 * films to filmUpNext and the rest to episodeUpNext; both gather candidates and leave the final
 * pick to the up-next functions of the library. Nothing is kept between calls, and the candidates
 * are pointers into the index, which must therefore stay alive during a call.
 */
#include "screens/home_playback.h"

#include <algorithm>
#include <vector>

#include "models/content_keys.h"

namespace tavero {

namespace {

std::optional<UpNext> filmUpNext(const ChannelIndex& index, const Channel& film, const KeySet& exclude, bool hiding) {
  const Catalog& catalog = index.catalog();
  std::span<const Channel* const> list = catalog.movies();
  const std::optional<std::string_view> group = film.group();
  for (const ChannelCategory& category : catalog.movieCategories()) {
    // Both sides may be absent: a film without a group finds the unnamed
    // category.
    const bool same = category.name.has_value() == group.has_value() && (!group || *category.name == *group);
    if (same) {
      list = category.items;
      break;
    }
  }
  // Declared outside the branch because list becomes a view of it; inside, that view would dangle
  // by the time upNextAfterMovie reads it.
  std::vector<const Channel*> kept;
  if (hiding) {
    kept.reserve(list.size());
    for (const Channel* c : list) {
      if (!index.isAdultChannel(*c)) kept.push_back(c);
    }
    list = kept;
  }
  const std::span<const Channel* const> related = hiding ? index.moviesSafe() : catalog.movies();
  return upNextAfterMovie(list, film, related, exclude);
}

std::optional<UpNext> episodeUpNext(const ChannelIndex& index, const Channel& episode,
                                    std::span<const HistoryEntry> history, bool hiding) {
  const Series* series = index.showOfEpisode(episode);
  if (series == nullptr) return std::nullopt;
  // Exclusion works by series, not by episode: one watched episode is enough to keep its whole
  // show out. History entries the index cannot find are skipped, and watched films add nothing, as
  // no series owns them.
  KeySet excludedShows;
  for (const HistoryEntry& entry : history) {
    const Channel* watched = index.findByKey(entry.key);
    if (watched == nullptr) continue;
    if (const Series* show = index.showOfEpisode(*watched)) excludedShows.insert(showKey(show->title()));
  }
  const std::span<const Series* const> candidates = hiding ? index.seriesSafe() : index.allSeries();
  std::vector<const Series*> related;
  for (const Series* other : candidates) {
    const auto groups = other->groups();
    // One common group is enough: a series in Drama and Crime is related to one in Crime and
    // Comedy. A series without groups is related to none.
    const bool shares = std::any_of(groups.begin(), groups.end(), [&](std::string_view g) {
      const auto mine = series->groups();
      return std::find(mine.begin(), mine.end(), g) != mine.end();
    });
    if (shares) related.push_back(other);
  }
  return upNextAfterEpisode(*series, episode, excludedShows, related);
}

}  // namespace

std::optional<UpNext> homeUpNext(const ChannelIndex* index, const Channel& item, std::span<const HistoryEntry> history,
                                 bool locked) {
  if (index == nullptr) return std::nullopt;
  const ContentKind kind = item.kind();
  if (kind == ContentKind::live) return std::nullopt;
  const bool hiding = locked && index->hasAdultContent();
  if (kind == ContentKind::movie) {
    KeySet exclude;
    for (const HistoryEntry& entry : history) exclude.insert(entry.key);
    return filmUpNext(*index, item, exclude, hiding);
  }
  return episodeUpNext(*index, item, history, hiding);
}

std::optional<FavoriteTarget> favoriteTargetOf(const ChannelIndex* index, const Channel& item,
                                               const std::string& sourceId) {
  if (sourceId.empty() || item.url().empty()) return std::nullopt;
  FavoriteTarget target;
  target.sourceId = sourceId;
  const Series* series = index != nullptr ? index->showOfEpisode(item) : nullptr;
  if (series != nullptr) {
    target.key = showKey(series->title());
    target.series = true;
  } else {
    target.key = contentKey(item);
  }
  return target;
}

Channel itemOfUrl(const ChannelIndex* index, std::string_view name, std::string_view url) {
  if (index != nullptr) {
    // A key can lead to an entry with another URL, so the URLs are compared too; on a mismatch the
    // caller's own name and URL are used.
    if (const Channel* known = index->findByKey(contentKeyOfUrl(url))) {
      if (known->url() == url) return *known;
    }
  }
  return Channel(std::string(name), std::string(url));
}

}  // namespace tavero

/*
 * Holds the detail page's choices as functions without state: which channel to ask about, which
 * one to play, which episodes to list and which details belong to an episode. galleryDetailPrimary
 * builds on galleryResumes, and galleryEpisodeInfo on galleryEpisodeKey. Returned pointers refer
 * into the arguments' data and live only as long as it does.
 */
#include "screens/gallery_detail.h"

#include <algorithm>

#include "models/channel.h"
#include "sources/xtream_api.h"
#include "util/text.h"

namespace tavero {

bool galleryResumes(const std::optional<WatchProgress>& progress) {
  return progress && !progress->completed && progress->position >= WatchProgress::kStartedAfter;
}

std::optional<int> galleryFirstSeason(const Series& series) {
  const std::vector<int> seasons = series.seasons();
  if (seasons.empty()) return std::nullopt;
  return seasons.front();
}

const Channel* galleryDetailProbe(const Channel* film, const Series* series) {
  if (film != nullptr) return film;
  if (series != nullptr && !series->episodes().empty()) return series->episodes().front().channel;
  return nullptr;
}

std::vector<Episode> galleryShownEpisodes(const Series& series, std::optional<int> selectedSeason) {
  if (series.seasons().empty()) return {series.episodes().begin(), series.episodes().end()};
  return series.episodesOf(selectedSeason);
}

const Channel* galleryDetailPrimary(const Channel* film, const Series* series, std::optional<int> selectedSeason,
                                    const GalleryProgressOf& progressOf) {
  if (film != nullptr) return film;
  if (series == nullptr || series->episodes().empty()) return nullptr;
  if (progressOf) {
    // The search covers every season, so a half-watched episode of season 2 wins even while season
    // 1 is selected.
    for (const Episode& e : series->episodes()) {
      if (e.channel != nullptr && galleryResumes(progressOf(*e.channel))) return e.channel;
    }
  }
  std::vector<Episode> shown = series->seasons().empty() ? std::vector<Episode>{} : series->episodesOf(selectedSeason);
  if (shown.empty()) return series->episodes().front().channel;
  return shown.front().channel;
}

std::vector<std::string> galleryCastNames(std::string_view cast) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= cast.size() && names.size() < kGalleryDetailCast) {
    // At the last name find returns npos, which is cut to the text's size; start then becomes size
    // + 1 and ends the loop. "A, ,B" gives A and B, and the blank part does not count towards the
    // limit.
    const std::size_t comma = std::min(cast.find(',', start), cast.size());
    const std::string_view name = trimText(cast.substr(start, comma - start));
    if (!name.empty()) names.emplace_back(name);
    start = comma + 1;
  }
  return names;
}

std::optional<std::string> galleryEpisodeKey(std::optional<int> season, std::optional<int> episode) {
  if (!episode) return std::nullopt;
  return "s" + std::to_string(season.value_or(1)) + ":" + std::to_string(*episode);
}

const EpisodeInfo* galleryEpisodeInfo(const SeriesDetail& detail, const Episode& episode) {
  if (episode.channel != nullptr) {
    // Both kinds of key live in the same map. An id that is missing from it falls through to the
    // numbers, where episode 5 without a season looks up "s1:5".
    if (const std::optional<std::string> id = xtreamStreamId(episode.channel->url())) {
      if (auto it = detail.episodes.find(*id); it != detail.episodes.end()) return &it->second;
    }
  }
  if (const std::optional<std::string> key = galleryEpisodeKey(episode.season, episode.episode)) {
    if (auto it = detail.episodes.find(*key); it != detail.episodes.end()) return &it->second;
  }
  return nullptr;
}

}  // namespace tavero

#pragma once
// The decisions of the gallery's detail page as plain functions: which
// channel asks for details, which one the play button starts, whether it
// resumes, the cast names, the episodes shown and the episode details that
// belong to an episode row. The page's state object applies them.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/watch_progress.h"
#include "models/catalog.h"
#include "sources/series_detail.h"

namespace tavero {

/// The saved progress of a channel, if any.
using GalleryProgressOf = std::function<std::optional<WatchProgress>(const Channel&)>;

/// At most this many cast members are shown.
inline constexpr std::size_t kGalleryDetailCast = 16;

/// The progress counts as a place to resume: it exists, is not completed and
/// is at least 15 s in.
[[nodiscard]] bool galleryResumes(const std::optional<WatchProgress>& progress);

/// The season a page opens on: the lowest season number, or none.
[[nodiscard]] std::optional<int> galleryFirstSeason(const Series& series);

/// The channel that stands for the item when asking for details: the film,
/// else the series' first episode, else none.
[[nodiscard]] const Channel* galleryDetailProbe(const Channel* film, const Series* series);

/// The channel the play button starts: the film; for a series the first
/// episode in series order that resumes, else the first episode of the
/// selected season (all episodes without season numbers, or when that
/// season has none); none for a series without episodes.
[[nodiscard]] const Channel* galleryDetailPrimary(const Channel* film, const Series* series,
                                                  std::optional<int> selectedSeason,
                                                  const GalleryProgressOf& progressOf);

/// The episodes listed: those of the selected season when the series has
/// season numbers, else all of them.
[[nodiscard]] std::vector<Episode> galleryShownEpisodes(const Series& series, std::optional<int> selectedSeason);

/// The cast as names: split at ",", trimmed, empty names dropped, the first
/// kGalleryDetailCast kept.
[[nodiscard]] std::vector<std::string> galleryCastNames(std::string_view cast);

/// The details key of an episode by its numbers: "s" + season (1 when
/// unknown) + ":" + episode; none without an episode number.
[[nodiscard]] std::optional<std::string> galleryEpisodeKey(std::optional<int> season, std::optional<int> episode);

/// The details of an episode row: by the stream id of its address, else by
/// its numbers; null when neither is there.
[[nodiscard]] const EpisodeInfo* galleryEpisodeInfo(const SeriesDetail& detail, const Episode& episode);

}  // namespace tavero

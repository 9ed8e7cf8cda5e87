/*
 * Finds what to offer once an item has been watched to its end. Both entry points locate the
 * finished item by URL, take the first match and look forward from it for a successor. Only when
 * that gives nothing do they gather suggestions, so a result holds a next item or suggestions,
 * never both. Texts are copied into the result as strings of its own.
 */
#include "library/up_next.h"

#include <functional>
#include <set>

#include "models/content_keys.h"

namespace tavero {
namespace {

std::optional<std::string> text(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  return std::string(*value);
}

// Episodes without a season do not count: seasons none, 1, 1, 2 give 2, and a series with no
// season at all gives 0.
int distinctSeasons(const Series& series) {
  std::set<int> seasons;
  for (const Episode& episode : series.episodes()) {
    if (episode.season) seasons.insert(*episode.season);
  }
  return static_cast<int>(seasons.size());
}

}  // namespace

std::string EpisodePosition::toString() const {
  return "EpisodePosition(season: " + (season ? std::to_string(*season) : std::string("null")) +
         ", number: " + std::to_string(number) + ")";
}

std::size_t EpisodePositionHash::operator()(const EpisodePosition& p) const noexcept {
  // A missing season hashes as a fixed value of its own. A clash with a real season would cost
  // only time, since operator== compares the optional itself.
  const std::size_t s = p.season ? std::hash<int>()(*p.season) : 0x9e3779b9U;
  return s * 31 + std::hash<int>()(p.number);
}

std::optional<EpisodePosition> episodePosition(const Episode& episode, const Series& series) {
  if (!episode.episode) return std::nullopt;
  EpisodePosition position;
  position.number = *episode.episode;
  // The answer depends on the whole series: season 1, number 5 becomes (null, 5) while only season
  // 1 is listed, and (1, 5) once season 2 is there too.
  if (episode.season && distinctSeasons(series) >= 2) position.season = episode.season;
  return position;
}

UpNext upNextAfterEpisode(const Series& series, const Channel& episode, const KeySet& exclude,
                          std::span<const Series* const> related) {
  UpNext result;
  const auto episodes = series.episodes();
  for (std::size_t i = 0; i < episodes.size(); ++i) {
    if (episodes[i].channel == nullptr || episodes[i].channel->url() != episode.url()) continue;
    // A list may carry the same episode twice (one group dubbed, one with
    // subtitles): the copies sit together, and none of them comes next.
    const Episode& watched = episodes[i];
    std::size_t after = i + 1;
    // An episode number is required because two missing numbers compare equal, and a run of
    // unnumbered episodes would be passed over as copies. With 1x3, 1x3, 1x4 and the first one
    // watched, `after` moves from i + 1 to i + 2.
    while (watched.episode && after < episodes.size() && episodes[after].episode == watched.episode &&
           episodes[after].season == watched.season) {
      ++after;
    }
    if (after < episodes.size() && episodes[after].channel != nullptr) {
      const Episode& following = episodes[after];
      result.next = *following.channel;
      result.title = std::string(series.title());
      result.position = episodePosition(following, series);
      result.imageUrl = text(series.logo() ? series.logo() : following.channel->logo());
      return result;
    }
    break;
  }
  const std::string ownKey = showKey(series.title());
  for (const Series* candidate : related) {
    if (result.suggestions.size() >= kMaxUpNextSuggestions) break;
    // The first episode's channel is dereferenced for the suggestion below, so a candidate without
    // one cannot be offered.
    if (candidate == nullptr || candidate->episodes().empty() || candidate->episodes().front().channel == nullptr) {
      continue;
    }
    const std::string key = showKey(candidate->title());
    if (key == ownKey || exclude.count(key) != 0) continue;
    UpNextSuggestion suggestion{*candidate->episodes().front().channel,
                                std::string(candidate->title()),
                                std::nullopt,
                                text(candidate->logo()),
                                true,
                                distinctSeasons(*candidate),
                                static_cast<int>(candidate->episodes().size())};
    result.suggestions.push_back(std::move(suggestion));
  }
  return result;
}

UpNext upNextAfterMovie(std::span<const Channel* const> list, const Channel& film,
                        std::span<const Channel* const> related, const KeySet& exclude) {
  UpNext result;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == nullptr || list[i]->url() != film.url()) continue;
    for (std::size_t j = i + 1; j < list.size(); ++j) {
      if (list[j] == nullptr || exclude.count(contentKey(*list[j])) != 0) continue;
      const Channel& next = *list[j];
      result.next = next;
      result.title = std::string(next.name());
      result.subtitle = text(next.group());
      result.imageUrl = text(next.logo());
      return result;
    }
    break;
  }
  std::unordered_set<std::string> taken{contentKey(film)};
  // This point is reached when the film is not in list or nothing usable follows it, so what list
  // still offers are mainly the items before the film.
  for (std::span<const Channel* const> source : {list, related}) {
    for (const Channel* item : source) {
      if (result.suggestions.size() >= kMaxUpNextSuggestions) return result;
      if (item == nullptr) continue;
      std::string key = contentKey(*item);
      // The exclude test must come first, as the insert moves the key away. A failed insert means
      // the film itself or an item already suggested.
      if (exclude.count(key) != 0 || !taken.insert(std::move(key)).second) continue;
      result.suggestions.push_back(
          UpNextSuggestion{*item, std::string(item->name()), text(item->group()), text(item->logo()), false, 0, 0});
    }
  }
  return result;
}

}  // namespace tavero

#include "models/catalog.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <unordered_map>

#include "library/library_keys.h"
#include "util/text.h"

namespace tavero {

std::vector<int> Series::seasons() const {
  std::vector<int> result;
  for (const auto& e : episodes_) {
    if (e.season) result.push_back(*e.season);
  }
  std::sort(result.begin(), result.end());
  result.erase(std::unique(result.begin(), result.end()), result.end());
  return result;
}

std::vector<Episode> Series::episodesOf(std::optional<int> season) const {
  std::vector<Episode> result;
  for (const auto& e : episodes_) {
    if (e.season == season) result.push_back(e);
  }
  return result;
}

namespace {

// Collects items by group name: one category per name in order of first
// appearance, then the items without a group.
template <typename T>
class Grouper {
 public:
  void add(std::optional<std::string_view> group, T item) {
    if (!group) {
      unnamed_.push_back(item);
      return;
    }
    named_[indexOf(*group)].items.push_back(item);
  }

  std::vector<Category<T>> finish() {
    if (!unnamed_.empty()) named_.push_back(Category<T>{std::nullopt, std::move(unnamed_)});
    return std::move(named_);
  }

 private:
  std::size_t indexOf(std::string_view group) {
    // Entries of one group usually follow one another; most lookups stop here.
    if (hasLast_ && ((group.data() == last_.data() && group.size() == last_.size()) || group == last_)) {
      return lastIndex_;
    }
    auto [it, inserted] = index_.try_emplace(group, named_.size());
    if (inserted) named_.push_back(Category<T>{std::string(group), {}});
    hasLast_ = true;
    last_ = group;
    lastIndex_ = it->second;
    return lastIndex_;
  }

  std::vector<Category<T>> named_;
  std::vector<T> unnamed_;
  // Keys view the items' own group texts, which outlive the grouping.
  std::unordered_map<std::string_view, std::size_t> index_;
  bool hasLast_ = false;
  std::string_view last_;
  std::size_t lastIndex_ = 0;
};

using Ranks = std::unordered_map<std::string_view, std::size_t>;

// Ranked names first by rank, then unranked named ones in input order, then
// the unnamed category.
template <typename T>
void orderCategories(std::vector<Category<T>>& categories, const Ranks& ranks) {
  if (ranks.empty()) return;
  struct Key {
    int tier;
    std::size_t value;
  };
  std::vector<std::pair<Key, std::size_t>> keys;
  keys.reserve(categories.size());
  for (std::size_t i = 0; i < categories.size(); ++i) {
    Key key{1, i};
    if (!categories[i].name) {
      key.tier = 2;
    } else if (auto it = ranks.find(*categories[i].name); it != ranks.end()) {
      key = Key{0, it->second};
    }
    keys.emplace_back(key, i);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    if (a.first.tier != b.first.tier) return a.first.tier < b.first.tier;
    return a.first.value < b.first.value;
  });
  std::vector<Category<T>> sorted;
  sorted.reserve(categories.size());
  for (const auto& entry : keys) sorted.push_back(std::move(categories[entry.second]));
  categories = std::move(sorted);
}

struct SeriesBuilder {
  std::string title;
  std::vector<Episode> episodes;
  std::vector<std::string_view> groups;  // distinct, first seen first
  std::optional<std::string_view> logo;
};

}  // namespace

Catalog Catalog::fromChannels(std::shared_ptr<const ChannelList> channels, const std::vector<std::string>& order) {
  if (!channels) channels = std::make_shared<const ChannelList>();
  Catalog catalog;
  catalog.channels_ = std::move(channels);

  Grouper<const Channel*> liveGroups;
  Grouper<const Channel*> movieGroups;
  std::vector<SeriesBuilder> builders;
  std::unordered_map<std::string, std::size_t> builderByKey;
  std::string_view lastSeriesTitle;
  std::size_t lastBuilder = 0;
  bool hasLastSeries = false;

  for (const Channel& channel : *catalog.channels_) {
    switch (contentKindOfUrl(channel.url())) {
      case ContentKind::live:
        catalog.live_.push_back(&channel);
        liveGroups.add(channel.group(), &channel);
        break;
      case ContentKind::movie:
        catalog.movies_.push_back(&channel);
        movieGroups.add(channel.group(), &channel);
        break;
      case ContentKind::series: {
        const auto parsed = matchEpisodeTitle(channel.name());
        const std::string_view title = parsed ? parsed->title : trimText(channel.name());
        std::size_t index = 0;
        if (hasLastSeries && title == lastSeriesTitle) {
          index = lastBuilder;
        } else {
          auto [it, inserted] = builderByKey.try_emplace(normalizeSeriesTitle(title), builders.size());
          if (inserted) builders.push_back(SeriesBuilder{std::string(title), {}, {}, std::nullopt});
          index = it->second;
          hasLastSeries = true;
          lastSeriesTitle = title;
          lastBuilder = index;
        }
        SeriesBuilder& builder = builders[index];
        builder.episodes.push_back(Episode{&channel, parsed ? std::optional<int>(parsed->season) : std::nullopt,
                                           parsed ? std::optional<int>(parsed->episode) : std::nullopt});
        if (const auto group = channel.group()) {
          if (std::find(builder.groups.begin(), builder.groups.end(), *group) == builder.groups.end()) {
            builder.groups.push_back(*group);
          }
        }
        if (!builder.logo) builder.logo = channel.logo();
        break;
      }
    }
  }

  catalog.series_.reserve(builders.size());
  for (auto& builder : builders) {
    std::stable_sort(builder.episodes.begin(), builder.episodes.end(), [](const Episode& a, const Episode& b) {
      const int seasonA = a.season.value_or(0);
      const int seasonB = b.season.value_or(0);
      if (seasonA != seasonB) return seasonA < seasonB;
      return a.episode.value_or(0) < b.episode.value_or(0);
    });
    catalog.series_.emplace_back(std::move(builder.title), std::move(builder.episodes),
                                 std::vector<std::string>(builder.groups.begin(), builder.groups.end()),
                                 builder.logo ? std::optional<std::string>(*builder.logo) : std::nullopt);
  }
  builders.clear();

  Grouper<const Series*> seriesGroups;
  for (const Series& series : catalog.series_) {
    if (series.groups().empty()) {
      seriesGroups.add(std::nullopt, &series);
    } else {
      for (const auto& group : series.groups()) seriesGroups.add(std::string_view(group), &series);
    }
  }

  catalog.liveCategories_ = liveGroups.finish();
  catalog.movieCategories_ = movieGroups.finish();
  catalog.seriesCategories_ = seriesGroups.finish();

  if (!order.empty()) {
    // A name listed twice ranks by its last occurrence.
    Ranks ranks;
    ranks.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) ranks[order[i]] = i;
    orderCategories(catalog.liveCategories_, ranks);
    orderCategories(catalog.movieCategories_, ranks);
    orderCategories(catalog.seriesCategories_, ranks);
  }
  return catalog;
}

Catalog::Catalog(std::shared_ptr<const ChannelList> channels, std::vector<const Channel*> live,
                 std::vector<ChannelCategory> liveCategories, std::vector<const Channel*> movies,
                 std::vector<ChannelCategory> movieCategories, std::vector<Series> series,
                 std::vector<SeriesCategory> seriesCategories)
    : channels_(channels ? std::move(channels) : std::make_shared<const ChannelList>()),
      live_(std::move(live)),
      liveCategories_(std::move(liveCategories)),
      movies_(std::move(movies)),
      movieCategories_(std::move(movieCategories)),
      series_(std::move(series)),
      seriesCategories_(std::move(seriesCategories)) {
  const Channel* first = channels_->data();
  const Channel* end = first + channels_->size();
  const std::less<const Channel*> before;
  const auto checkChannel = [&](const Channel* c) {
    if (before(c, first) || !before(c, end)) throw std::invalid_argument("Catalog: channel outside the channel list");
  };
  for (const Channel* c : live_) checkChannel(c);
  for (const Channel* c : movies_) checkChannel(c);
  for (const auto& category : liveCategories_) {
    for (const Channel* c : category.items) checkChannel(c);
  }
  for (const auto& category : movieCategories_) {
    for (const Channel* c : category.items) checkChannel(c);
  }
  for (const auto& s : series_) {
    for (const auto& e : s.episodes()) checkChannel(e.channel);
  }
  const Series* firstSeries = series_.data();
  const Series* endSeries = firstSeries + series_.size();
  for (const auto& category : seriesCategories_) {
    for (const Series* s : category.items) {
      if (std::less<const Series*>()(s, firstSeries) || !std::less<const Series*>()(s, endSeries)) throw std::invalid_argument("Catalog: series outside the series list");
    }
  }
}

}  // namespace tavero

#pragma once
// The catalog of a playlist: live channels, films and series, each split into
// categories. It refers to the very Channel objects of the playlist's channel
// list (pointers into that list, which it keeps alive), never to copies.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/channel.h"
#include "models/episode.h"

namespace tavero {

/// A named group of items; the name is absent only for the trailing category
/// of items without a group.
template <typename T>
struct Category {
  std::optional<std::string> name;
  std::vector<T> items;
};

/// The episodes that share one series title.
class Series {
 public:
  /// `episodes` must already be in the series' order (see
  /// Catalog::fromChannels); `groups` are distinct, first seen first.
  Series(std::string title, std::vector<Episode> episodes, std::vector<std::string> groups,
         std::optional<std::string> logo)
      : title_(std::move(title)), episodes_(std::move(episodes)), groups_(std::move(groups)), logo_(std::move(logo)) {}

  const std::string& title() const noexcept { return title_; }
  const std::vector<Episode>& episodes() const noexcept { return episodes_; }
  const std::vector<std::string>& groups() const noexcept { return groups_; }
  const std::optional<std::string>& logo() const noexcept { return logo_; }

  /// The distinct season numbers, ascending, without the missing ones.
  std::vector<int> seasons() const;
  /// The episodes of one season in the series' order; nothing selects the
  /// episodes without a season.
  std::vector<Episode> episodesOf(std::optional<int> season) const;

 private:
  std::string title_;
  std::vector<Episode> episodes_;
  std::vector<std::string> groups_;
  std::optional<std::string> logo_;
};

using ChannelList = std::vector<Channel>;
using ChannelCategory = Category<const Channel*>;
using SeriesCategory = Category<const Series*>;

/// Immutable once built; reads are thread-safe. Not copyable (its lists
/// point at its own series); movable.
class Catalog {
 public:
  /// Splits the channels by contentKindOfUrl: live entries and films keep the
  /// list order; series entries are gathered by series title (the title
  /// parsed by matchEpisodeTitle, else the trimmed name; entries whose titles
  /// share normalizeSeriesTitle form one series named by its first entry),
  /// in the order of each series' first entry, with episodes sorted by
  /// season, then episode (missing numbers count as 0; ties keep list
  /// order). Categories follow the entries' groups (exact text) in order of
  /// first appearance, then one unnamed category for the entries without a
  /// group when there are any; a series stands in the category of every one
  /// of its groups. With a non-empty `order`, categories whose names occur
  /// in it come first, ranked by the position of the name's last occurrence,
  /// then the other named ones, then the unnamed one.
  /// One pass with hash maps, plus one sort per series and per category list.
  static Catalog fromChannels(std::shared_ptr<const ChannelList> channels, const std::vector<std::string>& order);

  /// A catalog read back from storage. Every channel pointer must point into
  /// `channels` and every series pointer into `series` (its elements keep
  /// their addresses when the vector is moved in); throws
  /// std::invalid_argument otherwise.
  Catalog(std::shared_ptr<const ChannelList> channels, std::vector<const Channel*> live,
          std::vector<ChannelCategory> liveCategories, std::vector<const Channel*> movies,
          std::vector<ChannelCategory> movieCategories, std::vector<Series> series,
          std::vector<SeriesCategory> seriesCategories);

  Catalog(Catalog&&) noexcept = default;
  Catalog& operator=(Catalog&&) noexcept = default;
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  /// The channel list every pointer of this catalog points into.
  const ChannelList& channels() const noexcept { return *channels_; }
  const std::shared_ptr<const ChannelList>& sharedChannels() const noexcept { return channels_; }

  const std::vector<const Channel*>& live() const noexcept { return live_; }
  const std::vector<ChannelCategory>& liveCategories() const noexcept { return liveCategories_; }
  const std::vector<const Channel*>& movies() const noexcept { return movies_; }
  const std::vector<ChannelCategory>& movieCategories() const noexcept { return movieCategories_; }
  const std::vector<Series>& series() const noexcept { return series_; }
  const std::vector<SeriesCategory>& seriesCategories() const noexcept { return seriesCategories_; }

  /// Index of a channel of this catalog in channels().
  std::size_t indexOf(const Channel* channel) const noexcept {
    return static_cast<std::size_t>(channel - channels_->data());
  }

 private:
  Catalog() = default;

  std::shared_ptr<const ChannelList> channels_;
  std::vector<const Channel*> live_;
  std::vector<ChannelCategory> liveCategories_;
  std::vector<const Channel*> movies_;
  std::vector<ChannelCategory> movieCategories_;
  std::vector<Series> series_;
  std::vector<SeriesCategory> seriesCategories_;
};

}  // namespace tavero

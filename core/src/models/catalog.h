#pragma once
// The catalog of a playlist: live channels, films and series, each split into
// categories. It refers to the very Channel objects of the playlist's channel
// list (pointers into that list, which it keeps alive), never to copies.
//
// Every list of a catalog is a view into a few large buffers the catalog
// owns, so a catalog of 300k entries is a handful of allocations. Views and
// pointers stay valid for the catalog's lifetime (moving a catalog keeps
// them valid too).

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/channel.h"
#include "models/episode.h"
#include "util/bulk_allocator.h"

namespace tavero {

/// A named group of items; the name is absent only for the trailing category
/// of items without a group.
template <typename T>
struct Category {
  std::optional<std::string> name;
  std::span<const T> items;
};

/// The episodes that share one series title. Its texts and lists are views
/// into its catalog (or into what the constructor's caller keeps alive).
class Series {
 public:
  /// `episodes` must already be in the series' order (see
  /// Catalog::fromChannels); `groups` are distinct, first seen first. Every
  /// view must outlive the Series.
  Series(std::string_view title, std::span<const Episode> episodes, std::span<const std::string_view> groups,
         std::optional<std::string_view> logo) noexcept
      : title_(title), episodes_(episodes), groups_(groups), logo_(logo) {}

  std::string_view title() const noexcept { return title_; }
  std::span<const Episode> episodes() const noexcept { return episodes_; }
  std::span<const std::string_view> groups() const noexcept { return groups_; }
  std::optional<std::string_view> logo() const noexcept { return logo_; }

  /// The distinct season numbers, ascending, without the missing ones.
  std::vector<int> seasons() const;
  /// The episodes of one season in the series' order; nothing selects the
  /// episodes without a season.
  std::vector<Episode> episodesOf(std::optional<int> season) const;

 private:
  std::string_view title_;
  std::span<const Episode> episodes_;
  std::span<const std::string_view> groups_;
  std::optional<std::string_view> logo_;
};

using ChannelCategory = Category<const Channel*>;
using SeriesCategory = Category<const Series*>;

/// A catalog in plain, owning form: what a reader of stored catalogs hands to
/// the Catalog constructor.
struct CatalogParts {
  template <typename T>
  struct Group {
    std::optional<std::string> name;
    std::vector<T> items;
  };
  struct SeriesEntry {
    std::string title;
    std::vector<Episode> episodes;  // in the series' order
    std::vector<std::string> groups;
    std::optional<std::string> logo;
  };

  std::vector<const Channel*> live;
  std::vector<Group<const Channel*>> liveCategories;
  std::vector<const Channel*> movies;
  std::vector<Group<const Channel*>> movieCategories;
  std::vector<SeriesEntry> series;
  std::vector<Group<std::size_t>> seriesCategories;  // items index `series`
};

/// A catalog as a snapshot stores it: every list is a range of one shared
/// array of indexes (into the channel list, or into `series` for the series
/// categories), so reading a stored catalog fills two flat arrays instead of
/// a vector per list.
struct CatalogIndexes {
  struct Range {
    std::size_t offset = 0;
    std::size_t count = 0;
  };
  struct Group {
    std::optional<std::string> name;
    Range items;
  };
  struct StoredEpisode {
    std::uint32_t channel = 0;
    std::optional<int> season;
    std::optional<int> episode;
  };
  struct SeriesEntry {
    std::string title;
    std::vector<std::string> groups;
    std::optional<std::string> logo;
    Range episodes;  // in `episodes`, in the series' order
  };

  BulkVector<std::uint32_t> numbers;
  BulkVector<StoredEpisode> episodes;
  Range live;
  std::vector<Group> liveCategories;
  Range movies;
  std::vector<Group> movieCategories;
  std::vector<SeriesEntry> series;
  std::vector<Group> seriesCategories;  // items index `series`
};

class Catalog;

/// Catalog::fromChannels in steps, for a list that arrives in stretches in
/// list order: number() numbers the groups and series of a stretch on its
/// own (on any thread), add() takes each stretch into the whole list's
/// numbering as it comes (the part of the build that has to go in list
/// order), finish() lays the lists out once the whole list is there. The catalog is the one
/// fromChannels gives over the same list. Use from one thread at a time.
class CatalogBuilder {
 public:
  CatalogBuilder();
  ~CatalogBuilder();
  CatalogBuilder(CatalogBuilder&&) noexcept;
  CatalogBuilder& operator=(CatalogBuilder&&) noexcept;

  struct Numbered;
  /// A stretch of the list numbered on its own (by number()), for add().
  class Block {
   public:
    Block() noexcept;
    ~Block();
    Block(Block&&) noexcept;
    Block& operator=(Block&&) noexcept;

   private:
    friend class CatalogBuilder;
    std::unique_ptr<Numbered> numbered_;
  };
  /// Reads and numbers entries [first, first + count) on their own, the
  /// part of add() that needs no other entry: blocks of different entries
  /// may be numbered on several threads at once. The block keeps views of
  /// the entries' names and groups, as add() does.
  [[nodiscard]] static Block number(const Channel* first, std::size_t count);
  /// The next entries of the list, numbered by number().
  void add(Block&& block);
  /// The number of entries added so far.
  [[nodiscard]] std::size_t size() const noexcept;

  /// The catalog over `channels`, whose entries must be the ones added, in
  /// order (throws std::invalid_argument when their number differs).
  [[nodiscard]] Catalog finish(std::shared_ptr<const ChannelList> channels, const std::vector<std::string>& order) &&;

 private:
  friend class Catalog;
  struct State;
  std::unique_ptr<State> state_;
};

/// Immutable once built; reads are thread-safe. Not copyable; movable.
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
  /// Two passes over the entries with hash maps, plus one sort per series;
  /// the first on up to `threads` threads (0: one per core, at most eight),
  /// with the same answer for any number.
  static Catalog fromChannels(std::shared_ptr<const ChannelList> channels, const std::vector<std::string>& order,
                              unsigned threads = 0);

  /// A catalog read back from storage. Every channel pointer must point into
  /// `channels` and every series index must lie within `parts.series`;
  /// throws std::invalid_argument otherwise.
  Catalog(std::shared_ptr<const ChannelList> channels, const CatalogParts& parts);
  /// The same from stored indexes. Throws std::invalid_argument when an
  /// index lies outside the channel list or the series list, or a range
  /// outside its array. The texts are moved out of `stored`.
  Catalog(std::shared_ptr<const ChannelList> channels, CatalogIndexes&& stored);

  Catalog(Catalog&&) noexcept = default;
  Catalog& operator=(Catalog&&) noexcept = default;
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  /// The channel list every pointer of this catalog points into.
  const ChannelList& channels() const noexcept { return *channels_; }
  const std::shared_ptr<const ChannelList>& sharedChannels() const noexcept { return channels_; }

  std::span<const Channel* const> live() const noexcept { return live_; }
  const std::vector<ChannelCategory>& liveCategories() const noexcept { return liveCategories_; }
  std::span<const Channel* const> movies() const noexcept { return movies_; }
  const std::vector<ChannelCategory>& movieCategories() const noexcept { return movieCategories_; }
  const std::vector<Series>& series() const noexcept { return series_; }
  const std::vector<SeriesCategory>& seriesCategories() const noexcept { return seriesCategories_; }

  /// Index of a channel of this catalog in channels().
  std::size_t indexOf(const Channel* channel) const noexcept {
    return static_cast<std::size_t>(channel - channels_->data());
  }

 private:
  friend class CatalogBuilder;
  Catalog() = default;

  std::shared_ptr<const ChannelList> channels_;
  // live, movies, then the items of the live and the film categories.
  BulkVector<const Channel*> channelPool_;
  BulkVector<Episode> episodePool_;
  std::vector<std::string_view> seriesGroupPool_;
  std::vector<const Series*> seriesPool_;
  // Copies of the texts a CatalogParts brought (none for built catalogs).
  std::deque<std::string> ownedTexts_;
  std::span<const Channel* const> live_;
  std::span<const Channel* const> movies_;
  std::vector<ChannelCategory> liveCategories_;
  std::vector<ChannelCategory> movieCategories_;
  std::vector<Series> series_;
  std::vector<SeriesCategory> seriesCategories_;
};

}  // namespace tavero

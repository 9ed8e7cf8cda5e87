#pragma once
// What the home screens need from a playlist beyond its catalog: category
// lists headed by an "all" entry, the same lists without adult content, and
// lookups from library keys, show keys and episode URLs. Each member is
// computed on its first use and kept for the index's lifetime.

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "models/catalog.h"
#include "models/hashed_key_table.h"
#include "models/playlist.h"

namespace tavero {

/// A named list of items as the screens show it. `items` is a view into the
/// catalog or into the index that made it (or into whatever the screen that
/// made its own category keeps alive).
template <typename T>
struct LibraryCategory {
  std::string name;  // never empty
  std::span<const T> items;
};

/// The texts of the index in the user's language: the messages
/// categoryAllChannels, categoryAllMovies, categoryAllSeries and
/// categoryUncategorized. The app fills them from its message table; the
/// English texts are the defaults.
struct ChannelIndexLabels {
  std::string allChannels = "All channels";
  std::string allMovies = "All movies";
  std::string allSeries = "All series";
  std::string uncategorized = "Uncategorized";
};

/// Hash and equality for text-keyed maps that look up by string_view.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

/// contentKey -> entry for a whole playlist. The key texts are not kept:
/// they are derived from the entries' URLs when compared, so building the
/// map for 300,000 entries makes a few flat arrays rather than a string and
/// a node each.
class ContentKeyMap {
 public:
  std::size_t size() const noexcept { return table_.size(); }
  bool empty() const noexcept { return table_.empty(); }
  /// The entry with this content key, or nullptr.
  const Channel* find(std::string_view key) const noexcept;
  bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }
  /// One entry per distinct key (the latest with that key), in no
  /// particular order.
  std::span<const Channel* const> entries() const noexcept { return table_.values(); }

 private:
  friend class ChannelIndex;
  HashedKeyTable<const Channel*> table_;
};

/// Immutable apart from its lazily filled members. Every member may be
/// called from several threads at once: concurrent first calls wait for the
/// one computation. Views and pointers it hands out stay valid while the
/// index lives.
class ChannelIndex {
 public:
  using ChannelSpan = std::span<const Channel* const>;
  using SeriesSpan = std::span<const Series* const>;
  using KeyMap = ContentKeyMap;
  using ShowMap = std::unordered_map<std::string, const Series*, TextHash, std::equal_to<>>;
  using GroupSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

  /// Obtains the playlist's catalog (building it if needed); computes
  /// nothing else.
  ChannelIndex(Playlist playlist, ChannelIndexLabels labels = {});
  ChannelIndex(const ChannelIndex&) = delete;
  ChannelIndex& operator=(const ChannelIndex&) = delete;

  const Playlist& playlist() const noexcept { return playlist_; }
  const Catalog& catalog() const noexcept { return *catalog_; }
  const ChannelIndexLabels& labels() const noexcept { return labels_; }

  /// "All channels" with every live channel, then one category per live
  /// catalog category in catalog order (unnamed: "Uncategorized").
  const std::vector<LibraryCategory<const Channel*>>& live() const;
  /// The same for films.
  const std::vector<LibraryCategory<const Channel*>>& movies() const;
  /// The same for series.
  const std::vector<LibraryCategory<const Series*>>& series() const;
  /// Every series of the catalog, in catalog order (the items of the "all"
  /// series category).
  SeriesSpan allSeries() const;

  /// The names, as written, of the live, film and series categories that
  /// isAdultLabel marks. Unnamed categories never count.
  const GroupSet& adultGroups() const;
  bool hasAdultContent() const { return !adultGroups().empty(); }
  /// Whether the channel's group is present and in adultGroups.
  bool isAdultChannel(const Channel& channel) const;

  /// Without adult content. With no adult group these are the catalog's own
  /// lists (seriesSafe: allSeries), not copies.
  ChannelSpan liveSafe() const;
  ChannelSpan moviesSafe() const;
  /// The series none of whose groups is adult.
  SeriesSpan seriesSafe() const;

  /// contentKey of every live channel, film and episode; a later entry with
  /// the same key replaces an earlier one.
  const KeyMap& byKey() const;
  /// The entry with this content key, or nullptr.
  const Channel* findByKey(std::string_view key) const;
  /// showKey of every series title; a later series replaces an earlier one.
  const ShowMap& shows() const;
  /// The series with this show key, or nullptr.
  const Series* findShow(std::string_view key) const;

  /// The series with an episode whose URL is the channel's URL (as
  /// written), or nullptr (always for live channels and films).
  const Series* showOfEpisode(const Channel& channel) const;

  /// Builds every lazily filled member now: the category lists of the three
  /// tabs, the adult groups, the safe lists, the key and show maps and the
  /// episode map behind showOfEpisode. For a worker thread, so that the GUI
  /// thread only reads what it finds ready.
  void prepareAll() const;

  /// The lazily filled members.
  enum class Part { live, movies, series, allSeries, adultGroups, safeLists, byKey, shows, episodes };
  /// Whether a member has been built (by its first use or by prepareAll).
  [[nodiscard]] bool isBuilt(Part part) const;

 private:
  template <typename T>
  struct Lazy {
    mutable std::once_flag once;
    mutable T value{};
    mutable std::atomic<bool> built{false};

    template <typename Build>
    void fill(Build&& build) const {
      std::call_once(once, [&] {
        build();
        built.store(true, std::memory_order_release);
      });
    }
    [[nodiscard]] bool isBuilt() const { return built.load(std::memory_order_acquire); }
  };
  struct SafeLists {
    ChannelSpan live;
    ChannelSpan movies;
    SeriesSpan series;
    std::vector<const Channel*> ownedLive;
    std::vector<const Channel*> ownedMovies;
    std::vector<const Series*> ownedSeries;
  };
  struct EpisodeOf {
    const Channel* episode;
    const Series* series;
  };
  using EpisodeMap = HashedKeyTable<EpisodeOf>;

  std::vector<LibraryCategory<const Channel*>> channelCategories(ChannelSpan all,
                                                                 const std::vector<ChannelCategory>& categories,
                                                                 const std::string& allName) const;
  const SafeLists& safeLists() const;
  const EpisodeMap& episodeMap() const;

  Playlist playlist_;
  std::shared_ptr<const Catalog> catalog_;
  ChannelIndexLabels labels_;

  Lazy<std::vector<LibraryCategory<const Channel*>>> live_;
  Lazy<std::vector<LibraryCategory<const Channel*>>> movies_;
  Lazy<std::vector<LibraryCategory<const Series*>>> series_;
  Lazy<std::vector<const Series*>> allSeries_;
  Lazy<GroupSet> adultGroups_;
  Lazy<SafeLists> safe_;
  Lazy<KeyMap> byKey_;
  Lazy<ShowMap> shows_;
  Lazy<EpisodeMap> episodes_;
};

}  // namespace tavero

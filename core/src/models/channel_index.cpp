/*
 * Derives category lists, adult-free lists and lookup tables from one playlist's catalog, each
 * filled once on first use through Lazy::fill. The parts pull in what they need: series() calls
 * allSeries(), and safeLists() calls adultGroups() and sometimes allSeries(). That dependency must
 * stay free of cycles, because a fill that reaches its own once_flag again would deadlock. The
 * results hold pointers and spans into the catalog, which catalog_ keeps alive.
 */
#include "models/channel_index.h"

#include <utility>

#include "models/content_keys.h"
#include "parental/adult_content.h"
#include "util/text.h"

namespace tavero {

// catalog_ is read from the member playlist_, not from the parameter, which has been moved from by
// then. This relies on playlist_ being declared before catalog_.
ChannelIndex::ChannelIndex(Playlist playlist, ChannelIndexLabels labels)
    : playlist_(std::move(playlist)), catalog_(playlist_.sharedCatalog()), labels_(std::move(labels)) {}

std::vector<LibraryCategory<const Channel*>> ChannelIndex::channelCategories(
    ChannelSpan all, const std::vector<ChannelCategory>& categories, const std::string& allName) const {
  std::vector<LibraryCategory<const Channel*>> result;
  // One slot more than the catalog has, for the leading "all" entry: 12 categories give 13.
  result.reserve(categories.size() + 1);
  result.push_back({allName, all});
  for (const ChannelCategory& category : categories) {
    result.push_back({category.name ? *category.name : labels_.uncategorized, category.items});
  }
  return result;
}

const std::vector<LibraryCategory<const Channel*>>& ChannelIndex::live() const {
  live_.fill(
      [&] { live_.value = channelCategories(catalog_->live(), catalog_->liveCategories(), labels_.allChannels); });
  return live_.value;
}

const std::vector<LibraryCategory<const Channel*>>& ChannelIndex::movies() const {
  movies_.fill(
      [&] { movies_.value = channelCategories(catalog_->movies(), catalog_->movieCategories(), labels_.allMovies); });
  return movies_.value;
}

ChannelIndex::SeriesSpan ChannelIndex::allSeries() const {
  allSeries_.fill([&] {
    allSeries_.value.reserve(catalog_->series().size());
    // Bound by reference because the address is kept; the address of a loop copy would dangle.
    for (const Series& s : catalog_->series()) allSeries_.value.push_back(&s);
  });
  return allSeries_.value;
}

const std::vector<LibraryCategory<const Series*>>& ChannelIndex::series() const {
  series_.fill([&] {
    auto& result = series_.value;
    result.reserve(catalog_->seriesCategories().size() + 1);
    // The span points into allSeries_.value, which no longer changes once filled, so it stays
    // valid as long as the index.
    result.push_back({labels_.allSeries, allSeries()});
    for (const SeriesCategory& category : catalog_->seriesCategories()) {
      result.push_back({category.name ? *category.name : labels_.uncategorized, category.items});
    }
  });
  return series_.value;
}

const ChannelIndex::GroupSet& ChannelIndex::adultGroups() const {
  adultGroups_.fill([&] {
    auto consider = [&](const std::optional<std::string>& name) {
      // The set is checked first, so a name already marked under one kind is not classified again
      // under another.
      if (name && !adultGroups_.value.contains(*name) && isAdultLabel(*name)) adultGroups_.value.insert(*name);
    };
    for (const auto& c : catalog_->liveCategories()) consider(c.name);
    for (const auto& c : catalog_->movieCategories()) consider(c.name);
    for (const auto& c : catalog_->seriesCategories()) consider(c.name);
  });
  return adultGroups_.value;
}

// Matches the group text exactly, case included, and looks it up by view without making a string.
bool ChannelIndex::isAdultChannel(const Channel& channel) const {
  const auto group = channel.group();
  if (!group) return false;
  const GroupSet& adult = adultGroups();
  return !adult.empty() && adult.find(*group) != adult.end();
}

const ChannelIndex::SafeLists& ChannelIndex::safeLists() const {
  safe_.fill([&] {
    SafeLists& safe = safe_.value;
    const GroupSet& adult = adultGroups();
    // The spans then view the existing lists and the owned vectors stay empty. The return leaves
    // only the lambda, so fill still marks the part as built.
    if (adult.empty()) {
      safe.live = catalog_->live();
      safe.movies = catalog_->movies();
      safe.series = allSeries();
      return;
    }
    auto keep = [&](ChannelSpan all, std::vector<const Channel*>& out) {
      out.reserve(all.size());
      for (const Channel* c : all) {
        if (!isAdultChannel(*c)) out.push_back(c);
      }
    };
    keep(catalog_->live(), safe.ownedLive);
    keep(catalog_->movies(), safe.ownedMovies);
    for (const Series& s : catalog_->series()) {
      bool isAdult = false;
      // A series can belong to several groups, and one adult group is enough to drop it whole.
      for (std::string_view group : s.groups()) {
        if (adult.find(group) != adult.end()) {
          isAdult = true;
          break;
        }
      }
      if (!isAdult) safe.ownedSeries.push_back(&s);
    }
    // The spans are taken only after the vectors are complete, since a growing vector may move its
    // storage and leave an earlier span dangling.
    safe.live = safe.ownedLive;
    safe.movies = safe.ownedMovies;
    safe.series = safe.ownedSeries;
  });
  return safe_.value;
}

ChannelIndex::ChannelSpan ChannelIndex::liveSafe() const { return safeLists().live; }
ChannelIndex::ChannelSpan ChannelIndex::moviesSafe() const { return safeLists().movies; }
ChannelIndex::SeriesSpan ChannelIndex::seriesSafe() const { return safeLists().series; }

namespace {

// The content key of an entry in two parts, without making its text: a
// panel stream's key is "<kind>:" + stream id, any other entry's key is its
// trimmed URL (prefix empty).
struct KeyParts {
  std::string_view prefix;
  std::string_view rest;
};

// The joined parts must equal the text contentKeyOfUrl makes, or keys made there would not be
// found here. A URL ending in /movie/u/p/42.mkv gives "movie:" and "42". The rest is a view into
// the channel's URL, so it must not outlive the channel's texts.
KeyParts contentKeyParts(const Channel& channel) noexcept {
  const std::string_view url = channel.url();
  if (const auto stream = panelStreamOfUrl(url)) {
    switch (stream->kind) {
      case ContentKind::live:
        return {"live:", stream->streamId};
      case ContentKind::movie:
        return {"movie:", stream->streamId};
      case ContentKind::series:
        return {"series:", stream->streamId};
    }
  }
  return {{}, trimText(url)};
}

// Compares without joining the parts: "movie:42" has 8 characters, matching 6 + 2, then each piece
// is compared. With an empty prefix the whole key is compared with the URL.
bool keyEquals(std::string_view key, const KeyParts& parts) noexcept {
  return key.size() == parts.prefix.size() + parts.rest.size() && key.starts_with(parts.prefix) &&
         key.substr(parts.prefix.size()) == parts.rest;
}

}  // namespace

const Channel* ContentKeyMap::find(std::string_view key) const noexcept {
  const Channel* const* found =
      table_.find(hashKeyText(key), [key](const Channel* c) { return keyEquals(key, contentKeyParts(*c)); });
  return found ? *found : nullptr;
}

const ChannelIndex::KeyMap& ChannelIndex::byKey() const {
  byKey_.fill([&] {
    std::size_t episodes = 0;
    for (const Series& s : catalog_->series()) episodes += s.episodes().size();
    HashedKeyTable<const Channel*>::Builder builder;
    builder.reserve(catalog_->live().size() + catalog_->movies().size() + episodes);
    std::string key;  // reused: the text is only made to be hashed
    auto put = [&](const Channel* c) {
      const KeyParts parts = contentKeyParts(*c);
      // The parts are joined before hashing because find hashes the key as one text.
      key.assign(parts.prefix);
      key.append(parts.rest);
      builder.add(hashKeyText(key), c);
    };
    for (const Channel* c : catalog_->live()) put(c);
    for (const Channel* c : catalog_->movies()) put(c);
    for (const Series& s : catalog_->series()) {
      for (const Episode& e : s.episodes()) put(e.channel);
    }
    byKey_.value.table_ =
        HashedKeyTable<const Channel*>::build(std::move(builder), [](const Channel* a, const Channel* b) {
          // Compares the joined texts, as equal keys can be split differently: a plain entry whose
          // URL is "live:7" has parts "" and "live:7", a live panel stream has "live:" and "7".
          // Comparing sizes first avoids building strings for most unequal pairs.
          const KeyParts pa = contentKeyParts(*a);
          const KeyParts pb = contentKeyParts(*b);
          return pa.prefix.size() + pa.rest.size() == pb.prefix.size() + pb.rest.size() &&
                 std::string(pa.prefix).append(pa.rest) == std::string(pb.prefix).append(pb.rest);
        });
  });
  return byKey_.value;
}

const Channel* ChannelIndex::findByKey(std::string_view key) const { return byKey().find(key); }

const ChannelIndex::ShowMap& ChannelIndex::shows() const {
  shows_.fill([&] {
    shows_.value.reserve(catalog_->series().size());
    for (const Series& s : catalog_->series()) shows_.value.insert_or_assign(showKey(s.title()), &s);
  });
  return shows_.value;
}

// Expects a key already made by showKey; a raw title is not normalised here.
const Series* ChannelIndex::findShow(std::string_view key) const {
  const ShowMap& map = shows();
  const auto it = map.find(key);
  return it == map.end() ? nullptr : it->second;
}

const ChannelIndex::EpisodeMap& ChannelIndex::episodeMap() const {
  episodes_.fill([&] {
    std::size_t count = 0;
    for (const Series& s : catalog_->series()) count += s.episodes().size();
    EpisodeMap::Builder builder;
    builder.reserve(count);
    for (const Series& s : catalog_->series()) {
      // Hashes the URL untrimmed, exactly as showOfEpisode does; both must change together.
      for (const Episode& e : s.episodes()) builder.add(hashKeyText(e.channel->url()), EpisodeOf{e.channel, &s});
    }
    episodes_.value = EpisodeMap::build(std::move(builder), [](const EpisodeOf& a, const EpisodeOf& b) {
      return a.episode->url() == b.episode->url();
    });
  });
  return episodes_.value;
}

// Matches by URL text rather than by object, so a copy of an episode's entry also finds its
// series.
const Series* ChannelIndex::showOfEpisode(const Channel& channel) const {
  const std::string_view url = channel.url();
  const EpisodeOf* found =
      episodeMap().find(hashKeyText(url), [url](const EpisodeOf& other) { return other.episode->url() == url; });
  return found ? found->series : nullptr;
}

// allSeries() needs no call of its own, as series() fills it.
void ChannelIndex::prepareAll() const {
  (void)live();
  (void)movies();
  (void)series();
  (void)adultGroups();
  (void)safeLists();
  (void)byKey();
  (void)shows();
  (void)episodeMap();
}

// Only reads the flag, so asking never starts or waits for a build. The flag is set after the
// value is complete.
bool ChannelIndex::isBuilt(Part part) const {
  switch (part) {
    case Part::live:
      return live_.isBuilt();
    case Part::movies:
      return movies_.isBuilt();
    case Part::series:
      return series_.isBuilt();
    case Part::allSeries:
      return allSeries_.isBuilt();
    case Part::adultGroups:
      return adultGroups_.isBuilt();
    case Part::safeLists:
      return safe_.isBuilt();
    case Part::byKey:
      return byKey_.isBuilt();
    case Part::shows:
      return shows_.isBuilt();
    case Part::episodes:
      return episodes_.isBuilt();
  }
  return false;
}

}  // namespace tavero

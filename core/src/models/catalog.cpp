#include "models/catalog.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "models/content_keys.h"
#include "util/parallel.h"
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

constexpr std::uint32_t kUnnamed = std::numeric_limits<std::uint32_t>::max();

// The first pass numbers blocks of this many entries on their own: small
// enough that eight threads share a large list evenly, large enough that a
// block costs far more than taking it in.
constexpr std::size_t kCatalogBlock = 8192;
constexpr unsigned kMaxCatalogThreads = 8;

// Per number a stretch of the list gave its groups or series: the number in
// the whole list, and how many items of it came before the stretch.
struct BlockPlacement {
  std::vector<std::uint32_t> numbers;
  std::vector<std::size_t> before;
  std::size_t unnamedBefore = 0;
};

// Numbers group names in order of first appearance and counts their items;
// items without a group are counted apart.
class GroupCounter {
 public:
  std::uint32_t add(std::optional<std::string_view> group, std::size_t count = 1) {
    if (!group) {
      unnamedCount_ += count;
      return kUnnamed;
    }
    std::uint32_t number = 0;
    // Entries of one group usually follow one another; most lookups stop here.
    if (hasLast_ && ((group->data() == last_.data() && group->size() == last_.size()) || *group == last_)) {
      number = lastNumber_;
    } else {
      auto [it, inserted] = numbers_.try_emplace(*group, static_cast<std::uint32_t>(names_.size()));
      if (inserted) {
        names_.push_back(*group);
        counts_.push_back(0);
      }
      number = it->second;
      hasLast_ = true;
      last_ = *group;
      lastNumber_ = number;
    }
    counts_[number] += count;
    return number;
  }

  // Takes in the groups a counter of a later stretch of the list numbered,
  // as if its items had been added here: gives the number each of its
  // groups has here and how many items of it were here before.
  void absorb(const GroupCounter& later, BlockPlacement& placement) {
    placement.numbers.resize(later.names_.size());
    placement.before.resize(later.names_.size());
    for (std::size_t i = 0; i < later.names_.size(); ++i) {
      const std::uint32_t number = add(later.names_[i], later.counts_[i]);
      placement.numbers[i] = number;
      placement.before[i] = counts_[number] - later.counts_[i];
    }
    placement.unnamedBefore = unnamedCount_;
    unnamedCount_ += later.unnamedCount_;
  }

  std::size_t total() const noexcept {
    std::size_t sum = unnamedCount_;
    for (std::size_t c : counts_) sum += c;
    return sum;
  }

  // Lays the categories out from `offset` on in `pool`: named ones in order
  // of first appearance, then the unnamed one. Returns the categories with
  // empty item views of the right place and size; `cursor(number)` gives
  // where the next item of a category goes.
  template <typename T>
  std::vector<Category<T>> layOut(T* pool, std::size_t offset) {
    std::vector<Category<T>> categories;
    categories.reserve(names_.size() + 1);
    cursors_.resize(names_.size());
    for (std::size_t i = 0; i < names_.size(); ++i) {
      cursors_[i] = offset;
      categories.push_back(Category<T>{std::string(names_[i]), std::span<const T>(pool + offset, counts_[i])});
      offset += counts_[i];
    }
    unnamedCursor_ = offset;
    if (unnamedCount_ > 0) {
      categories.push_back(Category<T>{std::nullopt, std::span<const T>(pool + offset, unnamedCount_)});
    }
    return categories;
  }

  std::size_t& cursor(std::uint32_t number) noexcept { return number == kUnnamed ? unnamedCursor_ : cursors_[number]; }
  // Where a category starts, after layOut and before any cursor moved.
  std::size_t start(std::uint32_t number) const noexcept {
    return number == kUnnamed ? unnamedCursor_ : cursors_[number];
  }

 private:
  // Keys view the items' own group texts, which outlive the counting.
  std::unordered_map<std::string_view, std::uint32_t> numbers_;
  std::vector<std::string_view> names_;
  std::vector<std::size_t> counts_;
  std::size_t unnamedCount_ = 0;
  std::vector<std::size_t> cursors_;
  std::size_t unnamedCursor_ = 0;
  bool hasLast_ = false;
  std::string_view last_;
  std::uint32_t lastNumber_ = 0;
};

using Ranks = std::unordered_map<std::string_view, std::size_t>;

// Ranked names first by rank, then unranked named ones in input order, then
// the unnamed category.
template <typename T>
void orderCategories(std::vector<Category<T>>& categories, const Ranks& ranks) {
  if (ranks.empty()) return;
  const auto key = [&ranks](const Category<T>& c) -> std::pair<int, std::size_t> {
    if (!c.name) return {2, 0};
    const auto it = ranks.find(*c.name);
    return it == ranks.end() ? std::pair<int, std::size_t>{1, 0} : std::pair<int, std::size_t>{0, it->second};
  };
  std::stable_sort(categories.begin(), categories.end(),
                   [&key](const Category<T>& a, const Category<T>& b) { return key(a) < key(b); });
}

struct SeriesBuilder {
  std::string_view title;                // a view into its first entry's name
  std::vector<std::string_view> groups;  // distinct, first seen first
  std::optional<std::string_view> logo;
  std::size_t count = 0;
};

// What the first pass found out about an entry: its kind in the top two bits,
// its category (live, film) or series number below.
constexpr std::uint32_t kKindShift = 30;
constexpr std::uint32_t kNumberMask = (std::uint32_t{1} << kKindShift) - 1;
constexpr std::uint32_t kUnnamedTag = kNumberMask;

std::uint32_t tagOf(ContentKind kind, std::uint32_t number) noexcept {
  return (static_cast<std::uint32_t>(kind) << kKindShift) | (number == kUnnamed ? kUnnamedTag : number);
}
ContentKind kindOfTag(std::uint32_t tag) noexcept { return static_cast<ContentKind>(tag >> kKindShift); }
std::uint32_t numberOfTag(std::uint32_t tag) noexcept {
  const std::uint32_t number = tag & kNumberMask;
  return number == kUnnamedTag ? kUnnamed : number;
}

// Runs work(i) for i in [0, count) on up to `threads` threads, each taking
// the next i in turn.
template <typename Work>
void forEachOnThreads(std::size_t count, unsigned threads, const Work& work) {
  threads = static_cast<unsigned>(std::min<std::size_t>({threads, kMaxCatalogThreads, count}));
  std::atomic<std::size_t> next{0};
  const auto loop = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  if (threads <= 1) {
    loop();
    return;
  }
  TaskThreads helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.start(loop);
  loop();
  helpers.rethrow();
}

unsigned threadsOrCores(unsigned threads) noexcept {
  return threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

// A stretch of the list numbered on its own: its groups and series in order
// of first appearance within it. Once taken into the whole list's numbering
// (CatalogBuilder::State::takeIn) it also knows where its items go.
struct CatalogBuilder::Numbered {
  using Placement = BlockPlacement;

  std::size_t begin = 0;             // the list index of its first entry
  std::vector<std::uint32_t> tags;   // per entry, with this block's numbers
  std::vector<Episode> found;        // per series entry; the channel comes last
  GroupCounter liveGroups;
  GroupCounter movieGroups;
  std::vector<SeriesBuilder> builders;
  std::unordered_map<std::string, std::uint32_t> builderByKey;
  std::string_view lastSeriesTitle;
  std::uint32_t lastBuilder = 0;
  bool hasLastSeries = false;

  Placement live;
  Placement movie;
  Placement series;
  std::size_t liveBefore = 0;   // live entries before this block
  std::size_t movieBefore = 0;  // films before this block

  // Classifies one entry, numbers its group or series, counts.
  void addOne(const Channel& channel, ContentKind kind, const std::optional<EpisodeTitleMatch>* parsed) {
    switch (kind) {
      case ContentKind::live:
        tags.push_back(tagOf(kind, liveGroups.add(channel.group())));
        break;
      case ContentKind::movie:
        tags.push_back(tagOf(kind, movieGroups.add(channel.group())));
        break;
      case ContentKind::series: {
        const std::string_view title = *parsed ? (*parsed)->title : trimText(channel.name());
        std::uint32_t number = 0;
        if (hasLastSeries && title == lastSeriesTitle) {
          number = lastBuilder;
        } else {
          auto [it, inserted] =
              builderByKey.try_emplace(normalizeSeriesTitle(title), static_cast<std::uint32_t>(builders.size()));
          if (inserted) builders.push_back(SeriesBuilder{title, {}, std::nullopt, 0});
          number = it->second;
          hasLastSeries = true;
          lastSeriesTitle = title;
          lastBuilder = number;
        }
        SeriesBuilder& builder = builders[number];
        ++builder.count;
        if (const auto group = channel.group()) {
          if (std::find(builder.groups.begin(), builder.groups.end(), *group) == builder.groups.end()) {
            builder.groups.push_back(*group);
          }
        }
        if (!builder.logo) builder.logo = channel.logo();
        found.push_back(Episode{nullptr, *parsed ? std::optional<int>((*parsed)->season) : std::nullopt,
                                *parsed ? std::optional<int>((*parsed)->episode) : std::nullopt});
        tags.push_back(tagOf(kind, number));
        break;
      }
    }
  }

  // Classifies and numbers entries [first, first + count).
  void addRange(const Channel* first, std::size_t count) {
    tags.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const Channel& channel = first[i];
      const ContentKind kind = contentKindOfUrl(channel.url());
      if (kind == ContentKind::series) {
        const std::optional<EpisodeTitleMatch> mark = matchEpisodeTitle(channel.name());
        addOne(channel, kind, &mark);
      } else {
        addOne(channel, kind, nullptr);
      }
    }
  }
};

// The numbering of the whole list, taken in block by block in list order.
struct CatalogBuilder::State {
  unsigned threads = 0;
  std::size_t entries = 0;
  std::vector<Numbered> blocks;
  GroupCounter liveGroups;
  GroupCounter movieGroups;
  std::vector<SeriesBuilder> builders;
  std::unordered_map<std::string, std::uint32_t> builderByKey;
  std::size_t liveTotal = 0;
  std::size_t movieTotal = 0;

  // Takes in a block that follows the ones taken in so far, as if its
  // entries had been numbered here one by one, and keeps it for finish().
  void takeIn(Numbered&& block) {
    block.begin = entries;
    entries += block.tags.size();
    liveGroups.absorb(block.liveGroups, block.live);
    movieGroups.absorb(block.movieGroups, block.movie);
    block.liveBefore = liveTotal;
    block.movieBefore = movieTotal;
    liveTotal += block.liveGroups.total();
    movieTotal += block.movieGroups.total();

    std::vector<const std::string*> keys(block.builders.size());
    for (const auto& [key, number] : block.builderByKey) keys[number] = &key;
    block.series.numbers.resize(block.builders.size());
    block.series.before.resize(block.builders.size());
    for (std::size_t n = 0; n < block.builders.size(); ++n) {
      SeriesBuilder& theirs = block.builders[n];
      const auto [it, inserted] = builderByKey.try_emplace(*keys[n], static_cast<std::uint32_t>(builders.size()));
      block.series.numbers[n] = it->second;
      if (inserted) {
        block.series.before[n] = 0;
        builders.push_back(std::move(theirs));
        continue;
      }
      SeriesBuilder& ours = builders[it->second];
      block.series.before[n] = ours.count;
      ours.count += theirs.count;
      for (const std::string_view group : theirs.groups) {
        if (std::find(ours.groups.begin(), ours.groups.end(), group) == ours.groups.end()) {
          ours.groups.push_back(group);
        }
      }
      if (!ours.logo) ours.logo = theirs.logo;
    }
    // Only the tags, the episodes and the placements are needed from here.
    block.liveGroups = GroupCounter();
    block.movieGroups = GroupCounter();
    block.builders = {};
    block.builderByKey = {};
    blocks.push_back(std::move(block));
  }
};

CatalogBuilder::CatalogBuilder() : state_(std::make_unique<State>()) {}
CatalogBuilder::~CatalogBuilder() = default;
CatalogBuilder::CatalogBuilder(CatalogBuilder&&) noexcept = default;
CatalogBuilder& CatalogBuilder::operator=(CatalogBuilder&&) noexcept = default;

std::size_t CatalogBuilder::size() const noexcept { return state_->entries; }

CatalogBuilder::Block::Block() noexcept = default;
CatalogBuilder::Block::~Block() = default;
CatalogBuilder::Block::Block(Block&&) noexcept = default;
CatalogBuilder::Block& CatalogBuilder::Block::operator=(Block&&) noexcept = default;

CatalogBuilder::Block CatalogBuilder::number(const Channel* first, std::size_t count) {
  if (count >= kNumberMask) throw std::length_error("Catalog: too many entries");
  Block block;
  block.numbered_ = std::make_unique<Numbered>();
  block.numbered_->addRange(first, count);
  return block;
}

void CatalogBuilder::add(Block&& block) {
  if (!block.numbered_) return;
  if (state_->entries + block.numbered_->tags.size() >= kNumberMask) {
    throw std::length_error("Catalog: too many entries");
  }
  state_->takeIn(std::move(*block.numbered_));
  block.numbered_.reset();
}

Catalog Catalog::fromChannels(std::shared_ptr<const ChannelList> channels, const std::vector<std::string>& order,
                              unsigned threads) {
  if (!channels) channels = std::make_shared<const ChannelList>();
  const ChannelList& list = *channels;
  if (list.size() >= kNumberMask) throw std::length_error("Catalog: too many entries");

  // First pass: classify, number the groups and series, count. Blocks of
  // the list are numbered on their own, on several threads, then taken in
  // in list order; every block goes the same way whatever the number of
  // threads, so the answer never depends on it.
  const std::size_t blockCount = (list.size() + kCatalogBlock - 1) / kCatalogBlock;
  std::vector<CatalogBuilder::Numbered> blocks(blockCount);
  forEachOnThreads(blockCount, threadsOrCores(threads), [&](std::size_t b) {
    const std::size_t begin = b * kCatalogBlock;
    blocks[b].addRange(list.data() + begin, std::min(list.size() - begin, kCatalogBlock));
  });
  CatalogBuilder builder;
  CatalogBuilder::State& state = *builder.state_;
  state.threads = threads;
  state.blocks.reserve(blockCount);
  for (CatalogBuilder::Numbered& block : blocks) state.takeIn(std::move(block));
  return std::move(builder).finish(std::move(channels), order);
}

Catalog CatalogBuilder::finish(std::shared_ptr<const ChannelList> channels, const std::vector<std::string>& order) && {
  if (!channels) channels = std::make_shared<const ChannelList>();
  const ChannelList& list = *channels;
  State& state = *state_;
  if (list.size() != state.entries) throw std::invalid_argument("CatalogBuilder: not the entries added");
  GroupCounter& liveGroups = state.liveGroups;
  GroupCounter& movieGroups = state.movieGroups;
  std::vector<SeriesBuilder>& builders = state.builders;

  // Second pass: every list in place in one buffer. Each block knows where
  // its items go, so the blocks are placed on several threads.
  Catalog catalog;
  catalog.channels_ = std::move(channels);
  const std::size_t liveTotal = state.liveTotal;
  const std::size_t movieTotal = state.movieTotal;
  catalog.channelPool_.resize(2 * (liveTotal + movieTotal));
  const Channel** pool = catalog.channelPool_.data();
  catalog.live_ = std::span<const Channel* const>(pool, liveTotal);
  catalog.movies_ = std::span<const Channel* const>(pool + liveTotal, movieTotal);
  catalog.liveCategories_ = liveGroups.layOut(pool, liveTotal + movieTotal);
  catalog.movieCategories_ = movieGroups.layOut(pool, 2 * liveTotal + movieTotal);

  std::vector<std::size_t> seriesStarts(builders.size());
  std::size_t episodeTotal = 0;
  for (std::size_t b = 0; b < builders.size(); ++b) {
    seriesStarts[b] = episodeTotal;
    episodeTotal += builders[b].count;
  }
  catalog.episodePool_.resize(episodeTotal);
  Episode* episodes = catalog.episodePool_.data();

  const auto startsOf = [](const GroupCounter& groups, const BlockPlacement& placement) {
    std::vector<std::size_t> starts(placement.numbers.size() + 1);
    for (std::size_t n = 0; n < placement.numbers.size(); ++n) {
      starts[n] = groups.start(placement.numbers[n]) + placement.before[n];
    }
    starts.back() = groups.start(kUnnamed) + placement.unnamedBefore;
    return starts;
  };
  const unsigned threads = threadsOrCores(state.threads);
  forEachOnThreads(state.blocks.size(), threads, [&](std::size_t b) {
    Numbered& block = state.blocks[b];
    std::vector<std::size_t> live = startsOf(liveGroups, block.live);
    std::vector<std::size_t> movie = startsOf(movieGroups, block.movie);
    std::vector<std::size_t> series(block.series.numbers.size());
    for (std::size_t n = 0; n < series.size(); ++n) {
      series[n] = seriesStarts[block.series.numbers[n]] + block.series.before[n];
    }
    const auto slot = [](std::vector<std::size_t>& starts, std::uint32_t number) -> std::size_t& {
      return number == kUnnamed ? starts.back() : starts[number];
    };
    std::size_t liveCursor = block.liveBefore;
    std::size_t movieCursor = liveTotal + block.movieBefore;
    std::size_t next = 0;
    for (std::size_t j = 0; j < block.tags.size(); ++j) {
      const std::uint32_t tag = block.tags[j];
      const Channel* channel = &list[block.begin + j];
      switch (kindOfTag(tag)) {
        case ContentKind::live:
          pool[liveCursor++] = channel;
          pool[slot(live, numberOfTag(tag))++] = channel;
          break;
        case ContentKind::movie:
          pool[movieCursor++] = channel;
          pool[slot(movie, numberOfTag(tag))++] = channel;
          break;
        case ContentKind::series: {
          Episode& episode = episodes[series[numberOfTag(tag)]++];
          episode = block.found[next++];
          episode.channel = channel;
          break;
        }
      }
    }
    block = Numbered();
  });
  state.blocks = {};

  // Each series' episodes sorted by season and episode.
  constexpr std::size_t kSeriesPerTask = 256;
  forEachOnThreads((builders.size() + kSeriesPerTask - 1) / kSeriesPerTask, threads, [&](std::size_t task) {
    const std::size_t end = std::min(builders.size(), (task + 1) * kSeriesPerTask);
    for (std::size_t s = task * kSeriesPerTask; s < end; ++s) {
      Episode* first = episodes + seriesStarts[s];
      std::stable_sort(first, first + builders[s].count, [](const Episode& a, const Episode& b) {
        const int seasonA = a.season.value_or(0);
        const int seasonB = b.season.value_or(0);
        if (seasonA != seasonB) return seasonA < seasonB;
        return a.episode.value_or(0) < b.episode.value_or(0);
      });
    }
  });

  std::size_t groupTotal = 0;
  for (const auto& builder : builders) groupTotal += builder.groups.size();
  catalog.seriesGroupPool_.reserve(groupTotal);
  catalog.series_.reserve(builders.size());
  for (std::size_t b = 0; b < builders.size(); ++b) {
    const SeriesBuilder& builder = builders[b];
    const std::size_t groupStart = catalog.seriesGroupPool_.size();
    catalog.seriesGroupPool_.insert(catalog.seriesGroupPool_.end(), builder.groups.begin(), builder.groups.end());
    catalog.series_.emplace_back(
        builder.title, std::span<const Episode>(episodes + seriesStarts[b], builder.count),
        std::span<const std::string_view>(catalog.seriesGroupPool_.data() + groupStart, builder.groups.size()),
        builder.logo);
  }
  builders.clear();

  // Series categories.
  GroupCounter seriesGroups;
  for (const Series& series : catalog.series_) {
    if (series.groups().empty()) {
      seriesGroups.add(std::nullopt);
    } else {
      for (const std::string_view group : series.groups()) seriesGroups.add(group);
    }
  }
  catalog.seriesPool_.resize(seriesGroups.total());
  catalog.seriesCategories_ = seriesGroups.layOut(catalog.seriesPool_.data(), 0);
  // Numbers repeat in the order they were given above.
  GroupCounter renumber;
  for (const Series& series : catalog.series_) {
    if (series.groups().empty()) {
      catalog.seriesPool_[seriesGroups.cursor(kUnnamed)++] = &series;
    } else {
      for (const std::string_view group : series.groups()) {
        catalog.seriesPool_[seriesGroups.cursor(renumber.add(group))++] = &series;
      }
    }
  }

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

Catalog::Catalog(std::shared_ptr<const ChannelList> channels, const CatalogParts& parts)
    : channels_(channels ? std::move(channels) : std::make_shared<const ChannelList>()) {
  const Channel* first = channels_->data();
  const Channel* end = first + channels_->size();
  const std::less<const Channel*> before;
  const auto check = [&](const Channel* c) {
    if (before(c, first) || !before(c, end)) throw std::invalid_argument("Catalog: channel outside the channel list");
    return c;
  };

  std::size_t total = parts.live.size() + parts.movies.size();
  for (const auto& g : parts.liveCategories) total += g.items.size();
  for (const auto& g : parts.movieCategories) total += g.items.size();
  channelPool_.reserve(total);
  const auto append = [&](const std::vector<const Channel*>& items) {
    const std::size_t start = channelPool_.size();
    for (const Channel* c : items) channelPool_.push_back(check(c));
    return std::span<const Channel* const>(channelPool_.data() + start, items.size());
  };
  live_ = append(parts.live);
  movies_ = append(parts.movies);
  for (const auto& g : parts.liveCategories) liveCategories_.push_back(ChannelCategory{g.name, append(g.items)});
  for (const auto& g : parts.movieCategories) movieCategories_.push_back(ChannelCategory{g.name, append(g.items)});

  std::size_t episodes = 0;
  std::size_t groups = 0;
  for (const auto& s : parts.series) {
    episodes += s.episodes.size();
    groups += s.groups.size();
  }
  episodePool_.reserve(episodes);
  seriesGroupPool_.reserve(groups);
  series_.reserve(parts.series.size());
  const auto own = [this](const std::string& text) -> std::string_view { return ownedTexts_.emplace_back(text); };
  for (const auto& s : parts.series) {
    const std::size_t start = episodePool_.size();
    for (const Episode& e : s.episodes) {
      check(e.channel);
      episodePool_.push_back(e);
    }
    const std::size_t groupStart = seriesGroupPool_.size();
    for (const auto& group : s.groups) seriesGroupPool_.push_back(own(group));
    series_.emplace_back(own(s.title), std::span<const Episode>(episodePool_.data() + start, s.episodes.size()),
                         std::span<const std::string_view>(seriesGroupPool_.data() + groupStart, s.groups.size()),
                         s.logo ? std::optional<std::string_view>(own(*s.logo)) : std::nullopt);
  }

  std::size_t seriesItems = 0;
  for (const auto& g : parts.seriesCategories) seriesItems += g.items.size();
  seriesPool_.reserve(seriesItems);
  for (const auto& g : parts.seriesCategories) {
    const std::size_t start = seriesPool_.size();
    for (std::size_t index : g.items) {
      if (index >= series_.size()) throw std::invalid_argument("Catalog: series outside the series list");
      seriesPool_.push_back(&series_[index]);
    }
    seriesCategories_.push_back(
        SeriesCategory{g.name, std::span<const Series* const>(seriesPool_.data() + start, g.items.size())});
  }
}

Catalog::Catalog(std::shared_ptr<const ChannelList> channels, CatalogIndexes&& stored)
    : channels_(channels ? std::move(channels) : std::make_shared<const ChannelList>()) {
  using Range = CatalogIndexes::Range;
  const Channel* first = channels_->data();
  const std::size_t channelCount = channels_->size();
  const auto numbersOf = [&stored](const Range& range) {
    if (range.offset > stored.numbers.size() || range.count > stored.numbers.size() - range.offset) {
      throw std::invalid_argument("Catalog: range outside the stored indexes");
    }
    return std::span<const std::uint32_t>(stored.numbers.data() + range.offset, range.count);
  };
  const auto channelAt = [&](std::uint32_t index) {
    if (index >= channelCount) throw std::invalid_argument("Catalog: channel outside the channel list");
    return first + index;
  };

  std::size_t total = stored.live.count + stored.movies.count;
  for (const auto& g : stored.liveCategories) total += g.items.count;
  for (const auto& g : stored.movieCategories) total += g.items.count;
  channelPool_.reserve(total);
  const auto append = [&](const Range& range) {
    const std::span<const std::uint32_t> indexes = numbersOf(range);
    const std::size_t start = channelPool_.size();
    for (const std::uint32_t index : indexes) channelPool_.push_back(channelAt(index));
    return std::span<const Channel* const>(channelPool_.data() + start, indexes.size());
  };
  live_ = append(stored.live);
  movies_ = append(stored.movies);
  liveCategories_.reserve(stored.liveCategories.size());
  for (auto& g : stored.liveCategories) liveCategories_.push_back(ChannelCategory{std::move(g.name), append(g.items)});
  movieCategories_.reserve(stored.movieCategories.size());
  for (auto& g : stored.movieCategories)
    movieCategories_.push_back(ChannelCategory{std::move(g.name), append(g.items)});

  std::size_t episodes = 0;
  std::size_t groups = 0;
  for (const auto& s : stored.series) {
    if (s.episodes.offset > stored.episodes.size() || s.episodes.count > stored.episodes.size() - s.episodes.offset) {
      throw std::invalid_argument("Catalog: range outside the stored episodes");
    }
    episodes += s.episodes.count;
    groups += s.groups.size();
  }
  episodePool_.reserve(episodes);
  seriesGroupPool_.reserve(groups);
  series_.reserve(stored.series.size());
  const auto own = [this](std::string& text) -> std::string_view { return ownedTexts_.emplace_back(std::move(text)); };
  for (auto& s : stored.series) {
    const std::size_t start = episodePool_.size();
    for (std::size_t i = 0; i < s.episodes.count; ++i) {
      const CatalogIndexes::StoredEpisode& e = stored.episodes[s.episodes.offset + i];
      episodePool_.push_back(Episode{channelAt(e.channel), e.season, e.episode});
    }
    const std::size_t groupStart = seriesGroupPool_.size();
    for (auto& group : s.groups) seriesGroupPool_.push_back(own(group));
    const std::string_view title = own(s.title);
    series_.emplace_back(title, std::span<const Episode>(episodePool_.data() + start, s.episodes.count),
                         std::span<const std::string_view>(seriesGroupPool_.data() + groupStart, s.groups.size()),
                         s.logo ? std::optional<std::string_view>(own(*s.logo)) : std::nullopt);
  }

  std::size_t seriesItems = 0;
  for (const auto& g : stored.seriesCategories) seriesItems += g.items.count;
  seriesPool_.reserve(seriesItems);
  seriesCategories_.reserve(stored.seriesCategories.size());
  for (auto& g : stored.seriesCategories) {
    const std::span<const std::uint32_t> indexes = numbersOf(g.items);
    const std::size_t start = seriesPool_.size();
    for (const std::uint32_t index : indexes) {
      if (index >= series_.size()) throw std::invalid_argument("Catalog: series outside the series list");
      seriesPool_.push_back(&series_[index]);
    }
    seriesCategories_.push_back(
        SeriesCategory{std::move(g.name), std::span<const Series* const>(seriesPool_.data() + start, indexes.size())});
  }
}

}  // namespace tavero

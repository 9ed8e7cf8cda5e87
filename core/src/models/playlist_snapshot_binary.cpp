// The snapshot format, binary: the layout described in playlist_snapshot.h,
// written and read with the entry list cut into pieces that several threads
// encode and decode at once.
#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "models/playlist_snapshot.h"
#include "models/playlist_snapshot_rows.h"
#include "util/parallel.h"
#include "util/utf8.h"

namespace tavero {

namespace {

// Entries per piece: small enough that eight threads share a large list
// evenly, large enough that a piece costs far more than handing it out.
constexpr std::size_t kEntriesPerPiece = 8192;
constexpr unsigned kMaxThreads = 8;

// Entry flags.
enum : std::uint8_t {
  kTvgId = 1,
  kTvgName = 2,
  kLogo = 4,
  kGroup = 8,
  kNumber = 16,
  kHeaders = 32,
  kCatchup = 64,
  kTvgNameIsName = 128,
};
// Catch-up flags.
enum : std::uint8_t { kMode = 1, kDays = 2, kSource = 4 };

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

unsigned threadsFor(std::size_t pieces) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<std::size_t>({cores, kMaxThreads, pieces}));
}

template <typename T>
T fromLittle(T value) noexcept {
  if constexpr (std::endian::native == std::endian::big) {
    T swapped{};
    auto* in = reinterpret_cast<const unsigned char*>(&value);
    auto* out = reinterpret_cast<unsigned char*>(&swapped);
    for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = in[sizeof(T) - 1 - i];
    return swapped;
  } else {
    return value;
  }
}

// Appends little-endian integers and length-prefixed texts.
class Bytes {
 public:
  explicit Bytes(std::string& out) : out_(out) {}

  template <typename T>
  void put(T value) {
    const T little = fromLittle(value);
    out_.append(reinterpret_cast<const char*>(&little), sizeof little);
  }
  void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u32(std::uint32_t v) { put(v); }
  void u64(std::uint64_t v) { put(v); }
  void i64(std::int64_t v) { put(v); }

  static std::uint32_t length(std::size_t size) {
    if (size >= kNone) throw std::length_error("snapshot text too long");
    return static_cast<std::uint32_t>(size);
  }
  // A text stored with its length in front; not UTF-8 texts are repaired.
  void text(std::string_view t) {
    if (!isValidUtf8(t)) {
      const std::string repaired = decodeUtf8Lenient(std::string(t));
      u32(length(repaired.size()));
      out_.append(repaired);
      return;
    }
    u32(length(t.size()));
    out_.append(t);
  }
  void optionalText(std::optional<std::string_view> t) {
    u8(t ? 1 : 0);
    if (t) text(*t);
  }
  void texts(const std::vector<std::string>& list) {
    u32(length(list.size()));
    for (const auto& t : list) text(t);
  }
  void map(const StringMap& m) {
    u32(length(m.size()));
    for (const auto& [key, value] : m) {
      text(key);
      text(value);
    }
  }

 private:
  std::string& out_;
};

// Reads what Bytes wrote; every read checks the bounds, and after the first
// failure every read fails.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  bool ok() const noexcept { return ok_; }
  bool atEnd() const noexcept { return ok_ && p_ == end_; }
  std::size_t left() const noexcept { return static_cast<std::size_t>(end_ - p_); }
  const char* position() const noexcept { return p_; }

  template <typename T>
  T get() noexcept {
    if (!ok_ || left() < sizeof(T)) {
      ok_ = false;
      return T{};
    }
    T value;
    std::memcpy(&value, p_, sizeof value);
    p_ += sizeof value;
    return fromLittle(value);
  }
  std::uint8_t u8() noexcept { return get<std::uint8_t>(); }
  std::uint32_t u32() noexcept { return get<std::uint32_t>(); }
  std::uint64_t u64() noexcept { return get<std::uint64_t>(); }
  std::int64_t i64() noexcept { return get<std::int64_t>(); }

  std::string_view take(std::size_t size) noexcept {
    if (!ok_ || left() < size) {
      ok_ = false;
      return {};
    }
    const std::string_view out(p_, size);
    p_ += size;
    return out;
  }
  // A length-prefixed text that must be valid UTF-8.
  bool text(std::string& out) {
    const std::string_view t = take(u32());
    if (!ok_ || !isValidUtf8(t)) return fail();
    out.assign(t);
    return true;
  }
  bool optionalText(std::optional<std::string>& out) {
    const std::uint8_t present = u8();
    if (!ok_ || present > 1) return fail();
    if (present == 0) {
      out.reset();
      return true;
    }
    return text(out.emplace());
  }
  // A count of items that each take at least minBytes: a count the bytes
  // cannot hold fails here, before anything is reserved for it.
  bool count(std::size_t& out, std::size_t minBytes) noexcept {
    out = u32();
    if (!ok_ || out > left() / std::max<std::size_t>(minBytes, 1)) return fail();
    return true;
  }
  bool texts(std::vector<std::string>& out) {
    std::size_t n = 0;
    if (!count(n, 4)) return false;
    out.resize(n);
    for (auto& t : out) {
      if (!text(t)) return false;
    }
    return true;
  }
  bool map(StringMap& out) {
    std::size_t n = 0;
    if (!count(n, 8)) return false;
    out.clear();
    for (std::size_t i = 0; i < n; ++i) {
      std::string key;
      std::string value;
      if (!text(key) || !text(value)) return false;
      out.insert_or_assign(std::move(key), std::move(value));
    }
    return true;
  }
  bool fail() noexcept {
    ok_ = false;
    return false;
  }

 private:
  const char* p_;
  const char* end_;
  bool ok_ = true;
};

// ---- Writing ----

// The distinct groups and header maps of one piece, numbered as its entries
// are encoded.
class PieceTables {
 public:
  // The group's number, or kNone for none.
  std::uint32_t group(const SharedText& text) {
    if (!text.hasValue()) return kNone;
    // Neighbours mostly share the group's storage: no lookup then.
    if (lastGroup_ && text.sameStorage(*lastGroup_)) return lastGroupIndex_;
    const auto [it, added] = groupIndex_.try_emplace(text.view(), static_cast<std::uint32_t>(groups_.size()));
    if (added) groups_.push_back(text.view());
    lastGroup_ = &text;
    return lastGroupIndex_ = it->second;
  }
  // The header map's number, or kNone for none.
  std::uint32_t headers(const StringMap& map) {
    if (map.empty()) return kNone;
    if (&map == lastHeaders_) return lastHeadersIndex_;
    auto known = byAddress_.find(&map);
    if (known == byAddress_.end()) {
      const auto [it, added] = byContent_.try_emplace(map, static_cast<std::uint32_t>(headers_.size()));
      if (added) headers_.push_back(&map);
      known = byAddress_.emplace(&map, it->second).first;
    }
    lastHeaders_ = &map;
    return lastHeadersIndex_ = known->second;
  }
  // The tables as a piece starts with them: [text] groups, [[text, text]]
  // header maps.
  void write(std::string& out) const {
    Bytes b(out);
    b.u32(Bytes::length(groups_.size()));
    for (const std::string_view g : groups_) b.text(g);
    b.u32(Bytes::length(headers_.size()));
    for (const StringMap* map : headers_) b.map(*map);
  }

 private:
  std::vector<std::string_view> groups_;
  std::unordered_map<std::string_view, std::uint32_t> groupIndex_;
  const SharedText* lastGroup_ = nullptr;
  std::uint32_t lastGroupIndex_ = kNone;
  std::vector<const StringMap*> headers_;
  std::map<StringMap, std::uint32_t, std::less<>> byContent_;
  std::unordered_map<const StringMap*, std::uint32_t> byAddress_;
  const StringMap* lastHeaders_ = nullptr;
  std::uint32_t lastHeadersIndex_ = kNone;
};

// One piece of the entry list, encoded: its tables, then each entry's
// record followed by its texts.
struct EncodedPiece {
  std::size_t first = 0;
  std::size_t count = 0;
  std::string tables;
  std::string bytes;
};

void encodePiece(const ChannelList& channels, EncodedPiece& piece) {
  PieceTables tables;
  std::size_t reserve = 0;
  for (std::size_t i = piece.first; i < piece.first + piece.count; ++i) {
    const Channel& c = channels[i];
    reserve += 48 + c.name().size() + c.url().size() + c.tvgId().value_or("").size() + c.tvgName().value_or("").size() +
               c.logo().value_or("").size();
  }
  piece.bytes.clear();
  piece.bytes.reserve(reserve);
  Bytes out(piece.bytes);
  // The entry's texts in order, each repaired when it is not UTF-8.
  std::string_view texts[7];
  std::string repaired[7];
  std::size_t textCount = 0;
  const auto addText = [&](std::string_view t) {
    if (!isValidUtf8(t)) {
      repaired[textCount] = decodeUtf8Lenient(std::string(t));
      t = repaired[textCount];
    }
    texts[textCount++] = t;
    out.u32(Bytes::length(t.size()));
  };
  for (std::size_t i = piece.first; i < piece.first + piece.count; ++i) {
    const Channel& c = channels[i];
    const std::optional<std::string_view> tvgName = c.tvgName();
    const bool tvgNameIsName = tvgName && *tvgName == c.name();
    const auto& catchup = c.catchup();
    std::uint8_t flags = 0;
    if (c.tvgId()) flags |= kTvgId;
    if (tvgName) flags |= tvgNameIsName ? kTvgNameIsName : kTvgName;
    if (c.logo()) flags |= kLogo;
    const std::uint32_t group = tables.group(c.sharedGroup());
    const std::uint32_t headers = tables.headers(c.headers());
    if (group != kNone) flags |= kGroup;
    if (c.number()) flags |= kNumber;
    if (headers != kNone) flags |= kHeaders;
    if (catchup) flags |= kCatchup;
    textCount = 0;
    out.u8(flags);
    addText(c.name());
    addText(c.url());
    if (flags & kTvgId) addText(*c.tvgId());
    if (flags & kTvgName) addText(*tvgName);
    if (flags & kLogo) addText(*c.logo());
    if (flags & kGroup) out.u32(group);
    if (flags & kNumber) out.i64(*c.number());
    if (flags & kHeaders) out.u32(headers);
    if (flags & kCatchup) {
      std::uint8_t cu = 0;
      if (catchup->mode) cu |= kMode;
      if (catchup->days) cu |= kDays;
      if (catchup->source) cu |= kSource;
      out.u8(cu);
      if (catchup->mode) addText(*catchup->mode);
      if (catchup->days) out.i64(*catchup->days);
      if (catchup->source) addText(*catchup->source);
    }
    for (std::size_t t = 0; t < textCount; ++t) piece.bytes.append(texts[t]);
  }
  piece.tables.clear();
  tables.write(piece.tables);
}

[[noreturn]] void notInList() { throw std::logic_error("Canal del reparto que no está en la lista"); }

std::string encodeCatalog(const Playlist& playlist) {
  const Catalog& catalog = playlist.catalog();
  const ChannelList& channels = playlist.channels();
  const auto beginAddress = reinterpret_cast<std::uintptr_t>(channels.data());
  const std::size_t count = channels.size();
  const auto indexOf = [&](const Channel* channel) -> std::uint32_t {
    const auto address = reinterpret_cast<std::uintptr_t>(channel);
    if (channel == nullptr || address < beginAddress || address >= beginAddress + count * sizeof(Channel) ||
        (address - beginAddress) % sizeof(Channel) != 0) {
      notInList();
    }
    return static_cast<std::uint32_t>((address - beginAddress) / sizeof(Channel));
  };

  std::string out;
  Bytes b(out);
  const auto indexes = [&](std::span<const Channel* const> items) {
    b.u32(Bytes::length(items.size()));
    const std::size_t start = out.size();
    out.resize(start + items.size() * 4);
    char* p = out.data() + start;
    for (const Channel* item : items) {
      const std::uint32_t little = fromLittle(indexOf(item));
      std::memcpy(p, &little, 4);
      p += 4;
    }
  };
  const auto categories = [&](const std::vector<ChannelCategory>& list) {
    b.u32(Bytes::length(list.size()));
    for (const ChannelCategory& category : list) {
      b.optionalText(category.name ? std::optional<std::string_view>(*category.name) : std::nullopt);
      indexes(category.items);
    }
  };
  out.reserve((catalog.live().size() + catalog.movies().size()) * 8 + 4096);
  indexes(catalog.live());
  categories(catalog.liveCategories());
  indexes(catalog.movies());
  categories(catalog.movieCategories());

  const std::vector<Series>& series = catalog.series();
  b.u32(Bytes::length(series.size()));
  for (const Series& s : series) {
    b.text(s.title());
    b.u32(Bytes::length(s.groups().size()));
    for (const std::string_view group : s.groups()) b.text(group);
    b.optionalText(s.logo());
    b.u32(Bytes::length(s.episodes().size()));
    for (const Episode& e : s.episodes()) {
      b.u32(indexOf(e.channel));
      b.u8(static_cast<std::uint8_t>((e.season ? 1 : 0) | (e.episode ? 2 : 0)));
      b.put<std::int32_t>(e.season.value_or(0));
      b.put<std::int32_t>(e.episode.value_or(0));
    }
  }
  const Series* firstSeries = series.data();
  b.u32(Bytes::length(catalog.seriesCategories().size()));
  for (const SeriesCategory& category : catalog.seriesCategories()) {
    b.optionalText(category.name ? std::optional<std::string_view>(*category.name) : std::nullopt);
    b.u32(Bytes::length(category.items.size()));
    for (const Series* item : category.items) {
      if (item < firstSeries || item >= firstSeries + series.size()) {
        throw std::logic_error("Serie del reparto que no está en la lista");
      }
      b.u32(static_cast<std::uint32_t>(item - firstSeries));
    }
  }
  return out;
}

// ---- Reading ----

// Where a snapshot's bytes lie: inside the reusable chunk of `owner`, from
// `offset` of it, when the entries may be stored over the bytes already
// read; owner is null otherwise.
struct ChunkPlace {
  const ChannelArena* owner = nullptr;
  std::size_t offset = 0;
};

// A list of `count` empty entries to be filled in place: moved-from
// entries, which read as empty and cost nothing to make or to replace.
ChannelList emptyChannels(std::size_t count) {
  Channel empty("", "");
  Channel taken(std::move(empty));
  ChannelList out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.emplace_back(std::move(empty));
  return out;
}

struct PieceRef {
  std::size_t first = 0;  // the index of its first entry
  std::size_t count = 0;
  std::string_view bytes;
};

// Decodes pieces, each entry into its place in the list.
class PieceDecoder {
 public:
  PieceDecoder(ChunkPlace place, const char* base) : place_(place), base_(base) {}

  // Decodes one piece into out[first, first + count); false when it is not
  // one well-formed piece of `count` entries.
  bool decode(const PieceRef& piece, ChannelList& out) {
    const std::size_t pieceAt = static_cast<std::size_t>(piece.bytes.data() - base_) + place_.offset;
    ChannelArena arena(place_.owner ? 0 : piece.bytes.size() + piece.count * 24);
    if (place_.owner) arena.shareReusableChunk(*place_.owner, pieceAt, pieceAt + piece.bytes.size());
    Reader r(piece.bytes);
    // The piece's tables: the entries share one copy of each group and map.
    std::vector<std::string> groupTexts;
    std::size_t headerCount = 0;
    if (!r.texts(groupTexts) || !r.count(headerCount, 4)) return false;
    std::vector<SharedText> groups(groupTexts.begin(), groupTexts.end());
    std::vector<std::shared_ptr<const StringMap>> headers(headerCount);
    for (auto& h : headers) {
      StringMap map;
      if (!r.map(map) || map.empty()) return false;
      h = std::make_shared<const StringMap>(std::move(map));
    }
    std::uint32_t sizes[7];
    std::string_view texts[7];
    for (std::size_t i = 0; i < piece.count; ++i) {
      // Every byte of the entry lies at or after entryAt.
      const std::size_t entryAt = pieceAt + static_cast<std::size_t>(r.position() - piece.bytes.data());
      std::size_t textCount = 0;
      const auto size = [&] { sizes[textCount++] = r.u32(); };
      const std::uint8_t flags = r.u8();
      if ((flags & kTvgName) && (flags & kTvgNameIsName)) return false;
      size();  // name
      size();  // url
      if (flags & kTvgId) size();
      if (flags & kTvgName) size();
      if (flags & kLogo) size();
      Channel::Fields fields;
      if (flags & kGroup) {
        const std::uint32_t g = r.u32();
        if (!r.ok() || g >= groups.size()) return false;
        fields.group = groups[g];
      }
      if (flags & kNumber) fields.number = r.i64();
      if (flags & kHeaders) {
        const std::uint32_t h = r.u32();
        if (!r.ok() || h >= headers.size()) return false;
        fields.headers = headers[h];
      }
      std::uint8_t cu = 0;
      std::optional<std::int64_t> days;
      if (flags & kCatchup) {
        cu = r.u8();
        if (!r.ok() || cu > (kMode | kDays | kSource)) return false;
        if (cu & kMode) size();
        if (cu & kDays) days = r.i64();
        if (cu & kSource) size();
      }
      // The texts: one run of valid UTF-8 in which no text starts inside a
      // character (a text cut inside one leaves the rest of it at the start
      // of the next), so each text is valid on its own.
      std::size_t total = 0;
      for (std::size_t t = 0; t < textCount; ++t) total += sizes[t];
      const std::string_view run = r.take(total);
      if (!r.ok() || !isValidUtf8(run)) return false;
      std::size_t at = 0;
      for (std::size_t t = 0; t < textCount; ++t) {
        texts[t] = run.substr(at, sizes[t]);
        if (!texts[t].empty() && (static_cast<unsigned char>(texts[t][0]) & 0xC0) == 0x80) return false;
        at += sizes[t];
      }
      std::size_t next = 2;
      if (flags & kTvgId) fields.tvgId = texts[next++];
      if (flags & kTvgName) fields.tvgName = texts[next++];
      if (flags & kTvgNameIsName) fields.tvgName = texts[0];
      if (flags & kLogo) fields.logo = texts[next++];
      if (flags & kCatchup) {
        CatchupInfo info;
        if (cu & kMode) info.mode.emplace(texts[next++]);
        info.days = days;
        if (cu & kSource) info.source.emplace(texts[next++]);
        fields.catchup = std::move(info);
      }
      if (place_.owner) arena.reuseBelow(entryAt);
      out[piece.first + i] = Channel(texts[0], texts[1], fields, &arena);
    }
    return r.atEnd();
  }

 private:
  ChunkPlace place_;
  const char* base_;
};

bool readIndexList(Reader& r, BulkVector<std::uint32_t>& numbers, CatalogIndexes::Range& range) {
  std::size_t n = 0;
  if (!r.count(n, 4)) return false;
  const std::string_view raw = r.take(n * 4);
  if (!r.ok()) return false;
  range.offset = numbers.size();
  range.count = n;
  numbers.resize(numbers.size() + n);
  std::uint32_t* out = numbers.data() + range.offset;
  if constexpr (std::endian::native == std::endian::little) {
    if (n > 0) std::memcpy(out, raw.data(), n * 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t v;
      std::memcpy(&v, raw.data() + i * 4, 4);
      out[i] = fromLittle(v);
    }
  }
  return true;
}

bool readCategories(Reader& r, BulkVector<std::uint32_t>& numbers, std::vector<CatalogIndexes::Group>& out) {
  std::size_t n = 0;
  if (!r.count(n, 5)) return false;
  out.resize(n);
  for (auto& group : out) {
    if (!r.optionalText(group.name) || !readIndexList(r, numbers, group.items)) return false;
  }
  return true;
}

bool readCatalog(Reader& r, CatalogIndexes& stored) {
  if (!readIndexList(r, stored.numbers, stored.live) || !readCategories(r, stored.numbers, stored.liveCategories) ||
      !readIndexList(r, stored.numbers, stored.movies) || !readCategories(r, stored.numbers, stored.movieCategories)) {
    return false;
  }
  std::size_t seriesCount = 0;
  if (!r.count(seriesCount, 13)) return false;
  stored.series.resize(seriesCount);
  for (auto& s : stored.series) {
    std::size_t groups = 0;
    if (!r.text(s.title) || !r.count(groups, 4)) return false;
    s.groups.resize(groups);
    for (auto& g : s.groups) {
      if (!r.text(g)) return false;
    }
    std::size_t episodes = 0;
    if (!r.optionalText(s.logo) || !r.count(episodes, 13)) return false;
    s.episodes.offset = stored.episodes.size();
    s.episodes.count = episodes;
    for (std::size_t e = 0; e < episodes; ++e) {
      CatalogIndexes::StoredEpisode& episode = stored.episodes.emplace_back();
      episode.channel = r.u32();
      const std::uint8_t present = r.u8();
      const auto season = r.get<std::int32_t>();
      const auto number = r.get<std::int32_t>();
      if (!r.ok() || present > 3) return false;
      if (present & 1) episode.season = season;
      if (present & 2) episode.episode = number;
    }
  }
  std::size_t categories = 0;
  if (!r.count(categories, 5)) return false;
  stored.seriesCategories.resize(categories);
  for (auto& category : stored.seriesCategories) {
    std::size_t items = 0;
    if (!r.optionalText(category.name) || !r.count(items, 4)) return false;
    category.items.offset = stored.numbers.size();
    category.items.count = items;
    for (std::size_t k = 0; k < items; ++k) stored.numbers.push_back(r.u32());
    if (!r.ok()) return false;
  }
  return true;
}

std::optional<Playlist> decode(std::string_view bytes, ChunkPlace place) {
  // The end: the place of the directory and the size of the whole.
  constexpr std::size_t kHeadBytes = 16;
  constexpr std::size_t kTailBytes = 16;
  if (bytes.size() < kHeadBytes + kTailBytes) return std::nullopt;
  Reader end(bytes.substr(bytes.size() - kTailBytes));
  const std::uint64_t directoryAt = end.u64();
  if (end.u64() != bytes.size() || directoryAt < kHeadBytes || directoryAt > bytes.size() - kTailBytes) {
    return std::nullopt;
  }
  Reader r(bytes.substr(0, static_cast<std::size_t>(directoryAt)));
  if (r.take(kPlaylistSnapshotMagic.size()) != kPlaylistSnapshotMagic) return std::nullopt;
  if (r.u32() != static_cast<std::uint32_t>(kPlaylistSnapshotFormat) || r.u32() != 0) return std::nullopt;

  std::vector<std::string> epgUrls;
  StringMap attributes;
  std::vector<std::string> order;
  if (!r.texts(epgUrls) || !r.map(attributes) || !r.texts(order)) return std::nullopt;
  const std::uint64_t entryCount = r.u64();
  if (!r.ok()) return std::nullopt;

  // The directory of the pieces, which lie back to back from here.
  Reader directory(bytes.substr(static_cast<std::size_t>(directoryAt),
                                bytes.size() - kTailBytes - static_cast<std::size_t>(directoryAt)));
  std::size_t pieceCount = 0;
  if (!directory.count(pieceCount, 12)) return std::nullopt;
  std::vector<PieceRef> pieces(pieceCount);
  std::uint64_t listed = 0;
  for (std::size_t i = 0; i < pieceCount; ++i) {
    pieces[i].first = static_cast<std::size_t>(std::min<std::uint64_t>(listed, bytes.size()));
    pieces[i].count = directory.u32();
    const std::uint64_t size = directory.u64();
    listed += pieces[i].count;
    if (!directory.ok() || size > r.left()) return std::nullopt;
    pieces[i].bytes = r.take(static_cast<std::size_t>(size));
    // An entry takes at least nine bytes.
    if (pieces[i].count > pieces[i].bytes.size() / 9) return std::nullopt;
  }
  if (!directory.atEnd() || listed != entryCount) return std::nullopt;

  // The pieces are decoded by several threads while this one reads the
  // catalog; each entry goes straight to its place in the list.
  ChannelList channels = emptyChannels(static_cast<std::size_t>(entryCount));
  std::vector<char> good(pieceCount, 0);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    PieceDecoder decoder(place, bytes.data());
    for (std::size_t i = next++; i < pieceCount; i = next++) good[i] = decoder.decode(pieces[i], channels) ? 1 : 0;
  };
  CatalogIndexes stored;
  bool catalogRead = false;
  {
    TaskThreads helpers;
    const unsigned threads = threadsFor(pieceCount);
    for (unsigned t = 1; t < threads; ++t) helpers.start(work);
    stored.numbers.reserve(r.left() / 4);
    catalogRead = readCatalog(r, stored) && r.atEnd();
    work();
    helpers.rethrow();
  }
  if (!catalogRead || std::find(good.begin(), good.end(), 0) != good.end()) return std::nullopt;

  auto shared = std::make_shared<const ChannelList>(std::move(channels));
  auto catalog = std::make_shared<const Catalog>(shared, std::move(stored));
  return Playlist(std::move(shared), std::move(epgUrls), std::move(attributes), std::move(order), std::move(catalog));
}

}  // namespace

bool isBinaryPlaylistSnapshot(std::string_view bytes) noexcept {
  return bytes.substr(0, kPlaylistSnapshotMagic.size()) == kPlaylistSnapshotMagic;
}

void writePlaylistSnapshot(const Playlist& playlist, const std::function<void(std::string_view)>& sink) {
  const ChannelList& channels = playlist.channels();
  const std::size_t count = channels.size();
  (void)playlist.catalog();  // built here, not on a helper

  std::string head;
  Bytes b(head);
  head.append(kPlaylistSnapshotMagic);
  b.u32(static_cast<std::uint32_t>(kPlaylistSnapshotFormat));
  b.u32(0);
  b.texts(playlist.epgUrls());
  b.map(playlist.attributes());
  b.texts(playlist.order());
  b.u64(count);
  sink(head);
  std::uint64_t written = head.size();

  // Helpers encode the pieces into a ring of slots, which this thread hands
  // to sink in order; a slot is filled again once sink has had it, so the
  // memory of a few pieces serves the whole list.
  const std::size_t pieceCount = (count + kEntriesPerPiece - 1) / kEntriesPerPiece;
  const unsigned threads = threadsFor(pieceCount);
  const std::size_t slotCount = std::min<std::size_t>(pieceCount, std::size_t{2} * threads);
  std::vector<EncodedPiece> slots(slotCount);
  std::vector<std::uint64_t> pieceBytes(pieceCount);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> ready(pieceCount, 0);
  std::size_t handed = 0;  // pieces sink has had
  bool stop = false;       // sink failed: the helpers leave
  std::atomic<std::size_t> next{0};
  const auto encode = [&](std::size_t i) {
    EncodedPiece& piece = slots[i % slotCount];
    piece.first = i * kEntriesPerPiece;
    piece.count = std::min(kEntriesPerPiece, count - piece.first);
    encodePiece(channels, piece);
  };
  // A helper that gets no thread of its own runs at once on this thread
  // (TaskThreads::start), before anything is handed to sink: waiting for a
  // slot there would wait for ever, so it leaves, and when no helper got a
  // thread this thread encodes the pieces itself.
  const std::thread::id caller = std::this_thread::get_id();
  unsigned helpersWithoutThread = 0;
  const auto work = [&] {
    if (std::this_thread::get_id() == caller) {
      ++helpersWithoutThread;
      return;
    }
    try {
      for (std::size_t i = next++; i < pieceCount; i = next++) {
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return stop || i < handed + slotCount; });
          if (stop) return;
        }
        encode(i);
        {
          const std::lock_guard lock(mutex);
          ready[i] = 1;
        }
        changed.notify_all();
      }
    } catch (...) {
      {
        const std::lock_guard lock(mutex);
        stop = true;
      }
      changed.notify_all();
      throw;
    }
  };
  std::string catalog;
  {
    TaskThreads helpers;
    for (unsigned t = 0; t < threads; ++t) helpers.start(work);
    // The catalog is encoded alongside, to follow the pieces.
    helpers.start([&] { catalog = encodeCatalog(playlist); });
    const bool encodeHere = helpersWithoutThread == threads;
    try {
      for (std::size_t i = 0; i < pieceCount; ++i) {
        if (encodeHere) {
          encode(i);
        } else {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return stop || ready[i] != 0; });
          if (stop) break;
        }
        // The slot stays with this thread until `handed` passes it.
        const EncodedPiece& piece = slots[i % slotCount];
        sink(piece.tables);
        sink(piece.bytes);
        pieceBytes[i] = piece.tables.size() + piece.bytes.size();
        written += pieceBytes[i];
        {
          const std::lock_guard lock(mutex);
          handed = i + 1;
        }
        changed.notify_all();
      }
    } catch (...) {
      {
        const std::lock_guard lock(mutex);
        stop = true;
      }
      changed.notify_all();
      throw;  // the helpers are joined on the way out
    }
    helpers.rethrow();
  }

  sink(catalog);
  written += catalog.size();
  std::string tail;
  Bytes t(tail);
  t.u32(Bytes::length(pieceCount));
  for (std::size_t i = 0; i < pieceCount; ++i) {
    t.u32(static_cast<std::uint32_t>(std::min(kEntriesPerPiece, count - i * kEntriesPerPiece)));
    t.u64(pieceBytes[i]);
  }
  const std::uint64_t directoryAt = written;
  t.u64(directoryAt);
  t.u64(written + tail.size() + 8);
  sink(tail);
}

std::string playlistSnapshotBytes(const Playlist& playlist) {
  std::string out;
  writePlaylistSnapshot(playlist, [&out](std::string_view piece) { out.append(piece); });
  return out;
}

std::optional<Playlist> parsePlaylistSnapshot(std::string_view bytes) {
  try {
    return decode(bytes, {});
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // A catalog the model refuses (an index outside its list), a text too
    // long for an entry.
    return std::nullopt;
  }
}

namespace detail {

std::optional<Playlist> parsePlaylistSnapshotInChunk(std::string_view bytes, const ChannelArena& owner,
                                                     std::size_t offset) {
  try {
    return decode(bytes, ChunkPlace{&owner, offset});
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace detail

}  // namespace tavero

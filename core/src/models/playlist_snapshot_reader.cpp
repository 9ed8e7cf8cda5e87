// The snapshot format, reading: the reader that rebuilds the playlist and
// its catalog, and the entry points that decompress and read a snapshot. The
// entry rows are read in playlist_snapshot_rows.cpp, the writer is in
// playlist_snapshot_writer.cpp, the file operations in
// playlist_snapshot_files.cpp.
#include "models/playlist_snapshot.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "models/playlist_snapshot_rows.h"
#include "util/gunzip_whole.h"
#include "util/json_cursor.h"
#include "util/page_prefetch.h"
#include "util/parallel.h"
#include "util/utf8.h"

namespace tavero {

namespace {

using detail::kMinPartBytes;
using detail::readNullableText;
using detail::readStringMap;
using detail::readText;
using detail::readThreads;
using detail::skipRest;

// Whether text is valid UTF-8, checked in parts on several threads for a
// large text. Parts are cut before an ASCII byte, which never lies inside a
// valid sequence, so the parts are all valid exactly when the whole is.
bool isValidUtf8Split(std::string_view text, unsigned threads) {
  const std::size_t parts = std::min<std::size_t>(threads, text.size() / kMinPartBytes);
  if (parts < 2) return isValidUtf8(text);
  std::vector<std::size_t> cuts{0};
  for (std::size_t i = 1; i < parts; ++i) {
    std::size_t cut = std::max(cuts.back(), text.size() / parts * i);
    while (cut < text.size() && static_cast<unsigned char>(text[cut]) >= 0x80) ++cut;
    cuts.push_back(cut);
  }
  cuts.push_back(text.size());
  std::vector<char> valid(parts, 0);
  {
    TaskThreads helpers;
    for (std::size_t i = 1; i < parts; ++i) {
      helpers.start([&, i] { valid[i] = isValidUtf8(text.substr(cuts[i], cuts[i + 1] - cuts[i])); });
    }
    valid[0] = isValidUtf8(text.substr(0, cuts[1]));
    helpers.rethrow();
  }
  return std::all_of(valid.begin(), valid.end(), [](char v) { return v != 0; });
}

// Readers of the small values that only the members other than the rows use.

bool readStringList(JsonCursor& cursor, std::vector<std::string>& out, std::string& scratch) {
  out.clear();
  if (!cursor.enterArray()) return false;
  while (cursor.nextElement()) {
    if (!readText(cursor, out.emplace_back(), scratch)) return false;
  }
  return !cursor.failed();
}

bool readSmallInt(JsonCursor& cursor, std::optional<int>& out) {
  if (cursor.tryNull()) {
    out.reset();
    return true;
  }
  std::int64_t value = 0;
  if (!cursor.readInt64(value)) return false;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return false;
  out = static_cast<int>(value);
  return true;
}

class SnapshotReader {
 public:
  // reuseText: text is the reusable chunk of arena, which may then store the
  // channel texts over the rows already read. parallel: large entry lists
  // may be read by several threads.
  // validUtf8: the caller has checked the text; otherwise the reader does,
  // before it returns anything.
  SnapshotReader(std::string_view text, ChannelArena& arena, bool reuseText, bool parallel, bool validUtf8)
      : text_(text), cursor_(text), arena_(arena), reuseText_(reuseText), parallel_(parallel), validUtf8_(validUtf8) {}

  std::optional<Playlist> read() {
    if (!cursor_.enterObject() || !readMembers()) return std::nullopt;
    if (cursor_.failed() || !cursor_.atEnd() || seen_ != kAll) return std::nullopt;
    // Read before it was checked, which a cursor does safely, when the entry
    // list was not split.
    if (!validUtf8_ && !isValidUtf8Split(text_, readThreads())) return std::nullopt;
    return build();
  }

  // The entry list was read by several threads from guessed places that
  // proved wrong: the text must be read again by one thread (decompressed
  // again first when entries were stored over it).
  bool needsRetry() const noexcept { return needsRetry_; }

 private:
  enum : unsigned {
    kV = 1u << 0,
    kEpg = 1u << 1,
    kAttrs = 1u << 2,
    kOrder = 1u << 3,
    kCh = 1u << 4,
    kLive = 1u << 5,
    kLiveCats = 1u << 6,
    kMovies = 1u << 7,
    kMovieCats = 1u << 8,
    kSeries = 1u << 9,
    kSeriesCats = 1u << 10,
    kAll = (1u << 11) - 1,
  };

  // The members of the top object, up to and with its "}".
  bool readMembers() {
    std::string_view key;
    std::string keyScratch;
    while (cursor_.nextKey(key, keyScratch)) {
      bool ok = false;
      if (key == "v") {
        std::int64_t version = 0;
        ok = cursor_.readInt64(version) && version == kPlaylistSnapshotVersion;
        seen_ |= kV;
      } else if (key == "epg") {
        ok = readStringList(cursor_, epgUrls_, scratch_);
        seen_ |= kEpg;
      } else if (key == "attrs") {
        ok = readStringMap(cursor_, attributes_, keyScratch_, scratch_);
        seen_ |= kAttrs;
      } else if (key == "order") {
        ok = readStringList(cursor_, order_, scratch_);
        seen_ |= kOrder;
      } else if (key == "ch") {
        ok = readChannels();
        seen_ |= kCh;
      } else if (key == "live") {
        ok = readIndexes(stored_.live);
        seen_ |= kLive;
      } else if (key == "liveCats") {
        ok = readCategories(stored_.liveCategories);
        seen_ |= kLiveCats;
      } else if (key == "movies") {
        ok = readIndexes(stored_.movies);
        seen_ |= kMovies;
      } else if (key == "movieCats") {
        ok = readCategories(stored_.movieCategories);
        seen_ |= kMovieCats;
      } else if (key == "series") {
        ok = readSeries();
        seen_ |= kSeries;
      } else if (key == "seriesCats") {
        ok = readCategories(stored_.seriesCategories);
        seen_ |= kSeriesCats;
      } else {
        ok = cursor_.skipValue();
      }
      if (!ok) return false;
      // The members after the entry list were read along with it.
      if (membersDone_) return true;
    }
    return !cursor_.failed();
  }

  // Every index list goes to the end of one shared array, reserved once from
  // the bytes left (an index takes at least two: a digit and a separator);
  // untouched reserved pages cost nothing.
  void reserveNumbers() {
    if (stored_.numbers.capacity() == 0) {
      stored_.numbers.reserve(std::min<std::size_t>(cursor_.remaining() / 2 + 1, std::size_t{1} << 24));
    }
  }

  bool readIndexes(CatalogIndexes::Range& out) {
    reserveNumbers();
    BulkVector<std::uint32_t>& numbers = stored_.numbers;
    out.offset = numbers.size();
    // A larger index lies outside any list.
    if (!cursor_.readUnsignedArray(std::numeric_limits<std::uint32_t>::max(), [&numbers](std::uint64_t index) {
          numbers.push_back(static_cast<std::uint32_t>(index));
        })) {
      return false;
    }
    out.count = numbers.size() - out.offset;
    return true;
  }

  bool readCategories(std::vector<CatalogIndexes::Group>& out) {
    out.clear();
    if (!cursor_.enterArray()) return false;
    while (cursor_.nextElement()) {
      CatalogIndexes::Group& row = out.emplace_back();
      if (!cursor_.enterArray()) return false;
      if (!cursor_.nextElement() || !readNullableText(cursor_, row.name, scratch_)) return false;
      if (!cursor_.nextElement() || !readIndexes(row.items)) return false;
      if (!skipRest(cursor_)) return false;
    }
    return !cursor_.failed();
  }

  bool readSeries() {
    stored_.series.clear();
    if (!cursor_.enterArray()) return false;
    if (stored_.episodes.capacity() == 0) {
      // An episode row takes at least eight bytes: "[0,0,0],".
      stored_.episodes.reserve(std::min<std::size_t>(cursor_.remaining() / 8 + 1, std::size_t{1} << 22));
    }
    while (cursor_.nextElement()) {
      CatalogIndexes::SeriesEntry& row = stored_.series.emplace_back();
      if (!cursor_.enterArray()) return false;
      if (!cursor_.nextElement() || !readText(cursor_, row.title, scratch_)) return false;
      if (!cursor_.nextElement() || !readStringList(cursor_, row.groups, scratch_)) return false;
      if (!cursor_.nextElement() || !readNullableText(cursor_, row.logo, scratch_)) return false;
      if (!cursor_.nextElement() || !cursor_.enterArray()) return false;
      row.episodes.offset = stored_.episodes.size();
      while (cursor_.nextElement()) {
        CatalogIndexes::StoredEpisode& episode = stored_.episodes.emplace_back();
        if (const std::size_t end = compactEpisode(cursor_.position(), episode)) {
          cursor_.resumeAt(end);
          continue;
        }
        std::int64_t channel = 0;
        if (!cursor_.enterArray()) return false;
        if (!cursor_.nextElement() || !cursor_.readInt64(channel)) return false;
        if (channel < 0 || channel > std::numeric_limits<std::uint32_t>::max()) return false;
        episode.channel = static_cast<std::uint32_t>(channel);
        if (!cursor_.nextElement() || !readSmallInt(cursor_, episode.season)) return false;
        if (!cursor_.nextElement() || !readSmallInt(cursor_, episode.episode)) return false;
        if (!skipRest(cursor_)) return false;
      }
      row.episodes.count = stored_.episodes.size() - row.episodes.offset;
      if (cursor_.failed() || !skipRest(cursor_)) return false;
    }
    return !cursor_.failed();
  }

  // An episode row as the writer writes it, "[12,1,null]", read straight
  // from the text: the position after it, or 0 when the row is written any
  // other way (the cursor then reads it).
  std::size_t compactEpisode(std::size_t at, CatalogIndexes::StoredEpisode& out) const noexcept {
    const char* data = text_.data();
    const std::size_t size = text_.size();
    // Digits without a leading zero, at most max.
    const auto number = [&](std::size_t& i, std::uint64_t max, std::uint64_t& value) {
      const std::size_t start = i;
      value = 0;
      while (i < size && data[i] >= '0' && data[i] <= '9' && i - start < 10) {
        value = value * 10 + static_cast<std::uint64_t>(data[i] - '0');
        ++i;
      }
      return i > start && (data[start] != '0' || i - start == 1) && value <= max;
    };
    const auto numberOrNull = [&](std::size_t& i, std::optional<int>& value) {
      if (size - i >= 4 && std::memcmp(data + i, "null", 4) == 0) {
        i += 4;
        value.reset();
        return true;
      }
      std::uint64_t v = 0;
      if (!number(i, static_cast<std::uint64_t>(std::numeric_limits<int>::max()), v)) return false;
      value = static_cast<int>(v);
      return true;
    };
    std::size_t i = at;
    std::uint64_t channel = 0;
    if (i >= size || data[i] != '[') return 0;
    ++i;
    if (!number(i, std::numeric_limits<std::uint32_t>::max(), channel)) return 0;
    if (i >= size || data[i] != ',') return 0;
    ++i;
    if (!numberOrNull(i, out.season)) return 0;
    if (i >= size || data[i] != ',') return 0;
    ++i;
    if (!numberOrNull(i, out.episode)) return 0;
    if (i >= size || data[i] != ']') return 0;
    out.channel = static_cast<std::uint32_t>(channel);
    return i + 1;
  }

  bool readChannels() {
    if (readingTail_) {
      // A second entry list among the members read alongside the first:
      // never written so, and read by one thread.
      needsRetry_ = true;
      return false;
    }
    channels_.clear();
    if (parallel_) {
      const PartsOutcome outcome = readChannelsInParts();
      if (outcome == PartsOutcome::read) return true;
      if (outcome == PartsOutcome::damaged) return false;
      if (outcome == PartsOutcome::misguessed) {
        needsRetry_ = true;
        return false;
      }
    }
    return detail::readRowList(cursor_, arena_, reuseText_, channels_);
  }

  enum class PartsOutcome { notSplit, read, damaged, misguessed };

  // Reads the entry list in parts on several threads when it is large. The
  // cursor stays where it is unless the list was read.
  PartsOutcome readChannelsInParts() {
    const unsigned threads = readThreads();
    if (threads < 2) return PartsOutcome::notSplit;
    detail::RowListInParts parts(text_, cursor_.position(), threads);
    if (!parts.planned()) return PartsOutcome::notSplit;
    const std::size_t listEnd = parts.listEnd();
    const bool tailAlongside = parts.tailAlongside();
    bool tailRead = false;
    parts.read(cursor_.depth() + 1, reuseText_ ? &arena_ : nullptr, [&] {
      cursor_.resumeAt(listEnd + 1);
      readingTail_ = true;
      tailRead = readMembers();
      readingTail_ = false;
    });

    if (!parts.validUtf8()) return PartsOutcome::damaged;
    validUtf8_ = true;
    switch (parts.chain()) {
      case detail::RowListInParts::Chain::damaged:
        return PartsOutcome::damaged;
      case detail::RowListInParts::Chain::misguessed:
        return PartsOutcome::misguessed;
      case detail::RowListInParts::Chain::whole:
        break;
    }
    if (tailAlongside) {
      // The members after the list were read from the right place only
      // when the list ends where it was guessed to.
      if (needsRetry_ || parts.after() != listEnd + 1) return PartsOutcome::misguessed;
      if (!tailRead) return PartsOutcome::damaged;
      membersDone_ = true;
    } else {
      // Past the list, as if this cursor had read it.
      cursor_.resumeAt(parts.after());
    }
    parts.moveInto(channels_);
    return PartsOutcome::read;
  }

  std::optional<Playlist> build() {
    auto channels = std::make_shared<const ChannelList>(std::move(channels_));
    auto catalog = std::make_shared<const Catalog>(channels, std::move(stored_));
    return Playlist(std::move(channels), std::move(epgUrls_), std::move(attributes_), std::move(order_),
                    std::move(catalog));
  }

  std::string_view text_;
  JsonCursor cursor_;
  ChannelArena& arena_;
  bool reuseText_;
  bool parallel_;
  bool validUtf8_;
  bool needsRetry_ = false;
  bool readingTail_ = false;  // reading the members after the entry list alongside it
  bool membersDone_ = false;  // those members are read
  std::string scratch_;
  std::string keyScratch_;
  unsigned seen_ = 0;

  std::vector<std::string> epgUrls_;
  StringMap attributes_;
  std::vector<std::string> order_;
  ChannelList channels_;
  CatalogIndexes stored_;
};

// Failures of the text read as nothing; retry tells that the text must be
// decompressed again and read without threads (see needsRetry).
std::optional<Playlist> parseText(std::string_view text, ChannelArena& arena, bool reuseText, bool parallel,
                                  bool& retry) {
  retry = false;
  // A text that may be split is checked in parts by the threads that read
  // it (see SnapshotReader).
  const bool checkLater = parallel && text.size() >= 2 * kMinPartBytes;
  if (!checkLater && !isValidUtf8(text)) return std::nullopt;
  try {
    SnapshotReader reader(text, arena, reuseText, parallel, !checkLater);
    std::optional<Playlist> playlist = reader.read();
    retry = reader.needsRetry();
    return playlist;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // A catalog the model refuses (an index outside its list).
    return std::nullopt;
  }
}

}  // namespace

std::optional<Playlist> parsePlaylistJson(std::string_view text) {
  ChannelArena arena(text.size());
  bool retry = false;
  std::optional<Playlist> playlist = parseText(text, arena, false, true, retry);
  if (!retry) return playlist;
  return parseText(text, arena, false, false, retry);
}

std::optional<Playlist> readPlaylistSnapshotGzip(SnapshotBytesSource& source, std::size_t maxJsonBytes) {
  // A second round only when the first one, on several threads, has to be
  // redone by one.
  for (const bool parallel : {true, false}) {
    const std::optional<std::string_view> bytes = source.load();
    if (!bytes) return std::nullopt;
    if (const auto size = gzipAnnouncedSize(*bytes); size && *size > 0 && *size <= maxJsonBytes) {
      // The text is decompressed into the arena, whose channel texts then
      // overwrite the rows already read: the memory of the text is claimed
      // once and serves twice.
      ChannelArena arena(*size);
      char* text = arena.makeReusableChunk(*size);
      bool decompressed = false;
      {
        const PagePrefetcher prefetch(text, parallel ? *size : 0, readThreads() - 1);
        decompressed = gunzipExactInto(*bytes, text, *size);
      }
      if (decompressed) {
        source.release();
        bool retry = false;
        std::optional<Playlist> playlist = parseText(std::string_view(text, *size), arena, true, parallel, retry);
        if (!retry) return playlist;
        continue;
      }
    }
    const GunzipBuffer text = gunzipWhole(*bytes, maxJsonBytes);
    source.release();
    return parsePlaylistJson(text.view());
  }
  return std::nullopt;
}

std::optional<Playlist> parsePlaylistSnapshotBytes(std::string gzipBytes, std::size_t maxJsonBytes) {
  // The bytes stay until the read is over, for a second round.
  class Held final : public SnapshotBytesSource {
   public:
    explicit Held(const std::string& bytes) : bytes_(bytes) {}
    std::optional<std::string_view> load() override { return std::string_view(bytes_); }
    void release() noexcept override {}

   private:
    const std::string& bytes_;
  } source(gzipBytes);
  return readPlaylistSnapshotGzip(source, maxJsonBytes);
}

std::optional<Playlist> playlistFromJson(const OrderedJson& value) {
  if (!value.is_object()) return std::nullopt;
  return parsePlaylistJson(dumpJson(value));
}

}  // namespace tavero

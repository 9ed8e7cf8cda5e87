// The snapshot format: the streaming JSON writer and the reader that rebuilds
// the playlist and its catalog. The file operations are in
// playlist_snapshot_files.cpp.
#include "models/playlist_snapshot.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <unordered_map>

#include "util/gunzip_whole.h"
#include "util/json_cursor.h"
#include "util/utf8.h"

namespace tavero {

// ---------------------------------------------------------------------------
// Writing

namespace {

constexpr std::size_t kFlushBytes = 256 * 1024;

// The escapes of the compact JSON text nlohmann::json writes, so the streamed
// text and dumpJson(playlistToJson(p)) are the same bytes.
class JsonOut {
 public:
  explicit JsonOut(const std::function<void(std::string_view)>& sink) : sink_(sink) {
    buffer_.reserve(kFlushBytes + 64 * 1024);
  }

  void raw(std::string_view text) {
    buffer_.append(text);
    maybeFlush();
  }
  void raw(char c) { buffer_.push_back(c); }

  void string(std::string_view text) {
    if (!isValidUtf8(text)) {
      const std::string valid = decodeUtf8Lenient(std::string(text));
      escaped(valid);
    } else {
      escaped(text);
    }
    maybeFlush();
  }

  void nullableString(std::optional<std::string_view> text) {
    if (text) {
      string(*text);
    } else {
      raw("null");
    }
  }

  void integer(std::int64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    buffer_.append(digits, result.ptr);
  }

  template <typename T>
  void nullableInteger(const std::optional<T>& value) {
    if (value) {
      integer(static_cast<std::int64_t>(*value));
    } else {
      raw("null");
    }
  }

  void finish() {
    if (!buffer_.empty()) sink_(buffer_);
    buffer_.clear();
  }

 private:
  void maybeFlush() {
    if (buffer_.size() >= kFlushBytes) {
      sink_(buffer_);
      buffer_.clear();
    }
  }

  void escaped(std::string_view text) {
    buffer_.push_back('"');
    std::size_t plainStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      buffer_.append(text.data() + plainStart, i - plainStart);
      plainStart = i + 1;
      switch (c) {
        case '"': buffer_.append("\\\""); break;
        case '\\': buffer_.append("\\\\"); break;
        case '\b': buffer_.append("\\b"); break;
        case '\f': buffer_.append("\\f"); break;
        case '\n': buffer_.append("\\n"); break;
        case '\r': buffer_.append("\\r"); break;
        case '\t': buffer_.append("\\t"); break;
        default: {
          static constexpr char kHex[] = "0123456789abcdef";
          const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          buffer_.append(escape, sizeof escape);
        }
      }
    }
    buffer_.append(text.data() + plainStart, text.size() - plainStart);
    buffer_.push_back('"');
  }

  const std::function<void(std::string_view)>& sink_;
  std::string buffer_;
};

[[noreturn]] void notInList() { throw std::logic_error("Canal del reparto que no está en la lista"); }

}  // namespace

void writePlaylistJson(const Playlist& playlist, const std::function<void(std::string_view)>& sink) {
  const Catalog& catalog = playlist.catalog();
  const ChannelList& channels = playlist.channels();
  const Channel* first = channels.data();
  const std::size_t count = channels.size();
  // The catalog holds the playlist's own channel objects, so an entry's index
  // is its distance from the start of the list.
  const auto indexOf = [first, count](const Channel* channel) -> std::int64_t {
    const auto address = reinterpret_cast<std::uintptr_t>(channel);
    const auto begin = reinterpret_cast<std::uintptr_t>(first);
    if (channel == nullptr || address < begin || address >= begin + count * sizeof(Channel) ||
        (address - begin) % sizeof(Channel) != 0) {
      notInList();
    }
    return static_cast<std::int64_t>((address - begin) / sizeof(Channel));
  };

  JsonOut out(sink);
  out.raw("{\"v\":");
  out.integer(kPlaylistSnapshotVersion);

  out.raw(",\"epg\":[");
  for (std::size_t i = 0; i < playlist.epgUrls().size(); ++i) {
    if (i > 0) out.raw(',');
    out.string(playlist.epgUrls()[i]);
  }
  out.raw("],\"attrs\":{");
  bool firstMember = true;
  for (const auto& [key, value] : playlist.attributes()) {
    if (!firstMember) out.raw(',');
    firstMember = false;
    out.string(key);
    out.raw(':');
    out.string(value);
  }
  out.raw("},\"order\":[");
  for (std::size_t i = 0; i < playlist.order().size(); ++i) {
    if (i > 0) out.raw(',');
    out.string(playlist.order()[i]);
  }

  out.raw("],\"ch\":[");
  for (std::size_t i = 0; i < count; ++i) {
    const Channel& c = channels[i];
    if (i > 0) out.raw(',');
    out.raw('[');
    out.string(c.name());
    out.raw(',');
    out.string(c.url());
    out.raw(',');
    out.nullableString(c.tvgId());
    out.raw(',');
    out.nullableString(c.tvgName());
    out.raw(',');
    out.nullableString(c.logo());
    out.raw(',');
    out.nullableString(c.group());
    out.raw(',');
    out.nullableInteger(c.number());
    const StringMap& headers = c.headers();
    const auto& catchup = c.catchup();
    if (!headers.empty() || catchup) {
      out.raw(",{");
      if (!headers.empty()) {
        out.raw("\"h\":{");
        bool firstHeader = true;
        for (const auto& [name, value] : headers) {
          if (!firstHeader) out.raw(',');
          firstHeader = false;
          out.string(name);
          out.raw(':');
          out.string(value);
        }
        out.raw('}');
      }
      if (catchup) {
        out.raw(headers.empty() ? "\"cu\":[" : ",\"cu\":[");
        out.nullableString(catchup->mode ? std::optional<std::string_view>(*catchup->mode) : std::nullopt);
        out.raw(',');
        out.nullableInteger(catchup->days);
        out.raw(',');
        out.nullableString(catchup->source ? std::optional<std::string_view>(*catchup->source) : std::nullopt);
        out.raw(']');
      }
      out.raw('}');
    }
    out.raw(']');
  }

  const auto indexes = [&](std::span<const Channel* const> items) {
    out.raw('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out.raw(',');
      out.integer(indexOf(items[i]));
    }
    out.raw(']');
  };
  const auto channelCategories = [&](const std::vector<ChannelCategory>& categories) {
    out.raw('[');
    for (std::size_t i = 0; i < categories.size(); ++i) {
      if (i > 0) out.raw(',');
      out.raw('[');
      out.nullableString(categories[i].name ? std::optional<std::string_view>(*categories[i].name) : std::nullopt);
      out.raw(',');
      indexes(categories[i].items);
      out.raw(']');
    }
    out.raw(']');
  };

  out.raw("],\"live\":");
  indexes(catalog.live());
  out.raw(",\"liveCats\":");
  channelCategories(catalog.liveCategories());
  out.raw(",\"movies\":");
  indexes(catalog.movies());
  out.raw(",\"movieCats\":");
  channelCategories(catalog.movieCategories());

  const std::vector<Series>& series = catalog.series();
  out.raw(",\"series\":[");
  for (std::size_t i = 0; i < series.size(); ++i) {
    const Series& s = series[i];
    if (i > 0) out.raw(',');
    out.raw('[');
    out.string(s.title());
    out.raw(",[");
    for (std::size_t g = 0; g < s.groups().size(); ++g) {
      if (g > 0) out.raw(',');
      out.string(s.groups()[g]);
    }
    out.raw("],");
    out.nullableString(s.logo());
    out.raw(",[");
    for (std::size_t e = 0; e < s.episodes().size(); ++e) {
      const Episode& episode = s.episodes()[e];
      if (e > 0) out.raw(',');
      out.raw('[');
      out.integer(indexOf(episode.channel));
      out.raw(',');
      out.nullableInteger(episode.season);
      out.raw(',');
      out.nullableInteger(episode.episode);
      out.raw(']');
    }
    out.raw("]]");
  }
  out.raw("],\"seriesCats\":[");
  const Series* firstSeries = series.data();
  for (std::size_t i = 0; i < catalog.seriesCategories().size(); ++i) {
    const SeriesCategory& category = catalog.seriesCategories()[i];
    if (i > 0) out.raw(',');
    out.raw('[');
    out.nullableString(category.name ? std::optional<std::string_view>(*category.name) : std::nullopt);
    out.raw(",[");
    for (std::size_t k = 0; k < category.items.size(); ++k) {
      const Series* item = category.items[k];
      if (item < firstSeries || item >= firstSeries + series.size()) {
        throw std::logic_error("Serie del reparto que no está en la lista");
      }
      if (k > 0) out.raw(',');
      out.integer(item - firstSeries);
    }
    out.raw("]]");
  }
  out.raw("]}");
  out.finish();
}

OrderedJson playlistToJson(const Playlist& playlist) {
  std::string text;
  writePlaylistJson(playlist, [&text](std::string_view piece) { text.append(piece); });
  auto value = parseJson(text);
  if (!value) throw std::logic_error("playlist snapshot writer produced no JSON");
  return std::move(*value);
}

// ---------------------------------------------------------------------------
// Reading

namespace {

struct CategoryRow {
  std::optional<std::string> name;
  std::vector<std::int64_t> items;
};

struct EpisodeRow {
  std::int64_t channel = 0;
  std::optional<int> season;
  std::optional<int> episode;
};

struct SeriesRow {
  std::string title;
  std::vector<std::string> groups;
  std::optional<std::string> logo;
  std::vector<EpisodeRow> episodes;
};

class SnapshotReader {
 public:
  // reuseText: text is the reusable chunk of arena, which may then store the
  // channel texts over the rows already read.
  SnapshotReader(std::string_view text, ChannelArena& arena, bool reuseText)
      : cursor_(text), arena_(arena), reuseText_(reuseText) {}

  std::optional<Playlist> read() {
    if (!cursor_.enterObject()) return std::nullopt;
    std::string_view key;
    std::string keyScratch;
    while (cursor_.nextKey(key, keyScratch)) {
      bool ok = false;
      if (key == "v") {
        std::int64_t version = 0;
        ok = cursor_.readInt64(version) && version == kPlaylistSnapshotVersion;
        seen_ |= kV;
      } else if (key == "epg") {
        ok = readStringList(epgUrls_);
        seen_ |= kEpg;
      } else if (key == "attrs") {
        ok = readStringMap(attributes_);
        seen_ |= kAttrs;
      } else if (key == "order") {
        ok = readStringList(order_);
        seen_ |= kOrder;
      } else if (key == "ch") {
        ok = readChannels();
        seen_ |= kCh;
      } else if (key == "live") {
        ok = readIndexes(live_);
        seen_ |= kLive;
      } else if (key == "liveCats") {
        ok = readCategories(liveCats_);
        seen_ |= kLiveCats;
      } else if (key == "movies") {
        ok = readIndexes(movies_);
        seen_ |= kMovies;
      } else if (key == "movieCats") {
        ok = readCategories(movieCats_);
        seen_ |= kMovieCats;
      } else if (key == "series") {
        ok = readSeries();
        seen_ |= kSeries;
      } else if (key == "seriesCats") {
        ok = readCategories(seriesCats_);
        seen_ |= kSeriesCats;
      } else {
        ok = cursor_.skipValue();
      }
      if (!ok) return std::nullopt;
    }
    if (cursor_.failed() || !cursor_.atEnd() || seen_ != kAll) return std::nullopt;
    return build();
  }

 private:
  enum : unsigned {
    kV = 1u << 0, kEpg = 1u << 1, kAttrs = 1u << 2, kOrder = 1u << 3, kCh = 1u << 4, kLive = 1u << 5,
    kLiveCats = 1u << 6, kMovies = 1u << 7, kMovieCats = 1u << 8, kSeries = 1u << 9, kSeriesCats = 1u << 10,
    kAll = (1u << 11) - 1,
  };

  bool readText(std::string& out) {
    std::string_view view;
    if (!cursor_.readString(view, scratch_[kTextSlot])) return false;
    out.assign(view);
    return true;
  }

  bool readNullableText(std::optional<std::string>& out) {
    if (cursor_.tryNull()) {
      out.reset();
      return true;
    }
    std::string text;
    if (!readText(text)) return false;
    out = std::move(text);
    return true;
  }

  bool readStringList(std::vector<std::string>& out) {
    out.clear();
    if (!cursor_.enterArray()) return false;
    while (cursor_.nextElement()) {
      if (!readText(out.emplace_back())) return false;
    }
    return !cursor_.failed();
  }

  bool readStringMap(StringMap& out) {
    out.clear();
    if (!cursor_.enterObject()) return false;
    std::string_view key;
    while (cursor_.nextKey(key, scratch_[kKeySlot])) {
      std::string value;
      if (!readText(value)) return false;
      out.insert_or_assign(std::string(key), std::move(value));
    }
    return !cursor_.failed();
  }

  bool readIndexes(std::vector<std::int64_t>& out) {
    out.clear();
    if (!cursor_.enterArray()) return false;
    while (cursor_.nextElement()) {
      if (!cursor_.readInt64(out.emplace_back())) return false;
    }
    return !cursor_.failed();
  }

  bool readSmallInt(std::optional<int>& out) {
    if (cursor_.tryNull()) {
      out.reset();
      return true;
    }
    std::int64_t value = 0;
    if (!cursor_.readInt64(value)) return false;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(value);
    return true;
  }

  bool readCategories(std::vector<CategoryRow>& out) {
    out.clear();
    if (!cursor_.enterArray()) return false;
    while (cursor_.nextElement()) {
      CategoryRow& row = out.emplace_back();
      if (!cursor_.enterArray()) return false;
      if (!cursor_.nextElement() || !readNullableText(row.name)) return false;
      if (!cursor_.nextElement() || !readIndexes(row.items)) return false;
      if (!skipRest()) return false;
    }
    return !cursor_.failed();
  }

  bool readSeries() {
    series_.clear();
    if (!cursor_.enterArray()) return false;
    while (cursor_.nextElement()) {
      SeriesRow& row = series_.emplace_back();
      if (!cursor_.enterArray()) return false;
      if (!cursor_.nextElement() || !readText(row.title)) return false;
      if (!cursor_.nextElement() || !readStringList(row.groups)) return false;
      if (!cursor_.nextElement() || !readNullableText(row.logo)) return false;
      if (!cursor_.nextElement() || !cursor_.enterArray()) return false;
      while (cursor_.nextElement()) {
        EpisodeRow& episode = row.episodes.emplace_back();
        if (!cursor_.enterArray()) return false;
        if (!cursor_.nextElement() || !cursor_.readInt64(episode.channel)) return false;
        if (!cursor_.nextElement() || !readSmallInt(episode.season)) return false;
        if (!cursor_.nextElement() || !readSmallInt(episode.episode)) return false;
        if (!skipRest()) return false;
      }
      if (cursor_.failed() || !skipRest()) return false;
    }
    return !cursor_.failed();
  }

  // Skips the remaining elements of the current array and leaves it.
  bool skipRest() {
    while (cursor_.nextElement()) {
      if (!cursor_.skipValue()) return false;
    }
    return !cursor_.failed();
  }

  // A string or null into a view; the view lives in the text or in scratch_[slot].
  bool readOptionalView(std::optional<std::string_view>& out, std::size_t slot) {
    if (cursor_.tryNull()) {
      out.reset();
      return true;
    }
    std::string_view view;
    if (!cursor_.readString(view, scratch_[slot])) return false;
    out = view;
    return true;
  }

  bool readChannels() {
    channels_.clear();
    // Rows take at least 33 bytes ("[\"\",\"\",null,null,null,null,null],"), so
    // this never grows the list; the mapping behind a large reserve only
    // claims memory for the rows that come.
    channels_.reserve(cursor_.remaining() / 33 + 1);
    if (!cursor_.enterArray()) return false;
    while (cursor_.nextElement()) {
      if (!readChannel()) return false;
    }
    return !cursor_.failed();
  }

  bool readChannel() {
    // Every text of the row lies at or after rowStart.
    const std::size_t rowStart = cursor_.position();
    if (!cursor_.enterArray()) return false;
    std::string_view name;
    std::string_view url;
    if (!cursor_.nextElement() || !cursor_.readString(name, scratch_[0])) return false;
    if (!cursor_.nextElement() || !cursor_.readString(url, scratch_[1])) return false;
    std::optional<std::string_view> texts[4];  // tvgId, tvgName, logo, group
    for (std::size_t i = 0; i < 4; ++i) {
      if (!cursor_.nextElement() || !readOptionalView(texts[i], 2 + i)) return false;
    }
    Channel::Fields fields;
    fields.tvgId = texts[0];
    fields.tvgName = texts[1];
    fields.logo = texts[2];
    if (texts[3]) fields.group = groups_.intern(*texts[3]);
    if (!cursor_.nextElement()) return false;
    if (!cursor_.tryNull()) {
      std::int64_t number = 0;
      if (!cursor_.readInt64(number)) return false;
      fields.number = number;
    }
    if (cursor_.nextElement()) {
      if (!readExtras(fields)) return false;
      if (!skipRest()) return false;
    } else if (cursor_.failed()) {
      return false;
    }
    if (reuseText_) arena_.reuseBelow(rowStart);
    channels_.emplace_back(name, url, fields, &arena_);
    return true;
  }

  bool readExtras(Channel::Fields& fields) {
    if (!cursor_.enterObject()) return false;
    std::string_view key;
    std::string keyScratch;
    while (cursor_.nextKey(key, keyScratch)) {
      if (key == "h") {
        StringMap headers;
        if (!readStringMap(headers)) return false;
        if (headers.empty()) {
          fields.headers.reset();
        } else if (lastHeaders_ && *lastHeaders_ == headers) {
          fields.headers = lastHeaders_;  // entries of one list usually share them
        } else {
          lastHeaders_ = std::make_shared<const StringMap>(std::move(headers));
          fields.headers = lastHeaders_;
        }
      } else if (key == "cu") {
        CatchupInfo catchup;
        if (!cursor_.enterArray()) return false;
        if (!cursor_.nextElement() || !readNullableText(catchup.mode)) return false;
        if (!cursor_.nextElement()) return false;
        if (!cursor_.tryNull()) {
          std::int64_t days = 0;
          if (!cursor_.readInt64(days)) return false;
          catchup.days = days;
        }
        if (!cursor_.nextElement() || !readNullableText(catchup.source)) return false;
        if (!skipRest()) return false;
        fields.catchup = std::move(catchup);
      } else if (!cursor_.skipValue()) {
        return false;
      }
    }
    return !cursor_.failed();
  }

  std::optional<Playlist> build() {
    auto channels = std::make_shared<const ChannelList>(std::move(channels_));
    const ChannelList& list = *channels;
    const auto channelAt = [&list](std::int64_t index, const Channel*& out) {
      if (index < 0 || static_cast<std::uint64_t>(index) >= list.size()) return false;
      out = &list[static_cast<std::size_t>(index)];
      return true;
    };
    const auto channelList = [&](const std::vector<std::int64_t>& indexes, std::vector<const Channel*>& out) {
      out.resize(indexes.size());
      for (std::size_t i = 0; i < indexes.size(); ++i) {
        if (!channelAt(indexes[i], out[i])) return false;
      }
      return true;
    };
    using ChannelGroup = CatalogParts::Group<const Channel*>;
    const auto channelCategories = [&](std::vector<CategoryRow>& rows, std::vector<ChannelGroup>& out) {
      out.resize(rows.size());
      for (std::size_t i = 0; i < rows.size(); ++i) {
        out[i].name = std::move(rows[i].name);
        if (!channelList(rows[i].items, out[i].items)) return false;
      }
      return true;
    };

    CatalogParts parts;
    if (!channelList(live_, parts.live) || !channelList(movies_, parts.movies) ||
        !channelCategories(liveCats_, parts.liveCategories) ||
        !channelCategories(movieCats_, parts.movieCategories)) {
      return std::nullopt;
    }
    parts.series.reserve(series_.size());
    for (SeriesRow& row : series_) {
      std::vector<Episode> episodes(row.episodes.size());
      for (std::size_t i = 0; i < row.episodes.size(); ++i) {
        if (!channelAt(row.episodes[i].channel, episodes[i].channel)) return std::nullopt;
        episodes[i].season = row.episodes[i].season;
        episodes[i].episode = row.episodes[i].episode;
      }
      parts.series.push_back(
          CatalogParts::SeriesEntry{std::move(row.title), std::move(episodes), std::move(row.groups), std::move(row.logo)});
    }
    parts.seriesCategories.resize(seriesCats_.size());
    for (std::size_t i = 0; i < seriesCats_.size(); ++i) {
      parts.seriesCategories[i].name = std::move(seriesCats_[i].name);
      auto& items = parts.seriesCategories[i].items;
      items.reserve(seriesCats_[i].items.size());
      for (const std::int64_t index : seriesCats_[i].items) {
        if (index < 0 || static_cast<std::uint64_t>(index) >= parts.series.size()) return std::nullopt;
        items.push_back(static_cast<std::size_t>(index));
      }
    }

    auto catalog = std::make_shared<const Catalog>(channels, parts);
    return Playlist(std::move(channels), std::move(epgUrls_), std::move(attributes_), std::move(order_),
                    std::move(catalog));
  }

  JsonCursor cursor_;
  ChannelArena& arena_;
  bool reuseText_;
  TextInterner groups_;
  std::shared_ptr<const StringMap> lastHeaders_;
  // Decoding room for strings with escapes: slots 0 to 5 for the texts of
  // the channel row being read, then one for readText and one for map keys.
  static constexpr std::size_t kTextSlot = 6;
  static constexpr std::size_t kKeySlot = 7;
  std::string scratch_[8];
  unsigned seen_ = 0;

  std::vector<std::string> epgUrls_;
  StringMap attributes_;
  std::vector<std::string> order_;
  ChannelList channels_;
  std::vector<std::int64_t> live_;
  std::vector<std::int64_t> movies_;
  std::vector<CategoryRow> liveCats_;
  std::vector<CategoryRow> movieCats_;
  std::vector<SeriesRow> series_;
  std::vector<CategoryRow> seriesCats_;
};

}  // namespace

namespace {

std::optional<Playlist> parseText(std::string_view text, ChannelArena& arena, bool reuseText) {
  if (!isValidUtf8(text)) return std::nullopt;
  try {
    return SnapshotReader(text, arena, reuseText).read();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // A catalog the model refuses (cannot happen once indexes are checked).
    return std::nullopt;
  }
}

}  // namespace

std::optional<Playlist> parsePlaylistJson(std::string_view text) {
  ChannelArena arena(text.size());
  return parseText(text, arena, false);
}

std::optional<Playlist> parsePlaylistSnapshotBytes(std::string gzipBytes, std::size_t maxJsonBytes) {
  if (const auto size = gzipAnnouncedSize(gzipBytes); size && *size > 0 && *size <= maxJsonBytes) {
    // The text is decompressed into the arena, whose channel texts then
    // overwrite the rows already read: the memory of the text is claimed
    // once and serves twice.
    ChannelArena arena(*size);
    char* text = arena.makeReusableChunk(*size);
    if (gunzipExactInto(gzipBytes, text, *size)) {
      std::string().swap(gzipBytes);
      return parseText(std::string_view(text, *size), arena, true);
    }
  }
  const GunzipBuffer text = gunzipWhole(gzipBytes, maxJsonBytes);
  std::string().swap(gzipBytes);
  return parsePlaylistJson(text.view());
}

std::optional<Playlist> playlistFromJson(const OrderedJson& value) {
  if (!value.is_object()) return std::nullopt;
  return parsePlaylistJson(dumpJson(value));
}

}  // namespace tavero

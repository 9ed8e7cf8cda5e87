// The snapshot format: the streaming JSON writer and the reader that rebuilds
// the playlist and its catalog. The file operations are in
// playlist_snapshot_files.cpp.
#include "models/playlist_snapshot.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <limits>
#include <span>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "util/gunzip_whole.h"
#include "util/json_cursor.h"
#include "util/json_writer.h"
#include "util/utf8.h"

namespace tavero {

// ---------------------------------------------------------------------------
// Writing

namespace {

constexpr std::size_t kFlushBytes = 256 * 1024;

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

  JsonChunkWriter out(sink, kFlushBytes);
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

// The entry list of a large snapshot is read by several threads, each taking
// a part of at least this many bytes.
constexpr std::size_t kMinPartBytes = std::size_t{128} << 10;
constexpr unsigned kMaxReadThreads = 4;

unsigned readThreads() noexcept {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 1u, kMaxReadThreads);
}

// Runs tasks on their own threads and joins every one of them before it is
// gone, whatever happened meanwhile; a task's exception is kept and handed
// over by rethrow() once all are joined.
class TaskThreads {
 public:
  TaskThreads() = default;
  TaskThreads(const TaskThreads&) = delete;
  TaskThreads& operator=(const TaskThreads&) = delete;
  ~TaskThreads() { joinAll(); }

  // When a thread cannot be started, the task runs on the caller's thread.
  void start(std::function<void()> task) {
    errors_.emplace_back();
    std::exception_ptr* error = &errors_.back();
    auto guarded = [task = std::move(task), error]() noexcept {
      try {
        task();
      } catch (...) {
        *error = std::current_exception();
      }
    };
    try {
      threads_.emplace_back(guarded);
    } catch (const std::system_error&) {
      guarded();
    }
  }

  void joinAll() noexcept {
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

  // Joins, then throws the first task's exception, if any.
  void rethrow() {
    joinAll();
    for (const std::exception_ptr& error : errors_) {
      if (error) std::rethrow_exception(error);
    }
  }

 private:
  std::deque<std::exception_ptr> errors_;
  std::vector<std::thread> threads_;
};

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

// Shared readers of the small values.

bool readText(JsonCursor& cursor, std::string& out, std::string& scratch) {
  std::string_view view;
  if (!cursor.readString(view, scratch)) return false;
  out.assign(view);
  return true;
}

bool readNullableText(JsonCursor& cursor, std::optional<std::string>& out, std::string& scratch) {
  if (cursor.tryNull()) {
    out.reset();
    return true;
  }
  std::string text;
  if (!readText(cursor, text, scratch)) return false;
  out = std::move(text);
  return true;
}

bool readStringList(JsonCursor& cursor, std::vector<std::string>& out, std::string& scratch) {
  out.clear();
  if (!cursor.enterArray()) return false;
  while (cursor.nextElement()) {
    if (!readText(cursor, out.emplace_back(), scratch)) return false;
  }
  return !cursor.failed();
}

bool readStringMap(JsonCursor& cursor, StringMap& out, std::string& keyScratch, std::string& scratch) {
  out.clear();
  if (!cursor.enterObject()) return false;
  std::string_view key;
  while (cursor.nextKey(key, keyScratch)) {
    std::string value;
    if (!readText(cursor, value, scratch)) return false;
    out.insert_or_assign(std::string(key), std::move(value));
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

// Skips the remaining elements of the current array and leaves it.
bool skipRest(JsonCursor& cursor) {
  while (cursor.nextElement()) {
    if (!cursor.skipValue()) return false;
  }
  return !cursor.failed();
}

// Reads entry rows with one cursor into one arena and one list (a
// ChannelList or a std::vector<Channel>).
template <typename List>
class RowReader {
 public:
  // reuseText: the text lies in the reusable chunk of arena, which may then
  // store the entries' texts over the rows already read.
  RowReader(JsonCursor& cursor, ChannelArena& arena, bool reuseText, List& out)
      : cursor_(cursor), arena_(arena), reuseText_(reuseText), out_(out) {}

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
      if (!skipRest(cursor_)) return false;
    } else if (cursor_.failed()) {
      return false;
    }
    if (reuseText_) arena_.reuseBelow(rowStart);
    out_.emplace_back(name, url, fields, &arena_);
    return true;
  }

 private:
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

  bool readExtras(Channel::Fields& fields) {
    if (!cursor_.enterObject()) return false;
    std::string_view key;
    std::string keyScratch;
    while (cursor_.nextKey(key, keyScratch)) {
      if (key == "h") {
        StringMap headers;
        if (!readStringMap(cursor_, headers, scratch_[kKeySlot], scratch_[kTextSlot])) return false;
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
        if (!cursor_.nextElement() || !readNullableText(cursor_, catchup.mode, scratch_[kTextSlot])) return false;
        if (!cursor_.nextElement()) return false;
        if (!cursor_.tryNull()) {
          std::int64_t days = 0;
          if (!cursor_.readInt64(days)) return false;
          catchup.days = days;
        }
        if (!cursor_.nextElement() || !readNullableText(cursor_, catchup.source, scratch_[kTextSlot])) return false;
        if (!skipRest(cursor_)) return false;
        fields.catchup = std::move(catchup);
      } else if (!cursor_.skipValue()) {
        return false;
      }
    }
    return !cursor_.failed();
  }

  JsonCursor& cursor_;
  ChannelArena& arena_;
  bool reuseText_;
  List& out_;
  TextInterner groups_;
  std::shared_ptr<const StringMap> lastHeaders_;
  // Decoding room for strings with escapes: slots 0 to 5 for the texts of
  // the row being read, then one for other texts and one for map keys.
  static constexpr std::size_t kTextSlot = 6;
  static constexpr std::size_t kKeySlot = 7;
  std::string scratch_[8];
};

// One thread's part of the entry list: the rows from `begin` (the "[" of a
// row) up to `end`, where the text it may read ends. A part that is not the
// last must end exactly at `end` with a whole row, right before the ","
// that precedes the next part's first row; the last part reads up to the
// "]" that closes the list.
struct RowPart {
  enum class Outcome { failed, chained, listEnd };

  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t reuseEnd = 0;  // entries are stored over the text only before this
  bool last = false;
  Outcome outcome = Outcome::failed;
  std::size_t after = 0;  // listEnd: the position after the closing "]"
  // Whether the bytes from begin to the next part's begin (to the end of
  // the text for the last part) are valid UTF-8; checked before reading.
  bool validUtf8 = false;
  // Ordinary memory: the lists of the parts are short-lived, and bulk
  // memory would claim a huge page for each.
  std::vector<Channel> channels;
};

// Reads one part. Rows are told apart by where they start, which can be
// guessed wrong (a text may hold "],[\"" too); a wrong guess shows as a part
// that fails, or ends elsewhere than where the next one starts.
void readRowPart(std::string_view text, std::size_t openLevels, const ChannelArena* reuse, RowPart& part) {
  const std::size_t checkedEnd = part.last ? text.size() : part.end + 1;
  part.validUtf8 = isValidUtf8(text.substr(part.begin, checkedEnd - part.begin));
  if (!part.validUtf8) return;
  // Reusing the text, the arena's own chunks only take the few entries that
  // do not fit there, so they start small; otherwise they take all.
  ChannelArena arena(reuse ? 0 : part.end - part.begin);
  if (reuse) arena.shareReusableChunk(*reuse, part.begin, part.reuseEnd);
  JsonCursor cursor(text.substr(0, part.end), part.begin, openLevels);
  // An estimate (rows seldom take less); the list grows past it if needed.
  part.channels.reserve((part.end - part.begin) / 96 + 16);
  RowReader rows(cursor, arena, reuse != nullptr, part.channels);
  for (;;) {
    if (!rows.readChannel()) return;
    if (!part.last && cursor.position() == part.end) {
      part.outcome = RowPart::Outcome::chained;
      return;
    }
    if (!cursor.nextElement()) {
      if (cursor.failed()) return;
      part.outcome = RowPart::Outcome::listEnd;
      part.after = cursor.position();
      return;
    }
  }
}

// Where the entry list most likely ends (its closing "]"): the writer puts
// "live" right after it. Only a guess that spreads the work across threads;
// npos when there is none past `from`. Searches back from the end of the
// text, past the few ":" of the short sections that follow the list.
std::size_t likelyListEnd(std::string_view text, std::size_t from) {
  static constexpr std::string_view kNext = "],\"live\":[";
  constexpr std::size_t kColon = 8;  // where ':' lies in kNext
  std::size_t end = text.size();
  while (end > from) {
    const void* colon = memrchr(text.data() + from, ':', end - from);
    if (!colon) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(colon) - text.data());
    if (at >= from + kColon && text.substr(at - kColon, kNext.size()) == kNext) return at - kColon;
    end = at;
  }
  return std::string_view::npos;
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
    kV = 1u << 0, kEpg = 1u << 1, kAttrs = 1u << 2, kOrder = 1u << 3, kCh = 1u << 4, kLive = 1u << 5,
    kLiveCats = 1u << 6, kMovies = 1u << 7, kMovieCats = 1u << 8, kSeries = 1u << 9, kSeriesCats = 1u << 10,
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
    // Rows take at least 33 bytes ("[\"\",\"\",null,null,null,null,null],"), so
    // this never grows the list; the mapping behind a large reserve only
    // claims memory for the rows that come.
    channels_.reserve(cursor_.remaining() / 33 + 1);
    if (!cursor_.enterArray()) return false;
    RowReader rows(cursor_, arena_, reuseText_, channels_);
    while (cursor_.nextElement()) {
      if (!rows.readChannel()) return false;
    }
    return !cursor_.failed();
  }

  enum class PartsOutcome { notSplit, read, damaged, misguessed };

  // Reads the entry list in parts on several threads when it is large. The
  // cursor stays where it is unless the list was read.
  PartsOutcome readChannelsInParts() {
    const unsigned threads = readThreads();
    if (threads < 2) return PartsOutcome::notSplit;
    // The list's "[" and its first row.
    std::size_t open = cursor_.position();
    while (open < text_.size() && (text_[open] == ' ' || text_[open] == '\n' || text_[open] == '\r' ||
                                   text_[open] == '\t')) {
      ++open;
    }
    if (open >= text_.size() || text_[open] != '[') return PartsOutcome::notSplit;
    std::size_t first = open + 1;
    while (first < text_.size() && (text_[first] == ' ' || text_[first] == '\n' || text_[first] == '\r' ||
                                    text_[first] == '\t')) {
      ++first;
    }
    if (first >= text_.size() || text_[first] != '[') return PartsOutcome::notSplit;
    std::size_t listEnd = likelyListEnd(text_, first);
    if (listEnd == std::string_view::npos) listEnd = text_.size();
    const std::size_t span = listEnd - first;
    // Twice as many parts as threads, taken in turn: rows cost unevenly
    // (live channels carry more), and a thread that is done takes the next.
    const std::size_t wanted = std::min<std::size_t>(std::size_t{2} * threads, span / kMinPartBytes);
    if (wanted < 2) return PartsOutcome::notSplit;

    // Each later part starts at the first "],[\"" past its share of the
    // list: the end of a row, the separator and the start of the next.
    static constexpr std::string_view kBetweenRows = "],[\"";
    std::deque<RowPart> parts(1);
    parts[0].begin = first;
    for (std::size_t i = 1; i < wanted; ++i) {
      const std::size_t from = std::max(first + span / wanted * i, parts.back().begin + 1);
      if (from >= listEnd) break;
      const void* hit = memmem(text_.data() + from, listEnd - from, kBetweenRows.data(), kBetweenRows.size());
      if (!hit) break;
      const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
      parts.back().end = at + 1;
      parts.emplace_back().begin = at + 2;
    }
    if (parts.size() < 2) return PartsOutcome::notSplit;
    parts.back().end = text_.size();
    parts.back().last = true;
    // With a likely end, the members after the list are read on this thread
    // meanwhile; the last part then stores nothing past that end, where
    // this thread reads.
    const bool tailAlongside = listEnd < text_.size() && text_[listEnd] == ']';
    for (RowPart& part : parts) part.reuseEnd = part.end;
    if (tailAlongside) parts.back().reuseEnd = listEnd;

    // The parts check the text from their start on; the bytes before the
    // first row are checked here. The whole text is then checked, whatever
    // the guesses were worth.
    const bool headValid = isValidUtf8(text_.substr(0, first));
    const std::size_t openLevels = cursor_.depth() + 1;
    const ChannelArena* reuse = reuseText_ ? &arena_ : nullptr;
    bool tailRead = false;
    {
      std::atomic<std::size_t> next{0};
      const auto takeParts = [&] {
        for (std::size_t i = next.fetch_add(1); i < parts.size(); i = next.fetch_add(1)) {
          readRowPart(text_, openLevels, reuse, parts[i]);
        }
      };
      TaskThreads helpers;
      // This thread takes parts too, after the members past the list when
      // it reads them.
      const std::size_t helperCount = std::min<std::size_t>(tailAlongside ? threads : threads - 1, parts.size());
      for (std::size_t i = 0; i < helperCount; ++i) helpers.start(takeParts);
      if (tailAlongside) {
        cursor_.resumeAt(listEnd + 1);
        readingTail_ = true;
        tailRead = readMembers();
        readingTail_ = false;
      }
      takeParts();
      helpers.rethrow();
    }

    if (!headValid || !std::all_of(parts.begin(), parts.end(), [](const RowPart& p) { return p.validUtf8; })) {
      return PartsOutcome::damaged;
    }
    validUtf8_ = true;
    // The first part starts at a true row; each part that ends exactly where
    // the next starts proves the next one's start.
    std::size_t total = 0;
    for (const RowPart& part : parts) {
      total += part.channels.size();
      if (part.last) {
        if (part.outcome == RowPart::Outcome::failed) return PartsOutcome::damaged;
        break;
      }
      if (part.outcome != RowPart::Outcome::chained) return PartsOutcome::misguessed;
    }
    if (tailAlongside) {
      // The members after the list were read from the right place only
      // when the list ends where it was guessed to.
      if (needsRetry_ || parts.back().after != listEnd + 1) return PartsOutcome::misguessed;
      if (!tailRead) return PartsOutcome::damaged;
      membersDone_ = true;
    } else {
      // Past the list, as if this cursor had read it.
      cursor_.resumeAt(parts.back().after);
    }
    channels_.reserve(total);
    for (RowPart& part : parts) {
      std::move(part.channels.begin(), part.channels.end(), std::back_inserter(channels_));
      std::vector<Channel>().swap(part.channels);
    }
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

// Claims the pages of a large buffer on helper threads while the caller
// fills it from the front: on virtual machines a first touch of memory is
// costly, and several threads take those faults in parallel. The helpers
// work from the back in steps of one huge page, stop once the caller is
// done, and are joined before the object is gone. Populating changes no
// content: a page the caller has already written is left as it is.
class PagePrefetcher {
 public:
  PagePrefetcher(char* data, std::size_t bytes) : data_(data), bytes_(bytes) {
#ifdef MADV_POPULATE_WRITE
    const std::size_t steps = bytes / kStep;
    if (steps < 4) return;
    next_.store(steps, std::memory_order_relaxed);
    const unsigned helpers = readThreads() - 1;
    for (unsigned i = 0; i < helpers; ++i) {
      threads_.start([this] { populate(); });
    }
#endif
  }
  ~PagePrefetcher() {
    done_.store(true, std::memory_order_relaxed);
    threads_.joinAll();
  }
  PagePrefetcher(const PagePrefetcher&) = delete;
  PagePrefetcher& operator=(const PagePrefetcher&) = delete;

 private:
  static constexpr std::size_t kStep = std::size_t{2} << 20;

  void populate() noexcept {
#ifdef MADV_POPULATE_WRITE
    // From the back, towards the caller's writes coming from the front; a
    // page the caller got to first costs next to nothing here.
    const std::size_t stop = 0;
    const auto base = reinterpret_cast<std::uintptr_t>(data_);
    const std::uintptr_t alignedBase = (base + kStep - 1) / kStep * kStep;
    while (!done_.load(std::memory_order_relaxed)) {
      const std::size_t step = next_.fetch_sub(1, std::memory_order_relaxed);
      if (step <= stop || step > bytes_ / kStep) return;
      const std::uintptr_t start = alignedBase + (step - 1) * kStep;
      if (start + kStep > base + bytes_) continue;
      // Advice only: a failure leaves the pages to be claimed on first write.
      (void)madvise(reinterpret_cast<void*>(start), kStep, MADV_POPULATE_WRITE);
    }
#endif
  }

  char* data_;
  std::size_t bytes_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> done_{false};
  TaskThreads threads_;
};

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
        const PagePrefetcher prefetch(text, parallel ? *size : 0);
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

// The snapshot format, writing: the playlist streamed as JSON text through
// the shared chunk writer. Reading is in playlist_snapshot_reader.cpp, the file
// operations in playlist_snapshot_files.cpp.
#include "models/playlist_snapshot.h"

#include <cstdint>
#include <span>
#include <stdexcept>

#include "util/json_writer.h"

namespace tavero {

namespace {

// Streams a playlist as one JSON object whose entries are written once, as the rows of "ch", while
// the lists and episodes after them refer to those rows by number. The numbers come from the
// addresses of the catalog's pointers, so the playlist must stay unchanged during the call. A
// pointer from elsewhere throws in the middle of writing, so what the sink receives counts only
// once writePlaylistJson has returned. playlistToJson runs the same writer into a string and
// parses the result.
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
    // Compared as integers, because ordering pointers that may not share an array is unspecified.
    const auto address = reinterpret_cast<std::uintptr_t>(channel);
    const auto begin = reinterpret_cast<std::uintptr_t>(first);
    // The remainder test refuses an address inside an element: with a size of 100, an offset of
    // 200 gives index 2, while 250 leaves 50 and throws. For an empty list both bounds meet, so
    // every pointer throws.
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

  // RowReader takes the first seven values by position, so a missing one is written as null, not
  // left out. The rows are also joined without spaces, because RowListInParts looks for the exact
  // bytes between two rows to split the list.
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
    // The eighth element appears only when it has content; a plain row ends after the number,
    // which the reader accepts.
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
        // The comma depends on whether "h" was written before it in the same object.
        out.raw(headers.empty() ? "\"cu\":[" : ",\"cu\":[");
        // The views borrow the stored strings without copying them, and null stays distinct from
        // an empty text.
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
  // Each category is a pair of name and row numbers, such as ["News",[0,3]]; a category without a
  // name has null in first place.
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

  // "live" must follow the list directly and without spaces: likelyListEnd searches for these
  // bytes together with the "[" that indexes writes. Otherwise the reader finds no likely end and
  // cannot read the tail alongside the parts.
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
      // An episode is its row number, season and episode, for example [12,1,null] when the last is
      // unknown.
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
      // Checked before the subtraction below, since a distance between pointers is defined only
      // within one array.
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
  // The text is appended piece by piece, so a piece need not outlive the sink call.
  writePlaylistJson(playlist, [&text](std::string_view piece) { text.append(piece); });
  auto value = parseJson(text);
  if (!value) throw std::logic_error("playlist snapshot writer produced no JSON");
  return std::move(*value);
}

}  // namespace tavero

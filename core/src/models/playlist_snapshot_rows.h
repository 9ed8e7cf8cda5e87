#pragma once
// Internal to the snapshot readers (playlist_snapshot_reader.cpp): the entry
// rows of a snapshot ("ch"), read by one thread or in parts by several, and
// the readers of small values that the rows and the other members share;
// and the binary reader's entry for the file reader.
// Not for other callers; the public interface is models/playlist_snapshot.h.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "models/channel.h"
#include "models/playlist.h"
#include "util/json_cursor.h"

namespace tavero::detail {

// The entry list of a large snapshot is read by several threads, each taking
// a part of at least this many bytes.
inline constexpr std::size_t kMinPartBytes = std::size_t{128} << 10;
inline constexpr unsigned kMaxReadThreads = 4;

inline unsigned readThreads() noexcept {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 1u, kMaxReadThreads);
}

// Shared readers of the small values.

inline bool readText(JsonCursor& cursor, std::string& out, std::string& scratch) {
  std::string_view view;
  if (!cursor.readString(view, scratch)) return false;
  out.assign(view);
  return true;
}

inline bool readNullableText(JsonCursor& cursor, std::optional<std::string>& out, std::string& scratch) {
  if (cursor.tryNull()) {
    out.reset();
    return true;
  }
  std::string text;
  if (!readText(cursor, text, scratch)) return false;
  out = std::move(text);
  return true;
}

inline bool readStringMap(JsonCursor& cursor, StringMap& out, std::string& keyScratch, std::string& scratch) {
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

// Skips the remaining elements of the current array and leaves it.
inline bool skipRest(JsonCursor& cursor) {
  while (cursor.nextElement()) {
    if (!cursor.skipValue()) return false;
  }
  return !cursor.failed();
}

// Reads the entry list at the cursor, "[" to "]", on this thread into out.
// reuseText: the text lies in the reusable chunk of arena, which may then
// store the entries' texts over the rows already read.
bool readRowList(JsonCursor& cursor, ChannelArena& arena, bool reuseText, ChannelList& out);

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

// The entry list read in parts on several threads, from places guessed in
// the text. Use: construct, check planned(), read(), then check validUtf8()
// and chain() before taking the rows with moveInto().
class RowListInParts {
 public:
  enum class Chain { damaged, misguessed, whole };

  // Plans the parts of the list that starts at `position` (at or before
  // its "["), for `threads` threads. Nothing is planned when the list is too
  // small to be worth splitting or does not start with a row.
  RowListInParts(std::string_view text, std::size_t position, unsigned threads);

  bool planned() const noexcept { return parts_.size() >= 2; }
  // Where the list most likely ends: its closing "]", or the end of the text.
  std::size_t listEnd() const noexcept { return listEnd_; }
  // Whether the members after the list are to be read alongside the parts,
  // by the caller's `alongside` (see read()).
  bool tailAlongside() const noexcept { return tailAlongside_; }

  // Reads the parts: openLevels, the arrays and objects open at the list's
  // rows; reuse, the arena whose reusable chunk holds the text, or null.
  // When tailAlongside(), alongside runs on this thread meanwhile, before
  // this thread takes parts too. Rethrows what a part threw, once all are
  // done.
  void read(std::size_t openLevels, const ChannelArena* reuse, const std::function<void()>& alongside);

  // Whether the whole text from its start to the end of the last part was
  // valid UTF-8.
  bool validUtf8() const noexcept;
  // Whether the parts make the whole list: damaged when the last part
  // failed, misguessed when a part does not end where the next starts.
  Chain chain() const noexcept;
  // The position after the list's closing "]", as the last part found it.
  std::size_t after() const noexcept { return parts_.back().after; }
  // Appends the rows of all parts, in order, to out.
  void moveInto(ChannelList& out);

 private:
  std::string_view text_;
  std::size_t first_ = 0;  // the "[" of the first row
  std::size_t listEnd_ = 0;
  bool tailAlongside_ = false;
  unsigned threads_ = 0;
  bool headValid_ = false;
  std::deque<RowPart> parts_;
};

// parsePlaylistSnapshot of bytes that lie in the reusable chunk of owner,
// from `offset` of it: the entries are stored over the bytes already read
// (the file reader's way of claiming the memory once).
std::optional<Playlist> parsePlaylistSnapshotInChunk(std::string_view bytes, const ChannelArena& owner,
                                                     std::size_t offset);

}  // namespace tavero::detail

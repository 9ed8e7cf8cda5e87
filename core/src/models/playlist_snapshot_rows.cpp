// The entry rows of a snapshot: one row reader, used by one thread for the
// whole list or by several for parts of it.
#include "models/playlist_snapshot_rows.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>

#include "models/shared_text.h"
#include "util/parallel.h"
#include "util/utf8.h"

namespace tavero::detail {

namespace {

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

}  // namespace

bool readRowList(JsonCursor& cursor, ChannelArena& arena, bool reuseText, ChannelList& out) {
  // Rows take at least 33 bytes ("[\"\",\"\",null,null,null,null,null],"), so
  // this never grows the list; the mapping behind a large reserve only
  // claims memory for the rows that come.
  out.reserve(cursor.remaining() / 33 + 1);
  if (!cursor.enterArray()) return false;
  RowReader rows(cursor, arena, reuseText, out);
  while (cursor.nextElement()) {
    if (!rows.readChannel()) return false;
  }
  return !cursor.failed();
}

RowListInParts::RowListInParts(std::string_view text, std::size_t position, unsigned threads)
    : text_(text), threads_(threads) {
  // The list's "[" and its first row.
  std::size_t open = position;
  while (open < text_.size() &&
         (text_[open] == ' ' || text_[open] == '\n' || text_[open] == '\r' || text_[open] == '\t')) {
    ++open;
  }
  if (open >= text_.size() || text_[open] != '[') return;
  std::size_t first = open + 1;
  while (first < text_.size() &&
         (text_[first] == ' ' || text_[first] == '\n' || text_[first] == '\r' || text_[first] == '\t')) {
    ++first;
  }
  if (first >= text_.size() || text_[first] != '[') return;
  first_ = first;
  std::size_t listEnd = likelyListEnd(text_, first);
  if (listEnd == std::string_view::npos) listEnd = text_.size();
  listEnd_ = listEnd;
  const std::size_t span = listEnd - first;
  // Twice as many parts as threads, taken in turn: rows cost unevenly
  // (live channels carry more), and a thread that is done takes the next.
  const std::size_t wanted = std::min<std::size_t>(std::size_t{2} * threads, span / kMinPartBytes);
  if (wanted < 2) return;

  // Each later part starts at the first "],[\"" past its share of the
  // list: the end of a row, the separator and the start of the next.
  static constexpr std::string_view kBetweenRows = "],[\"";
  std::deque<RowPart>& parts = parts_;
  parts.resize(1);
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
  if (parts.size() < 2) return;
  parts.back().end = text_.size();
  parts.back().last = true;
  // With a likely end, the members after the list are read on this thread
  // meanwhile; the last part then stores nothing past that end, where
  // this thread reads.
  tailAlongside_ = listEnd < text_.size() && text_[listEnd] == ']';
  for (RowPart& part : parts) part.reuseEnd = part.end;
  if (tailAlongside_) parts.back().reuseEnd = listEnd;
}

void RowListInParts::read(std::size_t openLevels, const ChannelArena* reuse, const std::function<void()>& alongside) {
  // The parts check the text from their start on; the bytes before the
  // first row are checked here. The whole text is then checked, whatever
  // the guesses were worth.
  headValid_ = isValidUtf8(text_.substr(0, first_));
  std::atomic<std::size_t> next{0};
  const auto takeParts = [&] {
    for (std::size_t i = next.fetch_add(1); i < parts_.size(); i = next.fetch_add(1)) {
      readRowPart(text_, openLevels, reuse, parts_[i]);
    }
  };
  TaskThreads helpers;
  // This thread takes parts too, after the members past the list when
  // it reads them.
  const std::size_t helperCount = std::min<std::size_t>(tailAlongside_ ? threads_ : threads_ - 1, parts_.size());
  for (std::size_t i = 0; i < helperCount; ++i) helpers.start(takeParts);
  if (tailAlongside_) alongside();
  takeParts();
  helpers.rethrow();
}

bool RowListInParts::validUtf8() const noexcept {
  return headValid_ && std::all_of(parts_.begin(), parts_.end(), [](const RowPart& p) { return p.validUtf8; });
}

RowListInParts::Chain RowListInParts::chain() const noexcept {
  // The first part starts at a true row; each part that ends exactly where
  // the next starts proves the next one's start.
  for (const RowPart& part : parts_) {
    if (part.last) {
      if (part.outcome == RowPart::Outcome::failed) return Chain::damaged;
      break;
    }
    if (part.outcome != RowPart::Outcome::chained) return Chain::misguessed;
  }
  return Chain::whole;
}

void RowListInParts::moveInto(ChannelList& out) {
  std::size_t total = 0;
  for (const RowPart& part : parts_) total += part.channels.size();
  out.reserve(total);
  for (RowPart& part : parts_) {
    std::move(part.channels.begin(), part.channels.end(), std::back_inserter(out));
    std::vector<Channel>().swap(part.channels);
  }
}

}  // namespace tavero::detail

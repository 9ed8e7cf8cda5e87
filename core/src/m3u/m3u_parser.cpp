#include "m3u/m3u_parser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "models/byte_scan.h"
#include "models/catalog.h"
#include "util/ascii.h"
#include "util/parallel.h"
#include "util/text.h"
#include "util/utf8.h"

namespace tavero {
namespace {

constexpr std::string_view kExtM3u = "#EXTM3U";
constexpr std::string_view kExtInf = "#EXTINF:";
constexpr std::string_view kExtGrp = "#EXTGRP:";
constexpr std::string_view kExtVlcOpt = "#EXTVLCOPT:";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The "#EXTINF:" attributes an entry uses; every other one is skipped.
enum Attribute : unsigned {
  kTvgId,
  kTvgName,
  kTvgLogo,
  kGroupTitle,
  kCatchup,
  kCatchupDays,
  kCatchupSource,
  kTvgChno,
  kChannelNumber,
  kAttributeCount
};

// A name of 6 to 14 name characters as two words, with every byte ORed with
// 0x20. For [A-Za-z0-9.-] that is ASCII lower-casing; "_" becomes 0x7F, which
// no known name holds, so words compare equal exactly when the names match
// ignoring case.
struct NameWords {
  std::uint64_t low;
  std::uint64_t high;
  bool operator==(const NameWords&) const = default;
};

constexpr NameWords foldedWords(std::string_view name) noexcept {
  NameWords words{0, 0};
  for (std::size_t i = 0; i < 16; ++i) {
    const std::uint64_t byte = static_cast<unsigned char>(i < name.size() ? name[i] : 0) | 0x20u;
    if (i < 8) {
      words.low |= byte << (8 * i);
    } else {
      words.high |= byte << (8 * (i - 8));
    }
  }
  return words;
}

NameWords foldedWordsOf(std::string_view name) noexcept {
  unsigned char bytes[16] = {};
  std::memcpy(bytes, name.data(), name.size());
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::memcpy(&low, bytes, 8);
  std::memcpy(&high, bytes + 8, 8);
  constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;
  // The byte order of the machine does not matter as long as both sides are
  // built the same way; foldedWords() assumes little-endian.
  static_assert(std::endian::native == std::endian::little);
  return NameWords{low | kSpaces, high | kSpaces};
}

unsigned knownAttribute(std::string_view name) noexcept {
  if (name.size() < 6 || name.size() > 14) return kAttributeCount;
  static constexpr std::array<std::pair<NameWords, Attribute>, kAttributeCount> kNames{{
      {foldedWords("tvg-id"), kTvgId},
      {foldedWords("tvg-name"), kTvgName},
      {foldedWords("tvg-logo"), kTvgLogo},
      {foldedWords("group-title"), kGroupTitle},
      {foldedWords("catchup"), kCatchup},
      {foldedWords("catchup-days"), kCatchupDays},
      {foldedWords("catchup-source"), kCatchupSource},
      {foldedWords("tvg-chno"), kTvgChno},
      {foldedWords("channel-number"), kChannelNumber},
  }};
  const NameWords words = foldedWordsOf(name);
  // Padding bytes fold to 0x20 on both sides, so equal words mean equal
  // lengths too (no name holds a 0x00 or 0x20 byte).
  for (const auto& [known, attribute] : kNames) {
    if (words == known) return attribute;
  }
  return kAttributeCount;
}

constexpr std::array<bool, 256> kAttributeNameChars = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[static_cast<std::size_t>(c)] = isAsciiAlnum(static_cast<char>(c)) || c == '_' || c == '.' || c == '-';
  }
  return table;
}();

constexpr bool isAttributeNameChar(char c) noexcept { return kAttributeNameChars[static_cast<unsigned char>(c)]; }

// Positions of every double quote in s, ascending.
void quotePositions(std::string_view s, std::vector<std::size_t>& quotes) {
  quotes.clear();
  for (std::size_t i = s.find('"'); i != std::string_view::npos; i = s.find('"', i + 1)) quotes.push_back(i);
}

// Calls on(name, value) for every attribute of s[from, end), left to right
// and without overlap: one or more of [A-Za-z0-9_.-], "=", a double quote, a
// value without double quotes, a double quote. The name of a match is the
// whole run of name characters before its "=" that lies after the previous
// match, which is what a left-to-right search for the pattern finds.
// `quotes` holds the positions of the double quotes of s, ascending (any past
// its end are ignored), so the scan needs no search of its own.
template <typename OnAttribute>
void scanAttributes(std::string_view s, std::size_t from, const std::vector<std::size_t>& quotes, OnAttribute&& on) {
  std::size_t pos = from;
  for (std::size_t k = 0; k < quotes.size() && quotes[k] < s.size(); ++k) {
    const std::size_t quote = quotes[k];
    if (quote <= pos || s[quote - 1] != '=') continue;
    const std::size_t eq = quote - 1;
    std::size_t nameStart = eq;
    while (nameStart > pos && isAttributeNameChar(s[nameStart - 1])) --nameStart;
    if (nameStart == eq) {
      pos = quote;
      continue;
    }
    // Without a closing quote no later attribute can close either.
    if (k + 1 >= quotes.size() || quotes[k + 1] >= s.size()) return;
    const std::size_t close = quotes[++k];
    on(s.substr(nameStart, eq - nameStart), s.substr(quote + 1, close - quote - 1));
    pos = close + 1;
  }
}

// Length of the duration at the start of an "#EXTINF:" head: optional white
// space, optional "-", digits, optional "." and digits. 0 when there is none.
std::size_t durationLength(std::string_view head) noexcept {
  std::size_t i = 0;
  while (i < head.size()) {
    if (static_cast<unsigned char>(head[i]) < 0x80) {
      if (!isUnicodeSpace(static_cast<unsigned char>(head[i]))) break;
      ++i;
      continue;
    }
    std::size_t next = i;
    char32_t cp = 0;
    nextCodePoint(head, next, cp);
    if (!isUnicodeSpace(cp)) break;
    i = next;
  }
  if (i < head.size() && head[i] == '-') ++i;
  const std::size_t digitsStart = i;
  while (i < head.size() && isAsciiDigit(head[i])) ++i;
  if (i == digitsStart) return 0;
  if (i + 1 < head.size() && head[i] == '.' && isAsciiDigit(head[i + 1])) {
    i += 2;
    while (i < head.size() && isAsciiDigit(head[i])) ++i;
  }
  return i;
}

// The comma between the head and the title of an "#EXTINF:" body: the first
// comma outside double quotes (each quote toggles), else the last comma.
// Records in `quotes` the positions of the quotes before it (all of them
// when there is no such comma).
std::size_t titleSeparator(std::string_view body, std::vector<std::size_t>& quotes) {
  quotes.clear();
  bool quoted = false;
  for (std::size_t i = detail::findEither(body, 0, '"', ','); i != std::string_view::npos;
       i = detail::findEither(body, i + 1, '"', ',')) {
    if (body[i] == '"') {
      quotes.push_back(i);
      quoted = !quoted;
    } else if (!quoted) {
      return i;
    }
  }
  return body.rfind(',');
}

// The text without surrounding white space; most texts need no trimming.
std::string_view trimFast(std::string_view line) noexcept {
  if (line.empty()) return line;
  const auto front = static_cast<unsigned char>(line.front());
  const auto back = static_cast<unsigned char>(line.back());
  if (front > 0x20 && front < 0x80 && back > 0x20 && back < 0x80) return line;
  return trimText(line);
}

// The trimmed text when it is not blank.
std::optional<std::string_view> nonBlank(std::optional<std::string_view> text) noexcept {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trimFast(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// A decimal integer with an optional sign and white space around it; nothing
// when the text is not one or does not fit in 64 bits.
std::optional<std::int64_t> parseInteger(std::optional<std::string_view> text) noexcept {
  if (!text) return std::nullopt;
  const std::string_view s = trimText(*text);
  std::size_t i = 0;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return std::nullopt;
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t value = 0;
  for (; i < s.size(); ++i) {
    if (!isAsciiDigit(s[i])) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(s[i] - '0');
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return negative ? static_cast<std::int64_t>(~value + 1) : static_cast<std::int64_t>(value);
}

// The entry being assembled from its directive lines. Every view points into
// the parsed text.
struct Pending {
  std::array<std::string_view, kAttributeCount> values{};
  unsigned present = 0;  // bit per Attribute
  // Whether an "#EXTINF:" line was applied. A second one means the entry
  // before it never got its URL (a commented-out address, say): see parse().
  bool hasExtInf = false;
  std::optional<std::string_view> title;
  std::optional<std::string_view> group;
  std::optional<std::string_view> userAgent;
  std::optional<std::string_view> referer;

  std::optional<std::string_view> attribute(Attribute a) const noexcept {
    if (!(present & (1u << a))) return std::nullopt;
    return values[a];
  }

  void applyExtInf(std::string_view body, std::vector<std::size_t>& quotes) {
    hasExtInf = true;
    const std::size_t separator = titleSeparator(body, quotes);
    std::string_view head = body;
    if (separator != std::string_view::npos) {
      head = body.substr(0, separator);
      title = trimText(body.substr(separator + 1));
    } else {
      title.reset();
    }
    present = 0;
    scanAttributes(head, durationLength(head), quotes, [this](std::string_view name, std::string_view value) {
      const unsigned a = knownAttribute(name);
      if (a == kAttributeCount) return;
      values[a] = value;
      present |= 1u << a;
    });
  }

  void applyVlcOption(std::string_view option) noexcept {
    const std::size_t eq = option.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view name = trimText(option.substr(0, eq));
    const std::string_view value = trimText(option.substr(eq + 1));
    if (value.empty()) return;
    if (asciiEqualsLower(name, "http-user-agent")) {
      userAgent = value;
    } else if (asciiEqualsLower(name, "http-referrer")) {
      referer = value;
    }
  }
};

// "url-tvg", else "x-tvg-url", split at commas; blank parts dropped.
std::vector<std::string> guideUrls(const StringMap& header) {
  std::vector<std::string> urls;
  auto it = header.find("url-tvg");
  if (it == header.end()) it = header.find("x-tvg-url");
  if (it == header.end()) return urls;
  std::string_view rest = it->second;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view part = trimText(rest.substr(0, comma));
    if (!part.empty()) urls.emplace_back(part);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return urls;
}

class Builder {
 public:
  // `whole`: the text whose entries the list is to hold in the end, of which
  // `text` may be the first part. `arena`, when given, takes the entries'
  // texts instead of the builder's own (and must outlive the builder).
  Builder(std::string_view text, CategoryRefiner* refiner, std::string_view whole = {}, ChannelArena* arena = nullptr)
      : refiner_(refiner), ownArena_(arena ? 0 : text.size()), arena_(arena ? *arena : ownArena_) {
    // A rough guess of the entry count saves most regrowth of the list.
    channels_.reserve(std::max(text.size(), whole.size()) / 256 + 8);
  }

  void setHeader(std::string_view rest) {
    StringMap attributes;
    quotePositions(rest, quotes_);
    scanAttributes(rest, 0, quotes_, [&](std::string_view name, std::string_view value) {
      std::string key(name);
      for (char& c : key) c = asciiLower(c);
      attributes.insert_or_assign(std::move(key), std::string(value));
    });
    // Lists joined end to end repeat a bare "#EXTM3U" line: that one says
    // nothing and must not wipe the guide addresses read so far. A header
    // line with attributes replaces the earlier ones whole.
    if (attributes.empty()) return;
    header_ = std::move(attributes);
  }

  void addEntry(const Pending& p, std::string_view url) {
    const std::optional<std::string_view> tvgName = nonBlank(p.attribute(kTvgName));
    std::string_view name = url;
    if (const auto title = nonBlank(p.title)) {
      name = *title;
    } else if (tvgName) {
      name = *tvgName;
    }
    std::optional<std::string_view> groupText = nonBlank(p.attribute(kGroupTitle));
    if (!groupText) groupText = nonBlank(p.group);

    std::optional<CatchupInfo> catchup;
    const auto mode = nonBlank(p.attribute(kCatchup));
    const auto days = parseInteger(p.attribute(kCatchupDays));
    const auto source = nonBlank(p.attribute(kCatchupSource));
    if (mode || days || source) {
      catchup = CatchupInfo{mode ? std::optional<std::string>(*mode) : std::nullopt, days,
                            source ? std::optional<std::string>(*source) : std::nullopt};
    }

    Channel::Fields fields;
    if (refiner_) {
      if (const auto category = refiner_->refine(groupText, name, url)) groupText = category;
    }
    fields.tvgId = nonBlank(p.attribute(kTvgId));
    fields.tvgName = tvgName;
    fields.logo = nonBlank(p.attribute(kTvgLogo));
    fields.number = (p.present & (1u << kTvgChno)) ? parseInteger(p.attribute(kTvgChno))
                                                   : parseInteger(p.attribute(kChannelNumber));
    fields.catchup = std::move(catchup);
    if (p.userAgent || p.referer) fields.headers = headersFor(p.userAgent, p.referer);

    // Texts beyond what an entry can hold (4 GiB) are left out with their
    // entry rather than failing the parse.
    constexpr std::size_t kLimit = std::numeric_limits<std::uint32_t>::max() - 1;
    const std::size_t total = name.size() + url.size() + fields.tvgId.value_or("").size() +
                              fields.tvgName.value_or("").size() + fields.logo.value_or("").size();
    if (total >= kLimit || (groupText && groupText->size() >= kLimit)) return;
    if (groupText) fields.group = groups_.intern(*groupText);
    channels_.emplace_back(name, url, fields, &arena_);
  }

  // Scratch space for the quote positions of the line at hand.
  std::vector<std::size_t>& quotes() noexcept { return quotes_; }

  Playlist finish() {
    trimSpare(channels_);
    std::vector<std::string> epgUrls = guideUrls(header_);
    return Playlist(std::move(channels_), std::move(epgUrls), std::move(header_),
                    refiner_ ? refiner_->order() : std::vector<std::string>{});
  }

  // The entries so far; the arena that holds their texts may go, the texts
  // stay while an entry holds them.
  ChannelList takeChannels() noexcept { return std::move(channels_); }
  // The attributes of the last "#EXTM3U" line that had any; empty when no
  // such line came.
  StringMap takeHeader() noexcept { return std::move(header_); }

 private:
  // Lists that set headers usually set the same ones on every entry; those
  // entries share one map.
  std::shared_ptr<const StringMap> headersFor(std::optional<std::string_view> userAgent,
                                              std::optional<std::string_view> referer) {
    if (lastHeaders_ && lastUserAgent_ == userAgent && lastReferer_ == referer) return lastHeaders_;
    auto headers = std::make_shared<StringMap>();
    if (userAgent) headers->emplace("User-Agent", std::string(*userAgent));
    if (referer) headers->emplace("Referer", std::string(*referer));
    lastHeaders_ = std::move(headers);
    lastUserAgent_ = userAgent;
    lastReferer_ = referer;
    return lastHeaders_;
  }

  CategoryRefiner* refiner_;
  ChannelArena ownArena_;
  ChannelArena& arena_;
  std::vector<std::size_t> quotes_;
  ChannelList channels_;
  StringMap header_;
  TextInterner groups_;
  std::shared_ptr<const StringMap> lastHeaders_;
  std::optional<std::string_view> lastUserAgent_;
  std::optional<std::string_view> lastReferer_;
};

// Splits the text into lines at "\n", "\r\n" and "\r" ("\r\n" yields an
// empty line in between, which the caller skips like any blank line).
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {
    nextCr_ = find('\r', 0);
    nextLf_ = find('\n', 0);
  }

  bool next(std::string_view& line) noexcept {
    if (pos_ > text_.size()) return false;
    if (nextLf_ < pos_) nextLf_ = find('\n', pos_);
    if (nextCr_ < pos_) nextCr_ = find('\r', pos_);
    const std::size_t end = std::min(nextLf_, nextCr_);
    line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return true;
  }

 private:
  std::size_t find(char c, std::size_t from) const noexcept {
    if (from >= text_.size()) return text_.size();
    const void* hit = std::memchr(text_.data() + from, c, text_.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data()) : text_.size();
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t nextCr_;
  std::size_t nextLf_;
};

bool startsWith(std::string_view s, std::string_view prefix) noexcept {
  return s.size() >= prefix.size() && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

// Reads every line of text into builder. A pending entry that never got its
// URL line is dropped at the end.
void readLines(std::string_view text, Builder& builder) {
  Pending pending;
  LineReader lines(text);
  std::string_view line;
  while (lines.next(line)) {
    line = trimFast(line);
    if (line.empty()) continue;
    if (line[0] == '#') {
      if (startsWith(line, kExtInf)) {
        // An entry that already has its "#EXTINF:" line never got a URL: it
        // is dropped whole, or the next channel would inherit its group and
        // its User-Agent and Referer (and send them to its own host).
        // Directives before an entry's first "#EXTINF:" stay with it.
        if (pending.hasExtInf) pending = Pending{};
        pending.applyExtInf(line.substr(kExtInf.size()), builder.quotes());
      } else if (startsWith(line, kExtM3u)) {
        builder.setHeader(line.substr(kExtM3u.size()));
      } else if (startsWith(line, kExtGrp)) {
        pending.group = trimText(line.substr(kExtGrp.size()));
      } else if (startsWith(line, kExtVlcOpt)) {
        pending.applyVlcOption(line.substr(kExtVlcOpt.size()));
      }
      continue;
    }
    builder.addEntry(pending, line);
    pending = Pending{};
  }
}

constexpr bool isLineEnd(char c) noexcept { return c == '\n' || c == '\r'; }

// Where a part may start: right after the line end of a URL line, since that
// line closes its entry and leaves nothing pending. The first such place
// found past `from` whose URL line starts before `limit`; npos when there is
// none. Only lines that end before `limit` are read (plus the one across
// it), so the searches of all parts read the text about once.
std::size_t partStartAfter(std::string_view text, std::size_t from, std::size_t limit) noexcept {
  std::size_t pos = from;
  while (pos < limit && !isLineEnd(text[pos])) ++pos;
  // pos + 1 starts a line: any "\r" or "\n" ends one.
  for (std::size_t start = pos + 1; start < limit;) {
    std::size_t end = start;
    while (end < text.size() && !isLineEnd(text[end])) ++end;
    if (end >= text.size()) return std::string_view::npos;  // the last line: nothing follows it
    const std::string_view line = trimFast(text.substr(start, end - start));
    if (!line.empty() && line[0] != '#') {
      std::size_t next = end + 1;
      if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
      return next < text.size() ? next : std::string_view::npos;
    }
    start = end + 1;
  }
  return std::string_view::npos;
}

// The starts of the parts the text is read in: 0 first, ascending.
std::vector<std::size_t> partStarts(std::string_view text, unsigned parts) {
  std::vector<std::size_t> starts{0};
  for (unsigned i = 1; i < parts; ++i) {
    const std::size_t from = text.size() / parts * i;
    const std::size_t limit = i + 1 == parts ? text.size() : text.size() / parts * (i + 1);
    const std::size_t start = partStartAfter(text, std::max(from, starts.back()), limit);
    if (start != std::string_view::npos && start > starts.back()) starts.push_back(start);
  }
  return starts;
}

struct PartResult {
  ChannelList channels;
  StringMap header;
  // The catalog's numbering of the part's entries, block by block.
  std::vector<CatalogBuilder::Block> numbered;
};

// Entries numbered for the catalog at a time: small enough that the threads
// share the numbering of the part read last, large enough that a block costs
// far more than handing it out.
constexpr std::size_t kNumberedEntries = 8192;

// The playlist of parts read in file order: the entries one after another,
// and the header attributes of the last "#EXTM3U" line that had any (those of
// the last part that saw one), as one pass would leave them.
Playlist mergeParts(std::vector<PartResult>& results, std::vector<std::string> order) {
  StringMap header;
  std::size_t total = 0;
  for (PartResult& result : results) {
    total += result.channels.size();
    if (!result.header.empty()) header = std::move(result.header);
  }
  ChannelList channels = results.empty() ? ChannelList() : std::move(results[0].channels);
  channels.reserve(total);
  for (std::size_t i = 1; i < results.size(); ++i) {
    channels.insert(channels.end(), std::make_move_iterator(results[i].channels.begin()),
                    std::make_move_iterator(results[i].channels.end()));
    ChannelList().swap(results[i].channels);
  }
  // The first part's guess may have been far too large, as one pass's can be.
  trimSpare(channels);
  std::vector<std::string> epgUrls = guideUrls(header);
  CatalogBuilder builder;
  for (PartResult& result : results) {
    for (CatalogBuilder::Block& block : result.numbered) builder.add(std::move(block));
  }
  auto shared = std::make_shared<const ChannelList>(std::move(channels));
  auto catalog = std::make_shared<const Catalog>(std::move(builder).finish(shared, order));
  return Playlist(std::move(shared), std::move(epgUrls), std::move(header), std::move(order), std::move(catalog));
}

}  // namespace

Playlist M3uParser::parse(std::string_view text, CategoryRefiner* refiner) const {
  return parse(text, refiner, Split{});
}

Playlist M3uParser::parse(std::string_view text, CategoryRefiner* refiner, const Split& split,
                          unsigned* partsRead) const {
  if (startsWith(text, kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  if (partsRead) *partsRead = 1;
  unsigned threads = split.threads;
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  const std::size_t fitting = text.size() / std::max<std::size_t>(split.minPartBytes, 1);
  const auto wanted = static_cast<unsigned>(std::min<std::size_t>(threads, fitting));
  // A refiner sees the entries one by one in file order and may keep
  // memos, so it takes the one-thread path.
  const std::vector<std::size_t> starts =
      refiner || wanted < 2 ? std::vector<std::size_t>{0} : partStarts(text, wanted);
  if (starts.size() < 2) {
    Builder builder(text, refiner);
    readLines(text, builder);
    return builder.finish();
  }

  std::vector<PartResult> results(starts.size());
  // Each thread reads the next part nobody took yet; once a part is read,
  // its entries are numbered for the catalog in blocks by whichever threads
  // are free by then, so the part read last is numbered by all of them. A
  // thread only waits for parts other threads are reading, and leaves when
  // every part is read and no block is left.
  std::mutex mutex;
  std::condition_variable wake;
  std::size_t nextPart = 0;
  std::size_t partsLeft = starts.size();
  std::deque<std::pair<std::size_t, std::size_t>> blocks;  // part, block
  const auto readPart = [&](std::size_t i) {
    // Counted as read even when reading it failed, or the others would
    // wait for it.
    struct Done {
      std::mutex& mutex;
      std::condition_variable& wake;
      std::size_t& partsLeft;
      ~Done() {
        {
          std::lock_guard lock(mutex);
          --partsLeft;
        }
        wake.notify_all();
      }
    };
    const Done done{mutex, wake, partsLeft};
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    const std::string_view part = text.substr(starts[i], end - starts[i]);
    // The first part's list becomes the whole list: it is made large
    // enough for all.
    Builder builder(part, nullptr, i == 0 ? text : std::string_view());
    readLines(part, builder);
    results[i] = PartResult{builder.takeChannels(), builder.takeHeader(), {}};
    const std::size_t count = results[i].channels.size();
    results[i].numbered.resize((count + kNumberedEntries - 1) / kNumberedEntries);
    std::lock_guard lock(mutex);
    for (std::size_t b = 0; b < results[i].numbered.size(); ++b) blocks.emplace_back(i, b);
  };
  const auto work = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      if (nextPart < starts.size()) {
        const std::size_t i = nextPart++;
        lock.unlock();
        readPart(i);
        lock.lock();
      } else if (!blocks.empty()) {
        const auto [i, b] = blocks.front();
        blocks.pop_front();
        lock.unlock();
        const ChannelList& channels = results[i].channels;
        const std::size_t begin = b * kNumberedEntries;
        results[i].numbered[b] =
            CatalogBuilder::number(channels.data() + begin, std::min(kNumberedEntries, channels.size() - begin));
        lock.lock();
      } else if (partsLeft == 0) {
        return;
      } else {
        wake.wait(lock);
      }
    }
  };
  {
    TaskThreads helpers;
    for (std::size_t t = 1; t < starts.size(); ++t) helpers.start(work);
    work();
    helpers.rethrow();
  }
  if (partsRead) *partsRead = static_cast<unsigned>(starts.size());
  return mergeParts(results, {});
}

// --- Reading while the body arrives ------------------------------------------

namespace {
// The most a stretch's buffer is made ready for before its bytes arrive.
constexpr std::size_t kLargestReserve = std::size_t{64} << 20;
}  // namespace

// The queue of decoded stretches and the workers that read them. A worker
// that has read a stretch also joins, in list order, every stretch read by
// then that follows the ones joined: its entries go to the end of the one
// list, and the catalog numbers their groups and series. So by the last
// byte only the last stretch is left to read and join.
struct M3uStreamParser::Work {
  struct Stretch {
    bool read = false;
    std::size_t bytes = 0;  // its length in the body
    ChannelList channels;
    StringMap header;
    // Its groups and series numbered on their own, for the catalog.
    CatalogBuilder::Block numbered;
  };

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::pair<std::size_t, BulkBytes>> queue;  // stretch index, its bytes
  // One per stretch handed on; a deque, so that a stretch stays where it is
  // while the feeding thread adds more.
  std::deque<Stretch> stretches;
  // Buffers of stretches already read, kept for the bytes still to come:
  // pages that were written once take the next stretch without a page
  // fault on the receiving thread, and no large block goes back to the
  // system (and comes back) for every stretch.
  std::vector<BulkBytes> spare;
  std::size_t spareLimit = 0;
  // The room a stretch's buffer is given (see stretchCapacity).
  std::size_t stretchBytes = 0;
  std::vector<std::thread> workers;
  bool closing = false;   // no more parts come
  bool dropping = false;  // what is queued is no longer wanted
  std::exception_ptr error;
  // The body's length when it was known in advance.
  std::optional<std::uint64_t> expectedBytes;

  // Owned by the worker that joins (one at a time, see joining), and by
  // finish() once the workers are gone.
  bool joining = false;
  std::size_t joinedCount = 0;
  ChannelList joined;
  StringMap header;  // of the last stretch that saw an "#EXTM3U" line with attributes
  CatalogBuilder catalog;
  bool buildCatalog = true;

  ~Work() { stop(true); }

  void stop(bool drop) {
    {
      std::lock_guard lock(mutex);
      closing = true;
      dropping = dropping || drop;
    }
    wake.notify_all();
    for (std::thread& worker : workers) {
      if (worker.joinable()) worker.join();
    }
    workers.clear();
  }

  // Appends one read stretch to the list (and the catalog, unless it is
  // left for later), and frees it.
  void join(Stretch& stretch) {
    if (buildCatalog) catalog.add(std::move(stretch.numbered));
    if (!stretch.header.empty()) header = std::move(stretch.header);
    if (joined.empty()) {
      joined = std::move(stretch.channels);
      reserveWhole(stretch.bytes);
    } else {
      joined.insert(joined.end(), std::make_move_iterator(stretch.channels.begin()),
                    std::make_move_iterator(stretch.channels.end()));
    }
    stretch = Stretch{};
  }

  // Room for the whole list, guessed from the entries per byte of the first
  // stretch, when the body's length is known: the list then does not regrow
  // (moving every entry each time) while the body arrives. Room that is
  // never written takes no memory; a wrong guess only means regrowth.
  void reserveWhole(std::size_t firstBytes) {
    if (!expectedBytes || firstBytes == 0 || joined.empty() || *expectedBytes <= firstBytes) return;
    constexpr double kMostEntries = 1 << 24;
    const double perByte = static_cast<double>(joined.size()) / static_cast<double>(firstBytes);
    const double guess = perByte * static_cast<double>(*expectedBytes) * 1.25 + 1024;
    joined.reserve(static_cast<std::size_t>(std::min(guess, kMostEntries)));
  }

  // Joins the stretches read so far that come next in list order, unless
  // another worker is at it (it then takes these too: it checks again under
  // the lock before it stops). Called with the lock held.
  void joinReady(std::unique_lock<std::mutex>& lock) {
    if (joining) return;
    joining = true;
    while (!dropping && !error && joinedCount < stretches.size() && stretches[joinedCount].read) {
      Stretch& next = stretches[joinedCount];
      lock.unlock();
      std::exception_ptr failed;
      try {
        join(next);
      } catch (...) {
        failed = std::current_exception();
      }
      lock.lock();
      if (failed && !error) error = failed;
      ++joinedCount;
    }
    joining = false;
  }

  // Adds one buffer for the bytes still to come, with its pages written here
  // first: a fresh page costs the thread that first writes it the clearing
  // of 2 MiB, which the thread receiving the body has no time for.
  void prepareSpare() {
    // Two waiting are enough while the workers keep up; more would only
    // raise the peak memory of the load.
    constexpr std::size_t kPrepared = 2;
    {
      std::lock_guard lock(mutex);
      if (closing || spare.size() >= std::min(spareLimit, kPrepared)) return;
    }
    BulkBytes prepared;
    prepared.reserve(stretchBytes);
    constexpr std::size_t kPage = 4096;
    for (std::size_t at = 0; at < prepared.capacity(); at += kPage) prepared.data()[at] = 0;
    std::lock_guard lock(mutex);
    if (!closing && spare.size() < std::min(spareLimit, kPrepared)) spare.push_back(std::move(prepared));
  }

  void run(CategoryRefiner* refiner) {
    try {
      prepareSpare();
    } catch (const std::bad_alloc&) {
      // Then the receiving thread makes its buffers itself.
    }
    // The texts of every stretch this worker reads, one after another in
    // the same chunks. An arena per stretch would leave each stretch's last
    // chunk part-filled for as long as the list lives: on a 74 MB list, a
    // third more memory than its entries need.
    ChannelArena arena(stretchBytes);
    std::unique_lock lock(mutex);
    while (true) {
      wake.wait(lock, [this] { return closing || !queue.empty(); });
      if (queue.empty() || dropping) return;
      auto [index, bytes] = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      Stretch result;
      result.bytes = bytes.size();
      std::exception_ptr failed;
      try {
        // Checked (and decoded, when it is not valid UTF-8) here rather than
        // on the thread that feeds the body, which is busy receiving it.
        std::string_view part(bytes.data(), bytes.size());
        std::string decoded;
        if (validUtf8Prefix(part) != part.size()) {
          decoded = decodeUtf8Lenient(std::string(part));
          part = decoded;
        }
        // Only the body's very start may carry the byte order mark.
        if (index == 0 && startsWith(part, kByteOrderMark)) part.remove_prefix(kByteOrderMark.size());
        Builder builder(part, refiner, {}, &arena);
        readLines(part, builder);
        result.channels = builder.takeChannels();
        result.header = builder.takeHeader();
        // The catalog's numbering of the stretch on its own, done here on
        // every worker while the body still arrives: only taking it into the
        // whole list's numbering is left to the one worker that joins, which
        // otherwise fell behind the wire and left a third of a fast
        // download's stretches to join after the last byte. With a refiner
        // the one worker reading the stretches in turn has no time to spare:
        // the catalog is then built after the last byte, on all cores
        // (Catalog::fromChannels).
        if (!refiner) result.numbered = CatalogBuilder::number(result.channels.data(), result.channels.size());
      } catch (...) {
        failed = std::current_exception();
      }
      // The entries hold their own copies: the buffer may take later bytes.
      bytes.clear();
      lock.lock();
      if (!closing && spare.size() < spareLimit && bytes.capacity() > 0) {
        spare.push_back(std::move(bytes));
      }
      if (failed && !error) error = failed;
      result.read = true;
      stretches[index] = std::move(result);
      joinReady(lock);
    }
  }
};

M3uStreamParser::M3uStreamParser(CategoryRefiner* refiner) : M3uStreamParser(refiner, Options{}) {}

M3uStreamParser::M3uStreamParser(CategoryRefiner* refiner, const Options& options)
    : refiner_(refiner), options_(options), work_(std::make_unique<Work>()) {
  if (options_.threads == 0)
    options_.threads = std::clamp(std::thread::hardware_concurrency(), 1u, M3uParser::kMaxThreads);
  // A refiner sees the entries in file order: one worker reads the parts
  // one after another.
  if (refiner_) {
    options_.threads = 1;
    work_->buildCatalog = false;
  }
  options_.partBytes = std::max<std::size_t>(options_.partBytes, 1);
  // One buffer per worker and one more for the stretch being received.
  work_->spareLimit = options_.threads + 1;
  work_->stretchBytes = stretchCapacity();
}

M3uStreamParser::~M3uStreamParser() = default;

std::size_t M3uStreamParser::partsHandedOn() const noexcept { return work_->stretches.size(); }

std::size_t M3uStreamParser::stretchCapacity() const noexcept {
  // A stretch is handed on with the piece that takes it past partBytes, or
  // a little later when no cut was found in that piece: half again as much
  // room covers both on any ordinary list.
  const std::size_t part = std::min(options_.partBytes, kLargestReserve);
  return part + part / 2;
}

std::size_t M3uStreamParser::partThreshold() const noexcept {
  if (!expected_ || fed_ >= *expected_) return options_.partBytes;
  // Toward the end of a body of known length, a stretch is handed on once
  // it holds as much as is still to come: the last stretches halve, down to
  // a sixteenth of the usual length.
  const std::uint64_t toCome = *expected_ - fed_;
  const std::size_t smallest = std::max<std::size_t>(options_.partBytes / 16, 1);
  if (toCome >= options_.partBytes) return options_.partBytes;
  return std::max(smallest, static_cast<std::size_t>(toCome));
}

void M3uStreamParser::feed(std::string_view bytes) {
  // Room for a whole stretch at once, so the buffer is not grown (and its
  // bytes moved) step by step while a stretch arrives; past that (no cut
  // found yet) it at least doubles.
  if (pending_.capacity() - pending_.size() < bytes.size()) {
    pending_.reserve(std::max({pending_.size() + bytes.size(), stretchCapacity(), pending_.size() * 2}));
  }
  pending_.append(bytes.data(), bytes.size());
  fed_ += bytes.size();
  const std::size_t threshold = partThreshold();
  if (pending_.size() < threshold) return;
  // Only the tail is searched for a cut, so a body whose lines never allow
  // one costs no more than its tails; the cut comes with a later piece then.
  // A stretch shortened toward the end of the body is cut in its second
  // half, so what stays for the next one is short too.
  constexpr std::size_t kSearched = std::size_t{256} << 10;
  const std::size_t searched =
      threshold < options_.partBytes ? std::max<std::size_t>(threshold / 2, 1) : kSearched;
  const std::size_t from = pending_.size() - std::min(pending_.size(), searched);
  const std::size_t cut = partStartAfter(std::string_view(pending_.data(), pending_.size()), from, pending_.size());
  if (cut != std::string_view::npos && cut > 0) handOn(cut);
}

void M3uStreamParser::handOn(std::size_t end) {
  // The buffer itself goes to the worker; only the bytes after the cut (the
  // first entry end in the searched tail, so up to that tail's length) are
  // copied into the buffer of a stretch already read when one is free (else
  // a fresh one), large enough for the next stretch so that it never grows
  // on the way. Cutting at the last entry end instead, which copies only a
  // line or so, made the stretches longer and the load no faster: those
  // still being read at the last byte took longer.
  BulkBytes bytes = std::move(pending_);
  const bool more = end < bytes.size();
  {
    std::lock_guard lock(work_->mutex);
    if (!work_->spare.empty()) {
      pending_ = std::move(work_->spare.back());
      work_->spare.pop_back();
    }
  }
  if (more) {
    pending_.reserve(stretchCapacity() + (bytes.size() - end));
    pending_.append(bytes.data() + end, bytes.size() - end);
    bytes.truncate(end);
  }
  {
    std::lock_guard lock(work_->mutex);
    work_->expectedBytes = expected_;
    work_->queue.emplace_back(work_->stretches.size(), std::move(bytes));
    work_->stretches.emplace_back();
    if (work_->workers.size() < options_.threads) {
      work_->workers.emplace_back([work = work_.get(), refiner = refiner_] { work->run(refiner); });
    }
  }
  work_->wake.notify_one();
}

Playlist M3uStreamParser::finish() {
  if (!pending_.empty() || work_->stretches.empty()) handOn(pending_.size());
  BulkBytes().swap(pending_);
  work_->stop(false);
  Work& work = *work_;
  if (work.error) std::rethrow_exception(work.error);
  // The last worker to read a stretch joined all of them.
  for (; work.joinedCount < work.stretches.size(); ++work.joinedCount) work.join(work.stretches[work.joinedCount]);

  ChannelList channels = std::move(work.joined);
  // The first stretch's guess may have been far too large, as one pass's can be.
  trimSpare(channels);
  auto shared = std::make_shared<const ChannelList>(std::move(channels));
  std::vector<std::string> order = refiner_ ? refiner_->order() : std::vector<std::string>{};
  std::vector<std::string> epgUrls = guideUrls(work.header);
  if (!work.buildCatalog)
    return Playlist(std::move(shared), std::move(epgUrls), std::move(work.header), std::move(order));
  auto catalog = std::make_shared<const Catalog>(std::move(work.catalog).finish(shared, order));
  return Playlist(std::move(shared), std::move(epgUrls), std::move(work.header), std::move(order), std::move(catalog));
}

}  // namespace tavero

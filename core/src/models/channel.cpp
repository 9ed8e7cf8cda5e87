#include "models/channel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "models/byte_scan.h"
#include "util/ascii.h"
#include "util/bulk_allocator.h"
#include "util/text.h"

namespace tavero {

// ---------------------------------------------------------------------------
// Stream URL paths
//
// Both classifiers search the trimmed URL for
//   /(live|movie|series)/SEG/SEG/LAST(?:[?#].*)?$          (ASCII case ignored)
// where SEG is [^/?#]+ and LAST is [^/?#]+ for the kind, or
// ([^/?#.]+)(?:\.[^/?#]*)? for the stream id. The match must end at a '?' or
// '#' that starts the tail, or at the end of the URL; since '.' in the tail
// never matches a line terminator (\n, \r, U+2028, U+2029), a tail holding
// one cannot be skipped. A match ending earlier also starts earlier, so the
// first possible end in increasing order gives the leftmost match.

namespace {

bool isLineTerminatorAt(std::string_view s, std::size_t i) noexcept {
  const char c = s[i];
  if (c == '\n' || c == '\r') return true;
  return static_cast<unsigned char>(c) == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
         (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9);
}

// Steps back over one segment ending at `end` (exclusive) and the '/' before
// it. Returns the segment's start, or npos when the segment is empty, holds
// '?' or '#', or has no '/' before it. `clean` says that s[0, end) holds no
// '?' or '#', so a plain search for '/' does.
std::size_t segmentStart(std::string_view s, std::size_t end, bool clean) noexcept {
  std::size_t i = end;
  if (clean) {
    const void* slash = end == 0 ? nullptr : memrchr(s.data(), '/', end);
    if (!slash) return std::string_view::npos;
    i = static_cast<std::size_t>(static_cast<const char*>(slash) - s.data()) + 1;
  } else {
    while (i > 0) {
      const char c = s[i - 1];
      if (c == '/') break;
      if (c == '?' || c == '#') return std::string_view::npos;
      --i;
    }
    if (i == 0) return std::string_view::npos;
  }
  if (i == end) return std::string_view::npos;
  return i;
}

struct PathMatch {
  ContentKind kind;
  std::size_t lastStart;
  std::size_t lastEnd;
};

// Tests whether s[0, end) ends with /<kind>/SEG/SEG/LAST.
std::optional<PathMatch> pathEndingAt(std::string_view s, std::size_t end, bool needStreamId, bool clean) noexcept {
  const std::size_t last = segmentStart(s, end, clean);
  if (last == std::string_view::npos) return std::nullopt;
  if (needStreamId && s[last] == '.') return std::nullopt;
  const std::size_t b = segmentStart(s, last - 1, clean);
  if (b == std::string_view::npos) return std::nullopt;
  const std::size_t a = segmentStart(s, b - 1, clean);
  if (a == std::string_view::npos) return std::nullopt;
  const std::size_t slash = a - 1;  // the '/' after the kind word
  static constexpr std::array<std::pair<std::string_view, ContentKind>, 3> kWords{
      {{"live", ContentKind::live}, {"movie", ContentKind::movie}, {"series", ContentKind::series}}};
  for (const auto& [word, kind] : kWords) {
    if (slash >= word.size() + 1 && s[slash - word.size() - 1] == '/' &&
        asciiEqualsLower(s.substr(slash - word.size(), word.size()), word)) {
      return PathMatch{kind, last, end};
    }
  }
  return std::nullopt;
}

std::optional<PathMatch> findPanelPath(std::string_view s, bool needStreamId) noexcept {
  const std::size_t firstTail = detail::findEither(s, 0, '?', '#');
  if (firstTail == std::string_view::npos) return pathEndingAt(s, s.size(), needStreamId, true);
  // A tail may only start after the last line terminator.
  std::size_t lastTerminator = std::string_view::npos;
  for (std::size_t i = firstTail; i < s.size(); ++i) {
    if (isLineTerminatorAt(s, i)) lastTerminator = i;
  }
  std::size_t tail =
      lastTerminator == std::string_view::npos ? firstTail : detail::findEither(s, lastTerminator + 1, '?', '#');
  for (; tail != std::string_view::npos; tail = detail::findEither(s, tail + 1, '?', '#')) {
    if (auto m = pathEndingAt(s, tail, needStreamId, tail == firstTail)) return m;
  }
  return pathEndingAt(s, s.size(), needStreamId, false);
}

}  // namespace

std::string_view contentKindName(ContentKind kind) noexcept {
  switch (kind) {
    case ContentKind::movie:
      return "movie";
    case ContentKind::series:
      return "series";
    case ContentKind::live:
      break;
  }
  return "live";
}

ContentKind contentKindOfUrl(std::string_view url) noexcept {
  const auto m = findPanelPath(trimText(url), false);
  return m ? m->kind : ContentKind::live;
}

std::optional<PanelStreamRef> panelStreamOfUrl(std::string_view url) noexcept {
  const std::string_view s = trimText(url);
  const auto m = findPanelPath(s, true);
  if (!m) return std::nullopt;
  std::string_view last = s.substr(m->lastStart, m->lastEnd - m->lastStart);
  return PanelStreamRef{m->kind, last.substr(0, last.find('.'))};
}

// ---------------------------------------------------------------------------
// Arena chunks

struct ChannelArena::Chunk : SharedChunk<ChannelArena::Chunk> {};

std::size_t ChannelArena::liveChunks() noexcept { return Chunk::liveCount.load(std::memory_order_relaxed); }

namespace {
// Chunk sizes (header included) grow from 64 KiB to 16 MiB; the big ones fill
// whole huge pages.
constexpr std::size_t kMinChunk = std::size_t{64} << 10;
constexpr std::size_t kMaxChunk = std::size_t{16} << 20;
constexpr std::size_t kBlockAlign = 8;
// Block counts an arena takes on a chunk at once. Readers on several threads
// share one reusable chunk; one atomic add per block would make them fight
// over its counter's cache line for every entry.
constexpr std::size_t kCountBatch = 256;
}  // namespace

void ChannelArena::takeCount(Chunk& chunk, std::size_t& credit) noexcept {
  if (credit == 0) {
    chunk.refs.fetch_add(kCountBatch, std::memory_order_relaxed);
    credit = kCountBatch;
  }
  --credit;
}

void ChannelArena::returnCredit(Chunk& chunk, std::size_t& credit) noexcept {
  // The arena's own hold is still there, so this never frees the chunk.
  if (credit > 0) chunk.refs.fetch_sub(credit, std::memory_order_relaxed);
  credit = 0;
}

// Chunk sizes fill the memory they take (bulkCapacity): a chunk of 1 MiB is
// mapped on its own and takes a whole huge page of 2 MiB once written, so it
// is made 2 MiB at once.
ChannelArena::ChannelArena(std::size_t expectedBytes) noexcept
    : chunkSize_(bulkCapacity(std::bit_ceil(std::clamp(expectedBytes / 4, kMinChunk, kMaxChunk)))) {}

ChannelArena::~ChannelArena() {
  if (current_) {
    returnCredit(*current_, currentCredit_);
    current_->release();
  }
  if (reusable_) {
    returnCredit(*reusable_, reuseCredit_);
    reusable_->release();
  }
}

char* ChannelArena::makeReusableChunk(std::size_t bytes) {
  if (reusable_) throw std::logic_error("ChannelArena: one reusable chunk only");
  reusable_ = Chunk::create(bytes);
  reuseUsed_ = 0;
  reuseLimit_ = 0;
  reuseEnd_ = bytes;
  return reusable_->data();
}

void ChannelArena::shareReusableChunk(const ChannelArena& owner, std::size_t begin, std::size_t end) {
  if (reusable_ || !owner.reusable_) throw std::logic_error("ChannelArena: no chunk to share");
  end = std::min(end, owner.reusable_->capacity);
  owner.reusable_->refs.fetch_add(1, std::memory_order_relaxed);
  reusable_ = owner.reusable_;
  // Blocks start on the arena's alignment.
  reuseUsed_ = (std::min(begin, end) + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
  reuseLimit_ = begin;
  reuseEnd_ = end;
}

void* ChannelArena::allocate(std::size_t bytes, Chunk*& chunk) {
  bytes = (bytes + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
  const std::size_t reuseLimit = reusable_ ? std::min(reuseLimit_, reuseEnd_) : 0;
  if (bytes <= reuseLimit && reuseUsed_ <= reuseLimit - bytes) {
    void* p = reusable_->data() + reuseUsed_;
    reuseUsed_ += bytes;
    takeCount(*reusable_, reuseCredit_);
    chunk = reusable_;
    return p;
  }
  // Blocks larger than an eighth of a chunk get their own allocation.
  if (bytes > chunkSize_ / 8) return nullptr;
  if (!current_ || current_->capacity - used_ < bytes) {
    Chunk* fresh = Chunk::create(chunkSize_ - sizeof(Chunk));
    if (current_) {
      returnCredit(*current_, currentCredit_);
      current_->release();
    }
    current_ = fresh;
    used_ = 0;
    chunkSize_ = bulkCapacity(std::min(chunkSize_ * 2, kMaxChunk));
  }
  void* p = current_->data() + used_;
  used_ += bytes;
  takeCount(*current_, currentCredit_);
  chunk = current_;
  return p;
}

// ---------------------------------------------------------------------------
// Channel storage

// The header of an entry's block. What few entries have follows it only when
// present, each in a slot of 8 bytes: the number (kHasNumber), then a pointer
// to the rare parts (kHasExtras); the texts come last. On a list of 300,000
// entries without them that is 4.8 MB less than fixed fields.
struct Channel::Block {
  std::atomic<std::uint32_t> refs{1};
  std::uint8_t flags = 0;
  std::array<std::uint32_t, 5> ends{};   // end offsets of name, url, tvgId, tvgName, logo
  ChannelArena::Chunk* chunk = nullptr;  // the chunk holding this block, if any
  // Rare parts (headers, catch-up) live outside the block.
  struct Extras {
    std::shared_ptr<const StringMap> headers;
    std::optional<CatchupInfo> catchup;
  };

  static constexpr std::size_t kSlot = 8;
  static std::size_t slotsFor(std::uint8_t flags) noexcept {
    return ((flags & kHasNumber) ? 1 : 0) + ((flags & kHasExtras) ? 1 : 0);
  }
  char* slot(std::size_t i) noexcept { return reinterpret_cast<char*>(this + 1) + i * kSlot; }
  const char* slot(std::size_t i) const noexcept { return reinterpret_cast<const char*>(this + 1) + i * kSlot; }

  std::int64_t number() const noexcept {
    std::int64_t value = 0;
    std::memcpy(&value, slot(0), sizeof value);
    return value;
  }
  const Extras* extras() const noexcept {
    if (!(flags & kHasExtras)) return nullptr;
    const Extras* value = nullptr;
    std::memcpy(&value, slot((flags & kHasNumber) ? 1 : 0), sizeof value);
    return value;
  }

  const char* chars() const noexcept { return slot(slotsFor(flags)); }
  char* chars() noexcept { return slot(slotsFor(flags)); }
};

namespace {
const std::optional<CatchupInfo> kNoCatchup;
}

const std::shared_ptr<const StringMap>& Channel::emptyHeaders() noexcept {
  static const std::shared_ptr<const StringMap> empty = std::make_shared<const StringMap>();
  return empty;
}

Channel::Channel(std::string_view name, std::string_view url) : Channel(name, url, Fields{}) {}

Channel::Channel(std::string_view name, std::string_view url, const Fields& fields, ChannelArena* arena)
    : group_(fields.group) {
  const bool tvgNameIsName = fields.tvgName && *fields.tvgName == name;
  const std::string_view parts[5] = {name, url, fields.tvgId.value_or(std::string_view()),
                                     tvgNameIsName ? std::string_view() : fields.tvgName.value_or(std::string_view()),
                                     fields.logo.value_or(std::string_view())};
  std::size_t total = 0;
  for (const auto& part : parts) total += part.size();
  if (total >= std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("Channel: texts too long");
  }
  static_assert(sizeof(void*) != 8 || sizeof(Block) <= 40, "the block header grew");
  std::uint8_t flags = 0;
  if (fields.tvgId) flags |= kHasTvgId;
  if (fields.tvgName) flags |= kHasTvgName;
  if (tvgNameIsName) flags |= kTvgNameIsName;
  if (fields.logo) flags |= kHasLogo;
  if (fields.number) flags |= kHasNumber;
  const bool hasHeaders = fields.headers && !fields.headers->empty();
  std::unique_ptr<const Block::Extras> extras;
  if (hasHeaders || fields.catchup) {
    extras = std::make_unique<const Block::Extras>(
        Block::Extras{hasHeaders ? fields.headers : emptyHeaders(), fields.catchup});
    flags |= kHasExtras;
  }

  const std::size_t bytes = sizeof(Block) + Block::slotsFor(flags) * Block::kSlot + total;
  ChannelArena::Chunk* chunk = nullptr;
  void* raw = arena ? arena->allocate(bytes, chunk) : nullptr;
  if (!raw) raw = ::operator new(bytes);
  block_ = new (raw) Block();
  block_->chunk = chunk;
  block_->flags = flags;
  std::size_t slot = 0;
  if (fields.number) {
    const std::int64_t number = *fields.number;
    std::memcpy(block_->slot(slot++), &number, sizeof number);
  }
  if (extras) {
    const Block::Extras* held = extras.release();
    std::memcpy(block_->slot(slot++), &held, sizeof held);
  }
  char* out = block_->chars();
  std::uint32_t offset = 0;
  for (int i = 0; i < 5; ++i) {
    if (!parts[i].empty()) std::memcpy(out + offset, parts[i].data(), parts[i].size());
    offset += static_cast<std::uint32_t>(parts[i].size());
    block_->ends[static_cast<std::size_t>(i)] = offset;
  }
}

Channel::Channel(const Channel& other) noexcept : block_(other.block_), group_(other.group_) {
  if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
}

Channel& Channel::operator=(const Channel& other) noexcept {
  if (this != &other) {
    Channel copy(other);
    std::swap(block_, copy.block_);
    group_.swap(copy.group_);
  }
  return *this;
}

Channel& Channel::operator=(Channel&& other) noexcept {
  if (this != &other) {
    Channel taken(std::move(other));
    std::swap(block_, taken.block_);
    group_.swap(taken.group_);
  }
  return *this;
}

void Channel::destroy(Block* block) noexcept {
  ChannelArena::Chunk* chunk = block->chunk;
  delete block->extras();
  block->~Block();
  if (chunk) {
    chunk->release();
  } else {
    ::operator delete(block);
  }
}

void Channel::release(Block* block) noexcept {
  if (block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(block);
}

std::string_view Channel::text(int index) const noexcept {
  if (!block_) return {};
  const auto i = static_cast<std::size_t>(index);
  const std::uint32_t begin = i == 0 ? 0 : block_->ends[i - 1];
  return std::string_view(block_->chars() + begin, block_->ends[i] - begin);
}

std::optional<std::string_view> Channel::optionalText(int index, std::uint8_t flag) const noexcept {
  if (!block_ || !(block_->flags & flag)) return std::nullopt;
  return text(index);
}

std::optional<std::string_view> Channel::tvgName() const noexcept {
  if (!block_ || !(block_->flags & kHasTvgName)) return std::nullopt;
  return text((block_->flags & kTvgNameIsName) ? 0 : 3);
}

std::optional<std::int64_t> Channel::number() const noexcept {
  if (!block_ || !(block_->flags & kHasNumber)) return std::nullopt;
  return block_->number();
}

const std::optional<CatchupInfo>& Channel::catchup() const noexcept {
  const Block::Extras* extras = block_ ? block_->extras() : nullptr;
  return extras ? extras->catchup : kNoCatchup;
}

const std::shared_ptr<const StringMap>& Channel::sharedHeaders() const noexcept {
  const Block::Extras* extras = block_ ? block_->extras() : nullptr;
  return extras ? extras->headers : emptyHeaders();
}

Channel Channel::withGroup(SharedText group) const {
  Channel copy(*this);
  copy.group_ = std::move(group);
  return copy;
}

bool operator==(const Channel& a, const Channel& b) noexcept {
  if (a.block_ == b.block_) return a.group_ == b.group_;
  return a.name() == b.name() && a.url() == b.url() && a.tvgId() == b.tvgId() && a.tvgName() == b.tvgName() &&
         a.logo() == b.logo() && a.group_ == b.group_ && a.number() == b.number() && a.catchup() == b.catchup() &&
         a.headers() == b.headers();
}

}  // namespace tavero

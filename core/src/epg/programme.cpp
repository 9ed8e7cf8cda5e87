#include "epg/programme.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "util/bulk_allocator.h"

namespace tavero {

// ---------------------------------------------------------------------------
// Storage of the texts
//
// A text is a 32-bit header word followed by its bytes. The word's low five
// bits give the size of the arena chunk holding the text as a power of two,
// and its other bits the text's size. A chunk is aligned to its own size, so
// the text finds the chunk's header, and the chunk's count of holders, by
// rounding its own address down. Texts outside any chunk have 0 in those
// bits, and an OwnHeader in front of the word with a count of their own and
// a 32-bit size.

namespace {

constexpr unsigned kLogBits = 5;
constexpr std::uint32_t kLogMask = (1u << kLogBits) - 1;
// Chunks grow from 64 KiB to 2 MiB.
constexpr unsigned kMinChunkLog = 16;
constexpr unsigned kMaxChunkLog = 21;
constexpr std::size_t kWordAlign = alignof(std::uint32_t);

struct OwnHeader {
  std::atomic<std::uint32_t> refs{1};
  std::uint32_t size = 0;
  std::uint32_t word = 0;  // always 0: no chunk
};

OwnHeader* ownHeaderOf(std::uint32_t* word) noexcept {
  return reinterpret_cast<OwnHeader*>(reinterpret_cast<char*>(word) - offsetof(OwnHeader, word));
}

}  // namespace

struct GuideTextArena::Chunk {
  std::atomic<std::size_t> refs{1};  // the arena's hold plus one per text
  unsigned log = 0;                  // the chunk spans 1 << log bytes

  static Chunk* create(unsigned log) {
    const std::size_t bytes = std::size_t{1} << log;
    // Bulk memory is aligned to 2 MiB, enough for every chunk size.
    void* raw = bytes >= (std::size_t{1} << 20) ? allocateBulk(bytes) : ::operator new(bytes, std::align_val_t(bytes));
    auto* chunk = new (raw) Chunk();
    chunk->log = log;
    liveCount.fetch_add(1, std::memory_order_relaxed);
    return chunk;
  }

  static Chunk* of(std::uint32_t* word) noexcept {
    const std::uintptr_t mask = (std::uintptr_t{1} << (*word & kLogMask)) - 1;
    return reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(word) & ~mask);
  }

  void release() noexcept {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    const std::size_t bytes = std::size_t{1} << log;
    this->~Chunk();
    if (bytes >= (std::size_t{1} << 20)) {
      freeBulk(this, bytes);
    } else {
      ::operator delete(static_cast<void*>(this), std::align_val_t(bytes));
    }
    liveCount.fetch_sub(1, std::memory_order_relaxed);
  }

  static inline std::atomic<std::size_t> liveCount{0};
};

static_assert(sizeof(GuideTextArena::Chunk) % kWordAlign == 0);

std::size_t GuideTextArena::liveChunks() noexcept { return Chunk::liveCount.load(std::memory_order_relaxed); }

GuideTextArena::~GuideTextArena() {
  if (current_) current_->release();
}

void* GuideTextArena::allocate(std::size_t bytes, unsigned& chunkLog) {
  bytes = (bytes + kWordAlign - 1) / kWordAlign * kWordAlign;
  // Texts larger than an eighth of the largest chunk get their own allocation.
  if (bytes > (std::size_t{1} << kMaxChunkLog) / 8) return nullptr;
  if (!current_ || (std::size_t{1} << current_->log) - used_ < bytes) {
    unsigned log = current_ ? std::min(current_->log + 1, kMaxChunkLog) : kMinChunkLog;
    // A text larger than the next chunk gets one that holds it.
    while ((std::size_t{1} << log) - sizeof(Chunk) < bytes) ++log;
    Chunk* fresh = Chunk::create(log);
    if (current_) current_->release();
    current_ = fresh;
    used_ = sizeof(Chunk);
  }
  void* p = reinterpret_cast<char*>(current_) + used_;
  used_ += bytes;
  current_->refs.fetch_add(1, std::memory_order_relaxed);
  chunkLog = current_->log;
  return p;
}

// ---------------------------------------------------------------------------
// Texts

GuideText::GuideText(std::string_view text, GuideTextArena* arena) {
  if (text.empty()) return;
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("GuideText: text too long");
  unsigned chunkLog = 0;
  void* raw = arena ? arena->allocate(sizeof(std::uint32_t) + text.size(), chunkLog) : nullptr;
  if (raw) {
    word_ = static_cast<std::uint32_t*>(raw);
    *word_ = static_cast<std::uint32_t>(text.size()) << kLogBits | chunkLog;
  } else {
    auto* own = new (::operator new(sizeof(OwnHeader) + text.size())) OwnHeader();
    own->size = static_cast<std::uint32_t>(text.size());
    word_ = &own->word;
  }
  std::memcpy(word_ + 1, text.data(), text.size());
}

void GuideText::hold() const noexcept {
  if (!word_) return;
  if ((*word_ & kLogMask) != 0) {
    GuideTextArena::Chunk::of(word_)->refs.fetch_add(1, std::memory_order_relaxed);
  } else {
    ownHeaderOf(word_)->refs.fetch_add(1, std::memory_order_relaxed);
  }
}

void GuideText::release() noexcept {
  std::uint32_t* word = std::exchange(word_, nullptr);
  if (!word) return;
  if ((*word & kLogMask) != 0) {
    GuideTextArena::Chunk::of(word)->release();
    return;
  }
  OwnHeader* own = ownHeaderOf(word);
  if (own->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  own->~OwnHeader();
  ::operator delete(static_cast<void*>(own));
}

GuideText::GuideText(const GuideText& other) noexcept : word_(other.word_) { hold(); }

GuideText& GuideText::operator=(const GuideText& other) noexcept {
  if (this != &other) {
    GuideText copy(other);
    std::swap(word_, copy.word_);
  }
  return *this;
}

GuideText& GuideText::operator=(GuideText&& other) noexcept {
  if (this != &other) {
    GuideText taken(std::move(other));
    std::swap(word_, taken.word_);
  }
  return *this;
}

std::string_view GuideText::view() const noexcept {
  if (!word_) return {};
  const std::uint32_t word = *word_;
  const char* chars = reinterpret_cast<const char*>(word_ + 1);
  if ((word & kLogMask) != 0) return std::string_view(chars, word >> kLogBits);
  return std::string_view(chars, ownHeaderOf(word_)->size);
}

std::ostream& operator<<(std::ostream& out, const GuideText& text) { return out << text.view(); }

}  // namespace tavero

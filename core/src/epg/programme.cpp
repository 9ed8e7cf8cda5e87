#include "epg/programme.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>

#include "models/bulk_allocator.h"

namespace tavero {

// ---------------------------------------------------------------------------
// Arena chunks

struct GuideTextArena::Chunk : SharedChunk<GuideTextArena::Chunk> {};

namespace {
// Chunk sizes (header included) grow from 64 KiB to 8 MiB.
constexpr std::size_t kMinChunk = std::size_t{64} << 10;
constexpr std::size_t kMaxChunk = std::size_t{8} << 20;
constexpr std::size_t kBlockAlign = 8;
}  // namespace

std::size_t GuideTextArena::liveChunks() noexcept { return Chunk::liveCount.load(std::memory_order_relaxed); }

GuideTextArena::~GuideTextArena() {
  if (current_) current_->release();
}

void* GuideTextArena::allocate(std::size_t bytes, Chunk*& chunk) {
  bytes = (bytes + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
  if (chunkSize_ == 0) chunkSize_ = kMinChunk;
  // Blocks larger than an eighth of the largest chunk get their own allocation.
  if (bytes > kMaxChunk / 8) return nullptr;
  if (!current_ || current_->capacity - used_ < bytes) {
    while (chunkSize_ - sizeof(Chunk) < bytes) chunkSize_ *= 2;
    Chunk* fresh = Chunk::create(chunkSize_ - sizeof(Chunk));
    if (current_) current_->release();
    current_ = fresh;
    used_ = 0;
    chunkSize_ = std::min(chunkSize_ * 2, kMaxChunk);
  }
  void* p = current_->data() + used_;
  used_ += bytes;
  current_->refs.fetch_add(1, std::memory_order_relaxed);
  chunk = current_;
  return p;
}

// ---------------------------------------------------------------------------
// Texts

struct GuideText::Block {
  std::atomic<std::uint32_t> refs{1};
  std::uint32_t size = 0;
  GuideTextArena::Chunk* chunk = nullptr;  // the chunk holding this block, if any

  const char* chars() const noexcept { return reinterpret_cast<const char*>(this + 1); }
  char* chars() noexcept { return reinterpret_cast<char*>(this + 1); }
};

GuideText::GuideText(std::string_view text, GuideTextArena* arena) {
  if (text.empty()) return;
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("GuideText: text too long");
  GuideTextArena::Chunk* chunk = nullptr;
  void* raw = arena ? arena->allocate(sizeof(Block) + text.size(), chunk) : nullptr;
  if (!raw) raw = ::operator new(sizeof(Block) + text.size());
  block_ = new (raw) Block();
  block_->size = static_cast<std::uint32_t>(text.size());
  block_->chunk = chunk;
  std::memcpy(block_->chars(), text.data(), text.size());
}

GuideText::GuideText(const GuideText& other) noexcept : block_(other.block_) {
  if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
}

GuideText& GuideText::operator=(const GuideText& other) noexcept {
  if (this != &other) {
    GuideText copy(other);
    std::swap(block_, copy.block_);
  }
  return *this;
}

GuideText& GuideText::operator=(GuideText&& other) noexcept {
  if (this != &other) {
    GuideText taken(std::move(other));
    std::swap(block_, taken.block_);
  }
  return *this;
}

GuideText::~GuideText() {
  if (block_) release(block_);
}

void GuideText::release(Block* block) noexcept {
  if (block->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  GuideTextArena::Chunk* chunk = block->chunk;
  block->~Block();
  if (chunk) {
    chunk->release();
  } else {
    ::operator delete(block);
  }
}

std::string_view GuideText::view() const noexcept {
  return block_ ? std::string_view(block_->chars(), block_->size) : std::string_view();
}

std::ostream& operator<<(std::ostream& out, const GuideText& text) { return out << text.view(); }

}  // namespace tavero

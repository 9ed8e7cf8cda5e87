/*
 * Gives out list storage by moving an offset forward through pieces of bulk memory. take tries the
 * pieces from firstWithRoom_ on and allocates a new one when none fits; adopt adds used-up memory
 * from elsewhere as an empty piece for later takes. No single block is ever handed back: a piece
 * is freed by trim if nothing was taken from it, otherwise when the last reference is released.
 */
#include "epg/programme_list.h"

#include <algorithm>
#include <cstdint>

#include "util/bulk_allocator.h"

namespace tavero {
namespace {

// Fresh pieces hold at least this much (or all that is still expected).
constexpr std::size_t kPieceBytes = std::size_t{2} << 20;
constexpr std::size_t kMaxAlignment = 16;

std::atomic<std::size_t> liveStores{0};

}  // namespace

ProgrammeStore* ProgrammeStore::create(std::size_t expectedBytes) {
  auto* store = new ProgrammeStore(expectedBytes);
  liveStores.fetch_add(1, std::memory_order_relaxed);
  return store;
}

ProgrammeStore::~ProgrammeStore() {
  for (const Piece& piece : pieces_) freeBulk(piece.begin, piece.bytes);
  liveStores.fetch_sub(1, std::memory_order_relaxed);
}

std::size_t ProgrammeStore::liveCount() noexcept { return liveStores.load(std::memory_order_relaxed); }

void ProgrammeStore::release() noexcept {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void* ProgrammeStore::take(std::size_t bytes, std::size_t alignment) {
  if (alignment > kMaxAlignment) throw std::bad_alloc();
  const auto fits = [&](Piece& piece) -> void* {
    const auto at = reinterpret_cast<std::uintptr_t>(piece.begin) + piece.used;
    // Pads the offset so that the address, not the offset, is aligned: with the piece at a
    // multiple of 16, used = 20 and alignment 8, the block starts at 24.
    const std::size_t start = piece.used + ((alignment - at % alignment) % alignment);
    // The first test keeps the unsigned subtraction in the second from wrapping when the padding
    // runs past the end.
    if (start > piece.bytes || piece.bytes - start < bytes) return nullptr;
    piece.used = start + bytes;
    return piece.begin + start;
  };
  void* p = nullptr;
  for (std::size_t i = firstWithRoom_; i < pieces_.size() && p == nullptr; ++i) p = fits(pieces_[i]);
  if (p == nullptr) {
    const std::size_t stillExpected = expected_ > taken_ ? expected_ - taken_ : 0;
    const std::size_t size = std::max(bytes, std::min(kPieceBytes, stillExpected));
    // Room is reserved before the allocation, so push_back cannot throw and lose the new memory.
    pieces_.reserve(pieces_.size() + 1);
    pieces_.push_back({static_cast<char*>(allocateBulk(size)), size, 0});
    p = fits(pieces_.back());
  }
  taken_ += bytes;
  skipFullPieces();
  return p;
}

void ProgrammeStore::skipFullPieces() noexcept {
  // Pieces full to within one programme are not looked at again.
  while (firstWithRoom_ < pieces_.size() &&
         pieces_[firstWithRoom_].bytes - pieces_[firstWithRoom_].used < sizeof(Programme)) {
    ++firstWithRoom_;
  }
}

bool ProgrammeStore::holds(const void* p) const noexcept {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  for (const Piece& piece : pieces_) {
    const auto begin = reinterpret_cast<std::uintptr_t>(piece.begin);
    if (at >= begin && at < begin + piece.bytes) return true;
  }
  return false;
}

void ProgrammeStore::adopt(void* memory, std::size_t bytes) {
  try {
    // Ownership passes even on failure: the caller must not free the memory after an exception.
    pieces_.push_back({static_cast<char*>(memory), bytes, 0});
  } catch (...) {
    freeBulk(memory, bytes);
    throw;
  }
}

void ProgrammeStore::trim() noexcept {
  std::size_t kept = 0;
  for (const Piece& piece : pieces_) {
    if (piece.used == 0) {
      freeBulk(piece.begin, piece.bytes);
    } else {
      pieces_[kept++] = piece;
    }
  }
  pieces_.resize(kept);
  // Compacting moved the pieces to new positions, so the search start is worked out again.
  firstWithRoom_ = 0;
  skipFullPieces();
}

std::size_t ProgrammeStore::heldBytes() const noexcept {
  std::size_t bytes = 0;
  for (const Piece& piece : pieces_) bytes += piece.bytes;
  return bytes;
}

}  // namespace tavero

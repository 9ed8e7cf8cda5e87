#pragma once
// ProgrammeList: the programmes of one guide channel. A parse packs the lists
// of a whole guide into one block of bulk memory (see bulk_allocator.h)
// instead of growing a few thousand vectors on the heap one programme at a
// time: the block is written once, in huge pages, and is freed when the last
// list stored in it is gone.

#include <cstddef>
#include <limits>
#include <new>
#include <vector>

#include "epg/programme.h"
#include "models/bulk_allocator.h"

namespace tavero {

/// A block of bulk memory that lists take their storage from, front to back.
/// Counted by reference: each allocator that draws from it holds one.
struct ProgrammeBlock : SharedChunk<ProgrammeBlock> {
  std::size_t used = 0;  // bytes handed out so far

  /// `bytes` from the unused rest of the block, or nullptr when it is too
  /// small. Used by one thread at a time (the one filling the lists).
  void* take(std::size_t bytes, std::size_t alignment) noexcept;
  /// Whether p points into this block's bytes.
  bool holds(const void* p) const noexcept;
};

/// Allocator of programme lists: a default-made one uses the heap; one made
/// for a block draws from the block while it has room, and the heap after
/// that. Storage taken from a block is given back with the block. Copies of
/// a list use the heap, so a copy never keeps a block alive.
template <typename T>
class ProgrammeAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  ProgrammeAllocator() noexcept = default;
  explicit ProgrammeAllocator(ProgrammeBlock* block) noexcept : block_(block) { hold(); }
  ProgrammeAllocator(const ProgrammeAllocator& other) noexcept : block_(other.block_) { hold(); }
  template <typename U>
  ProgrammeAllocator(const ProgrammeAllocator<U>& other) noexcept  // NOLINT(google-explicit-constructor): rebinding
      : block_(other.block()) {
    hold();
  }
  ProgrammeAllocator& operator=(const ProgrammeAllocator& other) noexcept {
    if (block_ != other.block_) {
      ProgrammeAllocator copy(other);
      std::swap(block_, copy.block_);
    }
    return *this;
  }
  ~ProgrammeAllocator() {
    if (block_) block_->release();
  }

  ProgrammeAllocator select_on_container_copy_construction() const noexcept { return {}; }

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    if (block_) {
      if (void* p = block_->take(n * sizeof(T), alignof(T))) return static_cast<T*>(p);
    }
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept {
    if (block_ && block_->holds(p)) return;  // freed with the block
    ::operator delete(p);
  }

  ProgrammeBlock* block() const noexcept { return block_; }

  template <typename U>
  friend bool operator==(const ProgrammeAllocator& a, const ProgrammeAllocator<U>& b) noexcept {
    return a.block() == b.block();
  }

 private:
  void hold() noexcept {
    if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  ProgrammeBlock* block_ = nullptr;
};

using ProgrammeList = std::vector<Programme, ProgrammeAllocator<Programme>>;

}  // namespace tavero

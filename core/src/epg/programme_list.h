#pragma once
// ProgrammeList: the programmes of one guide channel. A parse packs the lists
// of a whole guide into one ProgrammeStore instead of growing a few thousand
// vectors on the heap one programme at a time: each list is written once, in
// bulk memory (see bulk_allocator.h), and the memory is freed when the last
// list stored in it is gone.

#include <atomic>
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

#include "epg/programme.h"

namespace tavero {

/// Memory that lists take their storage from, in order, given back only
/// when the store's last holder lets go. Its pieces are bulk memory of its
/// own and memory handed over with adopt(). Counted by reference: each
/// allocator that draws from it holds one. Filled by one thread at a time;
/// holding and releasing are free-threaded.
class ProgrammeStore {
 public:
  /// A store held once by the caller. `expectedBytes` is what the lists
  /// will need in all; fresh pieces are never made much larger than that.
  static ProgrammeStore* create(std::size_t expectedBytes);

  ProgrammeStore(const ProgrammeStore&) = delete;
  ProgrammeStore& operator=(const ProgrammeStore&) = delete;

  void hold() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release() noexcept;

  /// `bytes` aligned to `alignment` (at most 16): from a piece with room,
  /// else from a fresh piece. Throws std::bad_alloc.
  void* take(std::size_t bytes, std::size_t alignment);
  /// Whether p points into one of the store's pieces.
  bool holds(const void* p) const noexcept;
  /// Hands over memory from allocateBulk(bytes) that nothing uses any more:
  /// later takes may use it, and the store frees it.
  void adopt(void* memory, std::size_t bytes);
  /// Frees the pieces nothing was taken from (once the lists are made).
  void trim() noexcept;
  /// Bytes of all pieces held (diagnostics).
  std::size_t heldBytes() const noexcept;

  /// Stores not yet freed (diagnostics).
  static std::size_t liveCount() noexcept;

 private:
  struct Piece {
    char* begin;
    std::size_t bytes;
    std::size_t used;
  };

  explicit ProgrammeStore(std::size_t expectedBytes) : expected_(expectedBytes) {}
  ~ProgrammeStore();
  void skipFullPieces() noexcept;

  std::atomic<std::size_t> refs_{1};
  std::size_t expected_;
  std::size_t taken_ = 0;
  std::size_t firstWithRoom_ = 0;  // pieces before it are full
  std::vector<Piece> pieces_;
};

/// Allocator of programme lists: a default-made one uses the heap; one made
/// for a store draws from the store. Storage taken from a store is given
/// back with the store. Copies of a list use the heap, so a copy never
/// keeps a store alive.
template <typename T>
class ProgrammeAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  ProgrammeAllocator() noexcept = default;
  explicit ProgrammeAllocator(ProgrammeStore* store) noexcept : store_(store) { hold(); }
  ProgrammeAllocator(const ProgrammeAllocator& other) noexcept : store_(other.store_) { hold(); }
  template <typename U>
  ProgrammeAllocator(const ProgrammeAllocator<U>& other) noexcept  // NOLINT(google-explicit-constructor): rebinding
      : store_(other.store()) {
    hold();
  }
  ProgrammeAllocator& operator=(const ProgrammeAllocator& other) noexcept {
    if (store_ != other.store_) {
      ProgrammeAllocator copy(other);
      std::swap(store_, copy.store_);
    }
    return *this;
  }
  ~ProgrammeAllocator() {
    if (store_) store_->release();
  }

  ProgrammeAllocator select_on_container_copy_construction() const noexcept { return {}; }

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    if (store_) return static_cast<T*>(store_->take(n * sizeof(T), alignof(T)));
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept {
    if (store_ && store_->holds(p)) return;  // freed with the store
    ::operator delete(p);
  }

  ProgrammeStore* store() const noexcept { return store_; }

  template <typename U>
  friend bool operator==(const ProgrammeAllocator& a, const ProgrammeAllocator<U>& b) noexcept {
    return a.store() == b.store();
  }

 private:
  void hold() noexcept {
    if (store_) store_->hold();
  }
  ProgrammeStore* store_ = nullptr;
};

using ProgrammeList = std::vector<Programme, ProgrammeAllocator<Programme>>;

}  // namespace tavero

#pragma once
// Memory for the few very large buffers of a loaded playlist (the entry list,
// the catalog's lists, the texts of the entries). Buffers of 1 MiB or more are
// mapped straight from the kernel, aligned to 2 MiB and advised for
// transparent huge pages: filling them then costs one page fault per 2 MiB
// instead of one per 4 KiB, which is most of the cost of building a model of
// 100 MB on a virtual machine. Smaller buffers come from operator new.

#include <atomic>
#include <cstddef>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace tavero {

/// At least `bytes` of memory aligned for any fundamental type. Throws
/// std::bad_alloc.
[[nodiscard]] void* allocateBulk(std::size_t bytes);
/// Releases memory from allocateBulk; `bytes` must be the size asked for.
void freeBulk(void* p, std::size_t bytes) noexcept;
/// The bytes a block from allocateBulk(bytes) really takes: a mapped block
/// is whole huge pages, all of them usable, and once written all of them
/// resident.
[[nodiscard]] std::size_t bulkCapacity(std::size_t bytes) noexcept;

/// Whether allocateBulk(bytes) maps the block from the kernel rather than
/// taking it from operator new. Pages of a mapped block that were never
/// written take no memory.
[[nodiscard]] bool bulkIsMapped(std::size_t bytes) noexcept;

/// A stateless allocator over allocateBulk; all instances are equal.
template <typename T>
struct BulkAllocator {
  using value_type = T;

  BulkAllocator() noexcept = default;
  template <typename U>
  BulkAllocator(const BulkAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor): rebinding

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocateBulk(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { freeBulk(p, n * sizeof(T)); }

  template <typename U>
  friend bool operator==(const BulkAllocator&, const BulkAllocator<U>&) noexcept {
    return true;
  }
};

template <typename T>
using BulkVector = std::vector<T, BulkAllocator<T>>;

/// Gives back the spare room of a finished list when that frees memory: a
/// list with more than a quarter spare moves into a buffer that fits, unless
/// both buffers would be mapped. Then the spare pages were never written and
/// take no memory, while the move would copy every element (milliseconds on
/// a list of 300,000 entries) for at most one huge page.
template <typename T>
void trimSpare(BulkVector<T>& list) {
  if (list.capacity() <= list.size() + list.size() / 4) return;
  if (bulkIsMapped(list.capacity() * sizeof(T)) && bulkIsMapped(list.size() * sizeof(T))) return;
  list.shrink_to_fit();
}

/// A growable run of bytes in bulk memory, filled with memcpy. (A
/// BulkVector<char> fills itself byte by byte: the standard library copies
/// element-wise for any allocator but its own, about ten times slower on a
/// body of tens of megabytes.) Its capacity is kept by clear(), so a buffer
/// can take the next bytes in pages it already wrote.
class BulkBytes {
 public:
  BulkBytes() noexcept = default;
  BulkBytes(BulkBytes&& other) noexcept { swap(other); }
  BulkBytes& operator=(BulkBytes&& other) noexcept {
    BulkBytes(std::move(other)).swap(*this);
    return *this;
  }
  BulkBytes(const BulkBytes&) = delete;
  BulkBytes& operator=(const BulkBytes&) = delete;
  ~BulkBytes() { freeBulk(data_, capacity_); }

  char* data() noexcept { return data_; }
  const char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }

  /// Room for at least `bytes` in all, keeping the bytes held.
  void reserve(std::size_t bytes);
  /// Appends `size` bytes from `from` (which must not point into this buffer).
  void append(const char* from, std::size_t size);
  /// Keeps the first `size` bytes (at most size()).
  void truncate(std::size_t size) noexcept { size_ = size < size_ ? size : size_; }
  /// Drops the bytes, keeping the memory.
  void clear() noexcept { size_ = 0; }
  void swap(BulkBytes& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

/// The header of a block of bulk memory shared by reference count: the arena
/// holds one reference and every value that points into the block another;
/// the last release frees it. The bytes follow the header (with any members
/// `Derived` adds). `Derived` gives each kind of arena its own count of live
/// blocks.
template <class Derived>
struct SharedChunk {
  std::atomic<std::size_t> refs{1};  // the arena's hold plus one per block
  std::size_t capacity = 0;          // bytes after the header

  char* data() noexcept { return reinterpret_cast<char*>(static_cast<Derived*>(this) + 1); }
  const char* data() const noexcept { return reinterpret_cast<const char*>(static_cast<const Derived*>(this) + 1); }

  static Derived* create(std::size_t capacity) {
    auto* chunk = new (allocateBulk(sizeof(Derived) + capacity)) Derived();
    chunk->capacity = capacity;
    liveCount.fetch_add(1, std::memory_order_relaxed);
    return chunk;
  }

  void release() noexcept {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    auto* self = static_cast<Derived*>(this);
    const std::size_t bytes = sizeof(Derived) + capacity;
    self->~Derived();
    freeBulk(self, bytes);
    liveCount.fetch_sub(1, std::memory_order_relaxed);
  }

  static inline std::atomic<std::size_t> liveCount{0};
};

}  // namespace tavero

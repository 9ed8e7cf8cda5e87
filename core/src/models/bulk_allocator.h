#pragma once
// Memory for the few very large buffers of a loaded playlist (the entry list,
// the catalog's lists, the texts of the entries). Buffers of 1 MiB or more are
// mapped straight from the kernel, aligned to 2 MiB and advised for
// transparent huge pages: filling them then costs one page fault per 2 MiB
// instead of one per 4 KiB, which is most of the cost of building a model of
// 100 MB on a virtual machine. Smaller buffers come from operator new.

#include <cstddef>
#include <limits>
#include <new>
#include <vector>

namespace tavero {

/// At least `bytes` of memory aligned for any fundamental type. Throws
/// std::bad_alloc.
[[nodiscard]] void* allocateBulk(std::size_t bytes);
/// Releases memory from allocateBulk; `bytes` must be the size asked for.
void freeBulk(void* p, std::size_t bytes) noexcept;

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

}  // namespace tavero

#include "util/bulk_allocator.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace tavero {
namespace {

constexpr std::size_t kBulkThreshold = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t mappedLength(std::size_t bytes) noexcept { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

bool bulkIsMapped(std::size_t bytes) noexcept { return bytes >= kBulkThreshold; }

void* allocateBulk(std::size_t bytes) {
  if (bytes < kBulkThreshold) return ::operator new(bytes);
  const std::size_t length = mappedLength(bytes);
  if (length < bytes || length + kHugePage < length) throw std::bad_alloc();
  // Map one huge page more than needed and trim, so the kept range starts
  // on a 2 MiB boundary.
  void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + length + kHugePage;
  if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  // Only a hint: without transparent huge pages the memory works the same.
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void freeBulk(void* p, std::size_t bytes) noexcept {
  if (!p) return;
  if (bytes < kBulkThreshold) {
    ::operator delete(p);
    return;
  }
  munmap(p, mappedLength(bytes));
}

std::size_t bulkCapacity(std::size_t bytes) noexcept {
  if (bytes < kBulkThreshold) return bytes;
  const std::size_t whole = mappedLength(bytes);
  return whole >= bytes ? whole : bytes;
}

void BulkBytes::reserve(std::size_t bytes) {
  if (bytes <= capacity_) return;
  // A mapped block is whole huge pages: all of it is usable, so a buffer
  // that is reused for bytes a little longer than before is not replaced.
  bytes = bulkCapacity(bytes);
  char* grown = static_cast<char*>(allocateBulk(bytes));
  if (size_ > 0) std::memcpy(grown, data_, size_);
  freeBulk(data_, capacity_);
  data_ = grown;
  capacity_ = bytes;
}

void BulkBytes::append(const char* from, std::size_t size) {
  if (size == 0) return;
  if (capacity_ - size_ < size) {
    if (size > static_cast<std::size_t>(-1) - size_) throw std::bad_alloc();
    const std::size_t doubled = capacity_ > static_cast<std::size_t>(-1) / 2 ? capacity_ : capacity_ * 2;
    reserve(size_ + size > doubled ? size_ + size : doubled);
  }
  std::memcpy(data_ + size_, from, size);
  size_ += size;
}

}  // namespace tavero

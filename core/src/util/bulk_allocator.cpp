#include "util/bulk_allocator.h"

#include <sys/mman.h>

#include <cstdint>

namespace tavero {
namespace {

constexpr std::size_t kBulkThreshold = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t mappedLength(std::size_t bytes) noexcept { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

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

}  // namespace tavero

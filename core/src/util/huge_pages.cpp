/*
 * Narrows a buffer to its whole 2 MiB pages before advising the kernel.
 */
#include "util/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace tavero {

void adviseHugePages(void* data, std::size_t bytes) noexcept {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // The start rounds up and the end down: 3 to 9 MiB becomes 4 to 8.
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (data == nullptr || last <= first) return;
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace tavero

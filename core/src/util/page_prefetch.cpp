#include "util/page_prefetch.h"

#include <sys/mman.h>

#include <cstdint>

namespace tavero {

PagePrefetcher::PagePrefetcher(char* data, std::size_t bytes, unsigned helpers) : data_(data), bytes_(bytes) {
#ifdef MADV_POPULATE_WRITE
  const std::size_t steps = bytes / kStep;
  if (steps < 4) return;
  next_.store(steps, std::memory_order_relaxed);
  for (unsigned i = 0; i < helpers; ++i) {
    threads_.start([this] { populate(); });
  }
#else
  (void)helpers;
#endif
}

PagePrefetcher::~PagePrefetcher() {
  done_.store(true, std::memory_order_relaxed);
  threads_.joinAll();
}

void PagePrefetcher::populate() noexcept {
#ifdef MADV_POPULATE_WRITE
  // From the back, towards the caller's writes coming from the front; a
  // page the caller got to first costs next to nothing here.
  const std::size_t stop = 0;
  const auto base = reinterpret_cast<std::uintptr_t>(data_);
  const std::uintptr_t alignedBase = (base + kStep - 1) / kStep * kStep;
  while (!done_.load(std::memory_order_relaxed)) {
    const std::size_t step = next_.fetch_sub(1, std::memory_order_relaxed);
    if (step <= stop || step > bytes_ / kStep) return;
    const std::uintptr_t start = alignedBase + (step - 1) * kStep;
    if (start + kStep > base + bytes_) continue;
    // Advice only: a failure leaves the pages to be claimed on first write.
    (void)madvise(reinterpret_cast<void*>(start), kStep, MADV_POPULATE_WRITE);
  }
#endif
}

}  // namespace tavero

#pragma once
// Claiming the pages of a large buffer ahead of the writer that fills it.

#include <atomic>
#include <cstddef>

#include "util/parallel.h"

namespace tavero {

/// Claims the pages of a large buffer on helper threads while the caller
/// fills it from the front: on virtual machines a first touch of memory is
/// costly, and several threads take those faults in parallel. The helpers
/// work from the back in steps of one huge page, stop once the caller is
/// done, and are joined before the object is gone. Populating changes no
/// content: a page the caller has already written is left as it is.
///
/// Only advice: where the system cannot populate pages, or the buffer is
/// under four huge pages, no helper starts. Never fails.
class PagePrefetcher {
 public:
  /// helpers: how many threads claim pages besides the caller.
  PagePrefetcher(char* data, std::size_t bytes, unsigned helpers);
  /// Stops the helpers and waits for them.
  ~PagePrefetcher();
  PagePrefetcher(const PagePrefetcher&) = delete;
  PagePrefetcher& operator=(const PagePrefetcher&) = delete;

 private:
  static constexpr std::size_t kStep = std::size_t{2} << 20;

  void populate() noexcept;

  char* data_;
  std::size_t bytes_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> done_{false};
  TaskThreads threads_;
};

}  // namespace tavero

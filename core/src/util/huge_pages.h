#pragma once
// Advice for large, short-lived buffers (a downloaded playlist, a decompressed
// cache file): backing them with 2 MiB pages turns tens of thousands of page
// faults into a few dozen. On virtual machines, where each first touch of a
// page is expensive, this is most of the cost of filling such a buffer.

#include <cstddef>

namespace tavero {

/// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes)
/// with huge pages. Call it before the buffer is written. Only advice: it
/// changes no content and nothing happens when the system does not support
/// it or the range holds no whole huge page. Never fails.
void adviseHugePages(void* data, std::size_t bytes) noexcept;

}  // namespace tavero
